#include "audio/SerialQueue.h"

#include <pthread.h>

namespace velto {

SerialQueue::SerialQueue(std::string label) : m_state(std::make_shared<State>()) {
  m_thread = std::thread([state = m_state] { run(state); });
  m_threadId = m_thread.get_id();
  // Thread names are limited to 15 characters; keep the distinctive end.
  const std::string name = label.size() > 15 ? label.substr(label.size() - 15) : label;
  pthread_setname_np(m_thread.native_handle(), name.c_str());
}

SerialQueue::~SerialQueue() {
  {
    std::lock_guard lock(m_state->mutex);
    m_state->stopping = true;
  }
  m_state->wake.notify_one();
  if (isCurrent())
    m_thread.detach();  // released from one of its own blocks: the thread ends by itself
  else
    m_thread.join();
}

void SerialQueue::async(Block block) {
  // Once the lock is released the block may run and even release this queue,
  // so the signal goes through our own reference to the shared state. Outside
  // the lock, so that the woken thread does not go straight back to sleep on it.
  const std::shared_ptr<State> state = m_state;
  {
    std::lock_guard lock(state->mutex);
    state->blocks.push_back(std::move(block));
  }
  state->wake.notify_one();
}

void SerialQueue::sync(const Block& block) {
  if (isCurrent()) {
    block();
    return;
  }
  std::mutex doneMutex;
  std::condition_variable doneSignal;
  bool done = false;
  async([&] {
    block();
    std::lock_guard lock(doneMutex);
    done = true;
    doneSignal.notify_one();
  });
  std::unique_lock lock(doneMutex);
  doneSignal.wait(lock, [&] { return done; });
}

void SerialQueue::every(std::chrono::milliseconds interval, Block block) {
  {
    std::lock_guard lock(m_state->mutex);
    m_state->timer = std::make_shared<const Block>(std::move(block));
    m_state->interval = interval;
    m_state->nextTick = std::chrono::steady_clock::now() + interval;
  }
  m_state->wake.notify_one();
}

void SerialQueue::stopTimer() {
  std::lock_guard lock(m_state->mutex);
  m_state->timer.reset();
}

bool SerialQueue::isCurrent() const { return std::this_thread::get_id() == m_threadId; }

void SerialQueue::run(const std::shared_ptr<State>& state) {
  for (;;) {
    Block block;
    std::shared_ptr<const Block> tick;
    {
      std::unique_lock lock(state->mutex);
      for (;;) {
        if (!state->blocks.empty()) {
          block = std::move(state->blocks.front());
          state->blocks.pop_front();
          break;
        }
        if (state->stopping) return;  // every submitted block has run
        if (!state->timer) {
          state->wake.wait(lock);
          continue;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= state->nextTick) {
          tick = state->timer;
          // A late tick is not made up for by a burst of them.
          state->nextTick += state->interval;
          if (state->nextTick <= now) state->nextTick = now + state->interval;
          break;
        }
        state->wake.wait_until(lock, state->nextTick);
      }
    }
    if (tick) (*tick)();
    else block();
  }
}

}  // namespace velto
