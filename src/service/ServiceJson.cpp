/*
 * Performs an authenticated GET on the configured server and hands back the parsed JSON, turning
 * each failure into a logged nothing.
 */
#include "service/ServiceJson.h"

#include "config/Timing.h"
#include "platform/Log.h"
#include "service/ServiceRequest.h"

#include <QJsonParseError>

namespace velto {

void fetchServiceJSON(const AppConfig& config, QNetworkAccessManager& network, const QString& path,
                      const QString& label, QObject* receiver, JsonHandler done) {
  const std::optional<QUrl> url = endpointUrl(config.server, path);
  // Reported through deliverLater, so `done` still runs asynchronously.
  if (!url) {
    qCWarning(lcOrgSettings, "Invalid %s URL", VELTO_TEXT(label));
    deliverLater(receiver, [done = std::move(done)] { done(std::nullopt); });
    return;
  }
  QNetworkRequest request = serviceRequest(*url, timing().jsonRequestTimeout);
  addAccountHeaders(request, config);
  sendServiceRequest(network, request, "GET", nullptr, receiver, [label, done = std::move(done)](ReplyResult reply) {
    if (!reply) {
      qCWarning(lcOrgSettings, "%s fetch error: %s", VELTO_TEXT(label), VELTO_TEXT(reply.error().description()));
      return done(std::nullopt);
    }
    // Any status outside 200 to 299 counts as a failure; the body is neither logged nor returned.
    if (reply->status < 200 || reply->status > 299) {
      qCWarning(lcOrgSettings, "%s request failed", VELTO_TEXT(label));
      return done(std::nullopt);
    }
    QJsonParseError error;
    QJsonDocument document = QJsonDocument::fromJson(reply->body, &error);
    // Only a parse error fails here; any valid document passes, and its shape is left to the
    // caller.
    if (error.error != QJsonParseError::NoError) {
      qCWarning(lcOrgSettings, "%s: invalid JSON", VELTO_TEXT(label));
      return done(std::nullopt);
    }
    done(std::move(document));
  });
}

}  // namespace velto
