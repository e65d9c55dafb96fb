#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <expected>
#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace velto {

struct DeviceCodeResponse {
  QString code;      // shown to the user
  QString deviceID;  // used for polling
  qint64 expiresIn = 0;  // seconds until the code expires

  bool operator==(const DeviceCodeResponse&) const = default;
};

enum class DevicePollStatus { pending, linked, expired };

// "pending", "linked" or "expired".
QString statusName(DevicePollStatus status);

struct DevicePollResponse {
  DevicePollStatus status = DevicePollStatus::pending;
  std::optional<QString> licenseKey;
  std::optional<QString> email;
  std::optional<QString> server;

  bool operator==(const DevicePollResponse&) const = default;
};

struct DeviceLinkError {
  enum class Kind { networkError, serverError, invalidResponse, expired, rateLimited };
  Kind kind;
  int status = 0;   // serverError
  QString message;  // serverError: the body text; networkError: the transport's description

  static DeviceLinkError networkError(QString description) { return {Kind::networkError, 0, std::move(description)}; }
  static DeviceLinkError serverError(int status, QString message) { return {Kind::serverError, status, std::move(message)}; }
  static DeviceLinkError invalidResponse() { return {Kind::invalidResponse, 0, {}}; }
  static DeviceLinkError expired() { return {Kind::expired, 0, {}}; }
  static DeviceLinkError rateLimited() { return {Kind::rateLimited, 0, {}}; }

  QString description() const;
  bool operator==(const DeviceLinkError&) const = default;
};

using DeviceCodeResult = std::expected<DeviceCodeResponse, DeviceLinkError>;
using DevicePollResult = std::expected<DevicePollResponse, DeviceLinkError>;

// The client of the two linking endpoints. Single requests only: waiting,
// back-off and what a result means belong to the caller. Requests carry no
// credentials. `done` runs on the main thread, and not at all when `receiver`
// is gone (destroying the receiver is how a caller abandons a request).
class DeviceLinker {
 public:
  DeviceLinker(QString serverUrl, QNetworkAccessManager& network);

  const QString& serverUrl() const { return m_serverUrl; }

  // POST /auth/device-code.
  void requestDeviceCode(QObject* receiver, std::function<void(DeviceCodeResult)> done) const;
  // GET /auth/device-poll/<deviceID>, the id appended as it is.
  void pollDevice(const QString& deviceID, QObject* receiver, std::function<void(DevicePollResult)> done) const;

 private:
  QString m_serverUrl;
  QNetworkAccessManager* m_network;
};

// The decoding of the two 200 answers: nothing when the body is not the
// expected JSON object.
std::optional<DeviceCodeResponse> decodeDeviceCodeReply(const QByteArray& body);
std::optional<DevicePollResponse> decodePollReply(const QByteArray& body);

}  // namespace velto
