#pragma once

#include "audio/AudioErrors.h"
#include "audio/pulse/PacedMainLoop.h"
#include "config/Timing.h"

#include <pulse/pulseaudio.h>

#include <chrono>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velto {

// One connection to the PulseAudio server (PipeWire's pulse server speaks the
// same protocol), shared by the microphone and the system audio: a main loop
// on its own thread, paced to a few wake-ups a second while it only receives
// audio, and a context. Callbacks from the server run on the loop's thread
// with the loop locked; everything else takes Lock.
class PulseConnection {
 public:
  // Connects without autospawning a server; fails with the server's error.
  // The loop gathers what the server sends for `wakeInterval` between wake-ups.
  static std::expected<std::shared_ptr<PulseConnection>, PlatformError> open(const char* clientName,
                                                                             std::chrono::milliseconds wakeInterval);
  ~PulseConnection();
  PulseConnection(const PulseConnection&) = delete;
  PulseConnection& operator=(const PulseConnection&) = delete;

  class Lock {
   public:
    explicit Lock(PulseConnection& connection) : m_loop(*connection.m_loop) { m_loop.lock(); }
    ~Lock() { m_loop.unlock(); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    PacedMainLoop& m_loop;
  };

  pa_context* context() const { return m_context; }
  void setWakeInterval(std::chrono::milliseconds interval) { m_loop->setPeriod(interval); }
  bool isReady() const;  // call with the lock held
  // The context's last error as text; call with the lock held.
  QString lastError() const;
  // Wakes a waiter in waitFor(); safe to call from server callbacks.
  void signal() { m_loop->signal(); }
  // With the lock held, off the loop thread: sleeps until the next signal().
  void wait() { m_loop->wait(); }

  // With the lock held: waits until the operation is done or the connection died.
  void waitFor(pa_operation* operation);

  struct Defaults {
    std::string sink;    // empty when there is none
    std::string source;
  };
  // With the lock held: the server's default sink and source.
  std::optional<Defaults> defaults();
  // With the lock held: what the server says of a source or a sink.
  struct SourceInfo {
    std::uint32_t index;
    std::string name;
    pa_sample_spec spec;
    std::string description;
    bool isMonitor;  // the monitor of a sink: what it plays, not a microphone
  };
  struct SinkInfo {
    std::string monitor;  // its monitor source
    std::string description;
  };
  std::optional<SourceInfo> sourceInfo(const std::string& name);
  std::optional<SinkInfo> sinkInfo(const std::string& name);
  // With the lock held: every source, in the server's order.
  std::vector<SourceInfo> sources();
  // With the lock held: every recording stream (source output).
  struct SourceOutputInfo {
    std::uint32_t source;
    bool corked;
    bool hasClient;              // none: a module's stream, the server's own
    std::string resampleMethod;  // "peaks" for a PulseAudio level meter
    std::string application;     // application.name
    std::string binary;          // application.process.binary
    std::string processID;       // application.process.id
    std::string streamMonitor;   // stream.monitor: "true" for a PipeWire level meter
  };
  std::vector<SourceOutputInfo> sourceOutputs();

  // What a user of the connection hears, on the loop thread with the lock
  // held: the server's defaults after every change of them (or of anything
  // else about the server), a recording stream come, changed or gone, the
  // loss of the connection, and the end of each wake-up of the loop (when
  // what its streams received has all been read).
  struct Listener {
    std::function<void(const Defaults&)> defaultsChanged;
    std::function<void()> connectionLost;
    std::function<void()> wakeUpDone;
    std::function<void()> recordingStreamsChanged = {};
  };
  // With the lock held, off the loop thread (never from a listener). Once
  // removed, a listener is never called again.
  int addListener(Listener listener);
  void removeListener(int id);

 private:
  PulseConnection() = default;
  static void contextStateChanged(pa_context* context, void* self);
  static void subscriptionEvent(pa_context* context, pa_subscription_event_type_t type, std::uint32_t index, void* self);
  static void serverInfoArrived(pa_context* context, const pa_server_info* info, void* self);
  static void askForDefaultsAgain(pa_mainloop_api* api, pa_time_event* event, const struct timeval*, void* self);
  void askAgainLater(std::chrono::milliseconds wait);
  template <typename Call>
  void tellListeners(const Call& call);

  std::unique_ptr<PacedMainLoop> m_loop;
  pa_context* m_context = nullptr;
  pa_time_event* m_askAgain = nullptr;  // the next look at the defaults after a change
  int m_asksLeft = 0;                    // looks still to come
  bool m_wasReady = false;
  std::map<int, Listener> m_listeners;
  int m_nextListener = 0;
};

// Hands out the program's one connection, opening a new one when there is
// none yet or the last one was lost. Main thread only.
class PulseConnectionSource {
 public:
  std::expected<std::shared_ptr<PulseConnection>, PlatformError> connection();
  // How long the connection's loop gathers deliveries, now and in later connections.
  void setWakeInterval(std::chrono::milliseconds interval);

 private:
  std::weak_ptr<PulseConnection> m_current;
  std::chrono::milliseconds m_wakeInterval = timing().audioServerWakeInterval;
};

}  // namespace velto
