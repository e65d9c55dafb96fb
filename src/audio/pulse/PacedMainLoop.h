#pragma once

#include <pulse/mainloop.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace velto {

// A PulseAudio main loop on its own thread, like pa_threaded_mainloop, that
// wakes at most once per `period` while it is only receiving audio.
//
// The server hands a record stream's data over as soon as its source produces
// it: a monitor of a sink fed by a 50 ms player gets about 80 small pieces a
// second, and each one would wake this thread, then the thread that processes
// it. Sleeping out the rest of the period before polling lets the pieces
// gather in the socket, and each wake-up then reads everything that is ready
// before it sleeps again. That matters on PipeWire's pulse server, which sends
// the audio itself through the socket (PulseAudio passes it in shared memory):
// one iteration of the loop reads one piece, so a wake-up that read only one
// would fall ever further behind until the server dropped audio.
//
// The pacing steps aside whenever another thread needs the loop: while one
// waits for an answer (wait()), and right after one has released the lock.
class PacedMainLoop {
 public:
  explicit PacedMainLoop(std::chrono::milliseconds period);
  ~PacedMainLoop();  // stops the thread
  PacedMainLoop(const PacedMainLoop&) = delete;
  PacedMainLoop& operator=(const PacedMainLoop&) = delete;

  pa_mainloop_api* api() { return pa_mainloop_get_api(m_loop); }
  void start();
  // From any thread; the next sleep is this long.
  void setPeriod(std::chrono::milliseconds period);
  // Stops and joins the thread; call without the lock.
  void stop();

  // Server callbacks run on the loop thread with this lock held (recursive).
  void lock() { m_mutex.lock(); }
  void unlock();
  // With the lock held, from any thread but the loop's: sleeps until signal().
  void wait();
  void signal() { m_signalled.notify_all(); }

  // Runs on the loop thread with the lock held once the callbacks of a
  // wake-up have run, before the loop sleeps again. Set before start().
  std::function<void()> afterWakeUp;

 private:
  static int poll(struct pollfd* fds, unsigned long count, int timeoutMs, void* self);
  int pollUnlocked(struct pollfd* fds, unsigned long count, int timeoutMs);
  void run();

  std::chrono::milliseconds m_period;  // under the lock
  pa_mainloop* m_loop;
  std::recursive_mutex m_mutex;
  std::condition_variable_any m_signalled;  // answers for wait()
  std::condition_variable_any m_needed;     // ends the pacing sleep early
  std::thread m_thread;
  std::thread::id m_loopThread;
  std::chrono::steady_clock::time_point m_wokeAt;  // when the current wake-up began
  bool m_draining = false;  // the last poll found something: more may be ready
  int m_waiters = 0;
  bool m_wanted = false;
};

}  // namespace velto
