#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace velto {

// One worker thread that runs blocks one after another, in the order they were
// submitted. Built on std::thread, std::mutex and std::condition_variable so
// that ThreadSanitizer sees every hand-over.
//
// async() only takes the queue's lock long enough to append the block, so an
// audio thread may call it. sync() waits until the block has run; called from
// the queue's own thread it runs the block at once instead of deadlocking.
// Destruction runs every block already submitted, then joins the thread.
class SerialQueue {
 public:
  using Block = std::function<void()>;

  explicit SerialQueue(std::string label);
  ~SerialQueue();
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  void async(Block block);
  void sync(const Block& block);
  // Runs `block` on the queue every `interval` (between other blocks) until
  // stopTimer(); one timer per queue, a new one replaces the old.
  void every(std::chrono::milliseconds interval, Block block);
  void stopTimer();

  // True on the queue's own thread.
  bool isCurrent() const;

 private:
  // Shared with the worker, so a queue released from one of its own blocks
  // can let its thread finish the remaining blocks after the object is gone.
  struct State {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Block> blocks;
    bool stopping = false;
    std::shared_ptr<const Block> timer;  // shared, so a tick copies no function
    std::chrono::milliseconds interval{0};
    std::chrono::steady_clock::time_point nextTick;
  };
  static void run(const std::shared_ptr<State>& state);

  std::shared_ptr<State> m_state;
  std::thread m_thread;
  std::thread::id m_threadId;
};

}  // namespace velto
