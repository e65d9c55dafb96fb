#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>

#include <expected>

// How a running Velto is reached by a second launch and by scripts
// (`velto --toggle`): the session bus on Linux; a build without one has none,
// and every launch is a program of its own.
namespace velto::controlBus {

// Why calling the running instance gave no answer.
enum class CallFailure { notRunning, noControlBus };

enum class Claim { claimed, taken, noControlBus };

// Takes `name` for this process, first thing at start: of launches at the
// same instant exactly one gets it (the bus decides).
Claim claim(const QString& name);

// Offers `service`'s public slots to other processes under `name` (claimed
// before) at `path`; false when that failed.
bool publish(QObject* service, const QString& name, const QString& path);

// Calls `method` of the instance that published `name`: the answer's
// arguments, or why there is none.
std::expected<QVariantList, CallFailure> call(const QString& name, const QString& path, const QString& method);

}  // namespace velto::controlBus
