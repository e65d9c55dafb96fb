#include "audio/pulse/PacedMainLoop.h"

#include <poll.h>

#include <algorithm>

namespace velto {

PacedMainLoop::PacedMainLoop(std::chrono::milliseconds period) : m_period(period), m_loop(pa_mainloop_new()) {
  pa_mainloop_set_poll_func(m_loop, &PacedMainLoop::poll, this);
}

PacedMainLoop::~PacedMainLoop() {
  stop();
  pa_mainloop_free(m_loop);
}

void PacedMainLoop::start() {
  std::lock_guard guard(m_mutex);
  m_thread = std::thread([this] { run(); });
}

void PacedMainLoop::setPeriod(std::chrono::milliseconds period) {
  lock();
  m_period = period;
  unlock();
}

void PacedMainLoop::stop() {
  if (!m_thread.joinable()) return;
  {
    std::lock_guard guard(m_mutex);
    pa_mainloop_quit(m_loop, 0);
    m_wanted = true;
  }
  m_needed.notify_all();
  pa_mainloop_wakeup(m_loop);
  m_thread.join();
}

void PacedMainLoop::run() {
  pthread_setname_np(pthread_self(), "velto-pulse");
  std::lock_guard guard(m_mutex);
  m_loopThread = std::this_thread::get_id();
  m_wokeAt = std::chrono::steady_clock::now();
  int result = 0;
  pa_mainloop_run(m_loop, &result);
}

void PacedMainLoop::unlock() {
  // Whatever another thread asked of the server while holding the lock should
  // go out now, not at the end of the loop's sleep.
  const bool fromOutside = std::this_thread::get_id() != m_loopThread;
  if (fromOutside) m_wanted = true;
  m_mutex.unlock();
  if (fromOutside) m_needed.notify_all();
}

void PacedMainLoop::wait() {
  ++m_waiters;
  m_needed.notify_all();
  m_signalled.wait(m_mutex);
  --m_waiters;
}

int PacedMainLoop::pollUnlocked(struct pollfd* fds, unsigned long count, int timeoutMs) {
  m_mutex.unlock();
  const int ready = ::poll(fds, count, timeoutMs);
  m_mutex.lock();
  return ready;
}

// Called by pa_mainloop on the loop thread with the lock held, once per
// iteration. An iteration reads at most one piece from the socket, so while
// polls find something the loop goes round at once; only when nothing more is
// ready is the wake-up over and the loop sleeps out the rest of its period.
int PacedMainLoop::poll(struct pollfd* fds, unsigned long count, int timeoutMs, void* data) {
  auto* self = static_cast<PacedMainLoop*>(data);
  using Clock = std::chrono::steady_clock;
  if (self->m_draining) {
    const int ready = self->pollUnlocked(fds, count, 0);
    if (ready != 0) {
      // A server that never stops sending still lets the wake-up end once a period.
      self->m_draining = ready > 0 && Clock::now() - self->m_wokeAt < self->m_period;
      return ready;
    }
    self->m_draining = false;
  }

  if (self->afterWakeUp) self->afterWakeUp();
  const auto entered = Clock::now();
  auto wakeAt = self->m_wokeAt + self->m_period;
  if (timeoutMs >= 0) wakeAt = std::min(wakeAt, entered + std::chrono::milliseconds(timeoutMs));
  self->m_needed.wait_until(self->m_mutex, wakeAt, [self] { return self->m_wanted || self->m_waiters > 0; });
  self->m_wanted = false;

  int remainingMs = timeoutMs;
  if (timeoutMs > 0) {
    const auto slept = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - entered);
    remainingMs = std::max(0, timeoutMs - int(slept.count()));
  }
  const int ready = self->pollUnlocked(fds, count, remainingMs);
  self->m_wokeAt = Clock::now();
  self->m_draining = ready > 0;
  return ready;
}

}  // namespace velto
