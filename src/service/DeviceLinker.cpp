/*
 * Talks to the two device-linking endpoints and decodes their JSON replies into typed results.
 * Each request method builds its URL from the stored server text and sends through
 * sendServiceRequest. It then maps the transport result and the HTTP status to either a response
 * or a DeviceLinkError. A URL that won't parse is reported through deliverLater, so `done` always
 * runs later from the event loop and never inside the call. The decoders are free functions, so
 * the 200 bodies can be checked without a network.
 */
#include "service/DeviceLinker.h"

#include "config/Timing.h"
#include "platform/Log.h"
#include "service/ServiceRequest.h"

#include <QBuffer>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

#ifndef VELTO_VERSION
#error "VELTO_VERSION must be defined by the build"
#endif

namespace velto {

using namespace Qt::StringLiterals;

// These names are also the wire spelling: pollStatus matches the service's "status" text against
// them, so renaming one changes what decodePollReply accepts. The return after the switch covers
// only values outside the three enumerators.
QString statusName(DevicePollStatus status) {
  switch (status) {
    case DevicePollStatus::pending: return u"pending"_s;
    case DevicePollStatus::linked: return u"linked"_s;
    case DevicePollStatus::expired: return u"expired"_s;
  }
  return {};
}

// Only the network and server kinds carry detail from `message`. Neither request method here
// produces the expired kind, because a 410 poll becomes a DevicePollResponse with status expired.
QString DeviceLinkError::description() const {
  switch (kind) {
    case Kind::networkError: return u"Network error: "_s + message;
    case Kind::serverError: return u"Server error "_s + QString::number(status) + u": "_s + message;
    case Kind::invalidResponse: return u"Invalid response from server"_s;
    case Kind::expired: return u"Device code has expired"_s;
    case Kind::rateLimited: return u"Too many attempts. Please wait and try again."_s;
  }
  return {};
}

namespace {

std::optional<QJsonObject> jsonObject(const QByteArray& body) {
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(body, &error);
  // Valid JSON that is an array or a scalar is refused just like broken JSON, so callers see a
  // single failure case.
  if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
  return document.object();
}

// A JSON number with no fractional part that fits a 64-bit integer.
std::optional<qint64> integerValue(const QJsonValue& value) {
  if (!value.isDouble()) return std::nullopt;
  const double number = value.toDouble();
  // Rejects fractions and magnitudes of 9.2e18 or more, a bound just under qint64's limit, so the
  // conversion cannot overflow. For example, 600 gives 600, while 600.5 and 1e19 give nothing; a
  // string "600" has already failed isDouble.
  if (std::trunc(number) != number || std::fabs(number) >= 9.2e18) return std::nullopt;
  return value.toInteger(static_cast<qint64>(number));
}

std::optional<QString> optionalString(const QJsonObject& object, const QString& key) {
  const QJsonValue value = object.value(key);
  if (!value.isString()) return std::nullopt;
  return value.toString();
}

std::optional<DevicePollStatus> pollStatus(const QJsonValue& value) {
  for (const DevicePollStatus status : {DevicePollStatus::pending, DevicePollStatus::linked, DevicePollStatus::expired})
    if (value.isString() && value.toString() == statusName(status)) return status;
  return std::nullopt;
}

}  // namespace

std::optional<DeviceCodeResponse> decodeDeviceCodeReply(const QByteArray& body) {
  const std::optional<QJsonObject> object = jsonObject(body);
  if (!object) return std::nullopt;
  const QJsonValue code = object->value(u"code"_s);
  const QJsonValue deviceID = object->value(u"device_id"_s);
  const std::optional<qint64> expiresIn = integerValue(object->value(u"expires_in"_s));
  if (!code.isString() || !deviceID.isString() || !expiresIn) return std::nullopt;
  return DeviceCodeResponse{code.toString(), deviceID.toString(), *expiresIn};
}

std::optional<DevicePollResponse> decodePollReply(const QByteArray& body) {
  const std::optional<QJsonObject> object = jsonObject(body);
  if (!object) return std::nullopt;
  const std::optional<DevicePollStatus> status = pollStatus(object->value(u"status"_s));
  if (!status) return std::nullopt;
  // The status is required, but each of the three text fields is optional on its own, so a pending
  // reply without them still decodes.
  return DevicePollResponse{*status, optionalString(*object, u"license_key"_s), optionalString(*object, u"email"_s),
                            optionalString(*object, u"server"_s)};
}

DeviceLinker::DeviceLinker(QString serverUrl, QNetworkAccessManager& network)
    : m_serverUrl(std::move(serverUrl)), m_network(&network) {}

void DeviceLinker::requestDeviceCode(QObject* receiver, std::function<void(DeviceCodeResult)> done) const {
  const std::optional<QUrl> url = endpointUrl(m_serverUrl, u"/auth/device-code"_s);
  // An invalid URL is reported as a server error with status 0, delivered asynchronously like a
  // real reply.
  if (!url) {
    deliverLater(receiver, [done = std::move(done)] {
      done(std::unexpected(DeviceLinkError::serverError(0, u"Invalid server URL"_s)));
    });
    return;
  }
  QNetworkRequest request = serviceRequest(*url, timing().jsonRequestTimeout);
  request.setHeader(QNetworkRequest::ContentTypeHeader, u"application/json"_s);
  // The device name is "linux " plus the build's version text; for example, a VELTO_VERSION of 1.2
  // gives "linux 1.2".
  const QJsonObject body{{u"platform"_s, u"linux"_s}, {u"name"_s, u"linux "_s + QLatin1String(VELTO_VERSION)}};
  qCInfo(lcDeviceLinker, "Requesting device code from %s", VELTO_TEXT(m_serverUrl));
  // The buffer is opened before sending. sendServiceRequest takes ownership: it deletes the buffer
  // when the URL is not sent, or otherwise parents it to the reply.
  auto* bodyDevice = new QBuffer;
  bodyDevice->setData(QJsonDocument(body).toJson(QJsonDocument::Compact));
  bodyDevice->open(QIODevice::ReadOnly);
  sendServiceRequest(*m_network, request, "POST", bodyDevice, receiver, [done = std::move(done)](ReplyResult reply) {
    if (!reply) return done(std::unexpected(DeviceLinkError::networkError(reply.error().description())));
    // 429 is checked before the general non-200 case, so the caller gets the rate-limited kind
    // instead of a bare status code.
    if (reply->status == 429) return done(std::unexpected(DeviceLinkError::rateLimited()));
    if (reply->status != 200)
      return done(std::unexpected(DeviceLinkError::serverError(reply->status, bodyText(reply->body, u"no body"_s))));
    const std::optional<DeviceCodeResponse> response = decodeDeviceCodeReply(reply->body);
    if (!response) return done(std::unexpected(DeviceLinkError::invalidResponse()));
    qCInfo(lcDeviceLinker, "Device code received: %s", VELTO_TEXT(response->code));
    done(*response);
  });
}

void DeviceLinker::pollDevice(const QString& deviceID, QObject* receiver,
                              std::function<void(DevicePollResult)> done) const {
  // The id is appended as it is; text the strict parser rejects ends in the invalid-URL branch
  // below.
  const std::optional<QUrl> url = endpointUrl(m_serverUrl, u"/auth/device-poll/"_s + deviceID);
  if (!url) {
    deliverLater(receiver, [done = std::move(done)] {
      done(std::unexpected(DeviceLinkError::serverError(0, u"Invalid server URL"_s)));
    });
    return;
  }
  const QNetworkRequest request = serviceRequest(*url, timing().jsonRequestTimeout);
  sendServiceRequest(*m_network, request, "GET", nullptr, receiver, [done = std::move(done)](ReplyResult reply) {
    if (!reply) return done(std::unexpected(DeviceLinkError::networkError(reply.error().description())));
    switch (reply->status) {
      case 200: {
        const std::optional<DevicePollResponse> response = decodePollReply(reply->body);
        if (!response) return done(std::unexpected(DeviceLinkError::invalidResponse()));
        return done(*response);
      }
      case 404:
        return done(std::unexpected(DeviceLinkError::serverError(404, bodyText(reply->body, u"Unknown device"_s))));
      // A 410 is not an error here: it yields a normal response with status expired and no license
      // key, email or server.
      case 410: return done(DevicePollResponse{DevicePollStatus::expired, {}, {}, {}});
      case 429: return done(std::unexpected(DeviceLinkError::rateLimited()));
      default:
        return done(std::unexpected(DeviceLinkError::serverError(reply->status, bodyText(reply->body, u"no body"_s))));
    }
  });
}

}  // namespace velto
