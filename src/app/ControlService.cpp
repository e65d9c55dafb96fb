/*
 * Serves the tray controller on the control bus: publish() registers each method by name with the
 * type of its answer, and each handler replies through the Answer it is given. A toggle is
 * deferred to the event loop and answered from the controller's completion callback, while pause,
 * resume and the queries answer at once. Each action checks recordingStartsOrStops() first and
 * then the state, so a request that fits no state gets "nothing to do: " and statusText().
 */
#include "app/ControlService.h"

#include "app/TrayController.h"

#include <QTimer>

namespace velto {

const QString ControlService::serviceName = QStringLiteral("com.velto.Meet");
const QString ControlService::objectPath = QStringLiteral("/com/velto/Meet");
const QString ControlService::nothingToDo = QStringLiteral("nothing to do: ");
const QString ControlService::couldNotStart = QStringLiteral("could not start recording: ");
const QString ControlService::busy = QStringLiteral("busy");
const QString ControlService::stoppedNothingRecorded = QStringLiteral("stopped recording: nothing was recorded");
const QString ControlService::pausedStatus = QStringLiteral("recording: paused");

// Indexes names by the variant's alternative, so the array's order must follow AppState's
// alternatives; a Failed state with "disk full" reads "failed: disk full".
QString statusText(const AppState& state) {
  static const char* const names[] = {"notConfigured", "linking", "linkSuccess", "recording",
                                      "uploadSuccess", "failed",  "ready",       "uploading"};
  QString text = QString::fromLatin1(names[state.index()]);
  if (const auto* notConfigured = std::get_if<state::NotConfigured>(&state)) text += QStringLiteral(": ") + notConfigured->message;
  if (const auto* failed = std::get_if<state::Failed>(&state)) text += QStringLiteral(": ") + failed->message;
  // Replaces the whole text rather than adding to it, so a paused recording reads just "recording:
  // paused".
  if (const auto* recording = std::get_if<state::Recording>(&state); recording && recording->pausedAt)
    text = ControlService::pausedStatus;
  return text;
}

ControlService::ControlService(TrayController& controller) : QObject(&controller), m_controller(controller) {}

bool ControlService::publish() {
  using controlBus::Answer;
  // Wraps a getter into a handler that answers at once with the getter's value in a QVariant.
  const auto now = [](auto what) {
    return [what](const Answer& answer) { answer(QVariant(what())); };
  };
  // Each entry is a bus name, the type of its answer ("s" a string, "i" an int, "as" a list of
  // strings, empty for no value) and its handler.
  return controlBus::publish(
      this, serviceName, objectPath,
      {
          {QStringLiteral("ToggleRecording"), QStringLiteral("s"), [this](const Answer& answer) { toggleRecording(answer); }},
          {QStringLiteral("PauseRecording"), QStringLiteral("s"), [this](const Answer& answer) { pauseRecording(answer); }},
          {QStringLiteral("ResumeRecording"), QStringLiteral("s"), [this](const Answer& answer) { resumeRecording(answer); }},
          {QStringLiteral("Status"), QStringLiteral("s"), now([this] { return status(); })},
          {QStringLiteral("ShowPanel"), QString(), [this](const Answer& answer) { showPanel(), answer({}); }},
          {QStringLiteral("RetryUpload"), QString(), [this](const Answer& answer) { retryUpload(), answer({}); }},
          {QStringLiteral("WaitingRecordings"), QStringLiteral("i"), now([this] { return waitingRecordings(); })},
          {QStringLiteral("UploadWaiting"), QStringLiteral("i"), now([this] { return uploadWaiting(); })},
          {QStringLiteral("Calls"), QStringLiteral("as"), now([this] { return calls(); })},
      });
}

void ControlService::toggleRecording(const controlBus::Answer& answer) {
  const AppState& state = m_controller.state();
  // Captured as a pointer because the deferred lambdas run after this call returns.
  TrayController* controller = &m_controller;
  // The toggle runs from the event loop like a click, and is answered once
  // it is known what happened: whether the recording started, whether the
  // stopped one went to the upload. While a start or a stop is still under
  // way (a key held down) it changes nothing.
  if (controller->recordingStartsOrStops()) {
    answer(busy);
  } else if (std::holds_alternative<state::Recording>(state)) {
    // The controller is the context object, so the deferred stop is dropped if the controller is
    // gone before it runs; the answer travels by value into the callback.
    QTimer::singleShot(0, controller, [controller, answer] {
      // The recording may have ended by itself meanwhile (a full disk).
      if (!std::holds_alternative<state::Recording>(controller->state()))
        return answer(nothingToDo + statusText(controller->state()));
      // The answer waits for the stop to finish, and the callback's flag decides between uploading
      // and a recording deleted as empty.
      controller->stopRecordingThen([answer](bool uploading) {
        answer(uploading ? QStringLiteral("stopped recording, uploading") : stoppedNothingRecorded);
      });
    });
  } else if (std::holds_alternative<state::Ready>(state) || std::holds_alternative<state::Failed>(state)) {
    QTimer::singleShot(0, controller, [controller, answer] {
      controller->startRecordingThen([answer](const std::expected<void, QString>& started) {
        answer(started ? QStringLiteral("started recording") : couldNotStart + started.error());
      });
    });
  } else {
    // Any other state, such as uploading, is answered at once, e.g. "nothing to do: uploading".
    answer(nothingToDo + statusText(state));
  }
}

// A pause or a resume is answered at once: the recorder takes it at once.
void ControlService::pauseRecording(const controlBus::Answer& answer) {
  // Busy is checked before the state, so a start or stop under way always answers "busy".
  if (m_controller.recordingStartsOrStops()) return answer(busy);
  if (!std::holds_alternative<state::Recording>(m_controller.state())) return answer(nothingToDo + status());
  if (m_controller.isPaused()) return answer(nothingToDo + QStringLiteral("already paused"));
  m_controller.pauseRecording();
  answer(QStringLiteral("paused"));
}

void ControlService::resumeRecording(const controlBus::Answer& answer) {
  if (m_controller.recordingStartsOrStops()) return answer(busy);
  if (!std::holds_alternative<state::Recording>(m_controller.state())) return answer(nothingToDo + status());
  if (!m_controller.isPaused()) return answer(nothingToDo + QStringLiteral("not paused"));
  m_controller.resumeRecording();
  answer(QStringLiteral("resumed"));
}

void ControlService::retryUpload() {
  // Only scheduled here, so the bus's empty answer goes out before the retry runs.
  QTimer::singleShot(0, &m_controller, [controller = &m_controller] { controller->retryFailedUpload(); });
}

QString ControlService::status() const { return statusText(m_controller.state()); }

// Narrowed to int to match WaitingRecordings' "i" answer.
int ControlService::waitingRecordings() const { return int(m_controller.waitingRecordings().size()); }

// Not const: it starts uploads as well as counting them.
int ControlService::uploadWaiting() { return m_controller.uploadWaiting(); }

QStringList ControlService::calls() const { return m_controller.calls(); }

void ControlService::showPanel() { m_controller.showPanel(); }

}  // namespace velto
