#pragma once

#include "config/AppConfig.h"

#include <QJsonDocument>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace velto {

using JsonHandler = std::function<void(std::optional<QJsonDocument>)>;

// An authenticated GET of `path` on the configured server, decoded as JSON (an
// object or an array). Every failure is logged with `label` ("org settings") and
// gives nothing; checking the document's shape is the caller's job. `done` runs
// on the main thread, and not at all when `receiver` is gone.
void fetchServiceJSON(const AppConfig& config, QNetworkAccessManager& network, const QString& path,
                      const QString& label, QObject* receiver, JsonHandler done);

}  // namespace velto
