#include "app/ControlService.h"

#include "app/TrayController.h"
#include "platform/ControlBus.h"

#include <QTimer>

namespace velto {

const QString ControlService::serviceName = QStringLiteral("com.velto.Meet");
const QString ControlService::objectPath = QStringLiteral("/com/velto/Meet");
const QString ControlService::nothingToDo = QStringLiteral("nothing to do: ");

QString statusText(const AppState& state) {
  static const char* const names[] = {"notConfigured", "linking", "linkSuccess", "recording",
                                      "uploadSuccess", "failed",  "ready",       "uploading"};
  QString text = QString::fromLatin1(names[state.index()]);
  if (const auto* notConfigured = std::get_if<state::NotConfigured>(&state)) text += QStringLiteral(": ") + notConfigured->message;
  if (const auto* failed = std::get_if<state::Failed>(&state)) text += QStringLiteral(": ") + failed->message;
  return text;
}

ControlService::ControlService(TrayController& controller) : QObject(&controller), m_controller(controller) {}

bool ControlService::publish() { return controlBus::publish(this, serviceName, objectPath); }

QString ControlService::ToggleRecording() {
  const AppState& state = m_controller.state();
  QString did;
  if (std::holds_alternative<state::Recording>(state)) did = QStringLiteral("stopped recording, uploading");
  else if (std::holds_alternative<state::Ready>(state) || std::holds_alternative<state::Failed>(state))
    did = QStringLiteral("started recording");
  else return nothingToDo + statusText(state);
  // Answer the caller first; the toggle runs from the event loop like a click.
  QTimer::singleShot(0, &m_controller, [controller = &m_controller] { controller->toggleRecording(); });
  return did;
}

void ControlService::RetryUpload() {
  QTimer::singleShot(0, &m_controller, [controller = &m_controller] { controller->retryFailedUpload(); });
}

QString ControlService::Status() { return statusText(m_controller.state()); }

int ControlService::WaitingRecordings() { return int(m_controller.waitingRecordings().size()); }

int ControlService::UploadWaiting() { return m_controller.uploadWaiting(); }

void ControlService::ShowPanel() { m_controller.showPanel(); }

}  // namespace velto
