#include "audio/SerialQueue.h"

#include <pthread.h>

namespace velto {

SerialQueue::SerialQueue(std::string label) : m_label(std::move(label)), m_state(std::make_shared<State>()) {
  m_thread = std::thread([state = m_state] { run(state); });
  m_threadId = m_thread.get_id();
  // Thread names are limited to 15 characters; keep the distinctive end.
  const std::string name = m_label.size() > 15 ? m_label.substr(m_label.size() - 15) : m_label;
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

bool SerialQueue::isCurrent() const { return std::this_thread::get_id() == m_threadId; }

void SerialQueue::run(const std::shared_ptr<State>& state) {
  for (;;) {
    Block block;
    {
      std::unique_lock lock(state->mutex);
      state->wake.wait(lock, [&] { return state->stopping || !state->blocks.empty(); });
      if (state->blocks.empty()) return;  // stopping, and every submitted block has run
      block = std::move(state->blocks.front());
      state->blocks.pop_front();
    }
    block();
  }
}

}  // namespace velto
