#pragma once

#include "audio/AudioErrors.h"
#include "audio/pulse/PacedMainLoop.h"

#include <pulse/pulseaudio.h>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace velto {

// One connection to the PulseAudio server (PipeWire's pulse server speaks the
// same protocol): a main loop on its own thread, paced to ten wake-ups a second
// while it only receives audio, and a context. Callbacks from the server run on
// the loop's thread with the loop locked; everything else takes Lock.
class PulseConnection {
 public:
  // Connects without autospawning a server; fails with the server's error.
  static std::expected<std::unique_ptr<PulseConnection>, PlatformError> open(const char* clientName);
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
  // With the lock held: a source's sample spec, or a sink's monitor source.
  std::optional<pa_sample_spec> sourceSpec(const std::string& name);
  std::optional<std::string> sinkMonitor(const std::string& name);

  // Server events (default device changes, devices added or removed) and a
  // lost connection, on the loop thread with the lock held. Set once, before use.
  std::function<void(pa_subscription_event_type_t type, std::uint32_t index)> onEvent;
  std::function<void()> onConnectionLost;

 private:
  PulseConnection() = default;
  static void contextStateChanged(pa_context* context, void* self);
  static void subscriptionEvent(pa_context* context, pa_subscription_event_type_t type, std::uint32_t index, void* self);

  std::unique_ptr<PacedMainLoop> m_loop;
  pa_context* m_context = nullptr;
  bool m_wasReady = false;
};

}  // namespace velto
