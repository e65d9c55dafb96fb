#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <expected>
#include <functional>

// How a running Velto is reached by a second launch and by scripts
// (`velto --toggle`): the session bus on Linux; a build without one has none,
// and every launch is a program of its own.
namespace velto::controlBus {

// Why calling the running instance gave no answer.
enum class CallFailure { notRunning, noControlBus };

enum class Claim { claimed, taken, noControlBus };

// Gives a caller its answer, now or later (once the outcome is known); given
// exactly once. An empty value for a method without an answer.
using Answer = std::function<void(const QVariant& value)>;

// One method of the published interface.
struct Method {
  QString name;
  QString answerType;  // the bus type of the answer: "s", "i", or empty for none
  std::function<void(Answer answer)> run;
};

// Takes `name` for this process, first thing at start: of launches at the
// same instant exactly one gets it (the bus decides).
Claim claim(const QString& name);

// Offers `methods` to other processes under `name` (claimed before) at
// `path`, as the interface `name`, for as long as `owner` lives; false when
// that failed.
bool publish(QObject* owner, const QString& name, const QString& path, QList<Method> methods);

// Calls `method` of the instance that published `name` and waits for its
// answer (at most half a minute: a start may wait for the audio server): the
// answer's arguments, or why there is none.
std::expected<QVariantList, CallFailure> call(const QString& name, const QString& path, const QString& method);

}  // namespace velto::controlBus
