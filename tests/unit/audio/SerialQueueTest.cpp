/*
 * Tests SerialQueue: blocks run one at a time on the queue's own thread in the order given, sync
 * waits for every earlier block, and sync from the queue's own thread runs at once. Destruction
 * runs what is still pending, the last owner may let go from inside a block, and a repeating timer
 * ticks on the queue's thread between blocks until stopTimer.
 */
#include "audio/SerialQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace velto {
namespace {

TEST(SerialQueue, RunsBlocksInSubmissionOrderAndSyncSeesEveryEarlierBlock) {
  SerialQueue queue("test.order");
  std::vector<int> order;  // touched only on the queue
  for (int i = 0; i < 1000; ++i) queue.async([&order, i] { order.push_back(i); });
  std::size_t seen = 0;
  // sync returns only after the 1000 earlier blocks, so reading order here is ordered after all
  // the pushes.
  queue.sync([&] { seen = order.size(); });
  ASSERT_EQ(seen, 1000u);
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(order[std::size_t(i)], i);
}

TEST(SerialQueue, ProducersOnManyThreadsAreSerialised) {
  SerialQueue queue("test.producers");
  long total = 0;  // a plain variable: the queue is its only guard
  std::vector<std::thread> producers;
  // Four threads of 2000 increments make 8000; any two blocks running at once could lose an update
  // and give fewer.
  for (int t = 0; t < 4; ++t)
    producers.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) queue.async([&] { ++total; });
    });
  for (auto& producer : producers) producer.join();
  long result = 0;
  queue.sync([&] { result = total; });
  EXPECT_EQ(result, 8000);
}

TEST(SerialQueue, SyncFromItsOwnThreadRunsAtOnceInsteadOfDeadlocking) {
  SerialQueue queue("test.reentrant");
  bool inner = false;
  queue.sync([&] {
    EXPECT_TRUE(queue.isCurrent());
    // A nested sync on the same queue must run inline; waiting for the queue would wait on itself.
    queue.sync([&] { inner = true; });
  });
  EXPECT_TRUE(inner);
  EXPECT_FALSE(queue.isCurrent());
}

TEST(SerialQueue, DestructionRunsEveryPendingBlock) {
  std::atomic<int> ran = 0;
  {
    SerialQueue queue("test.drain");
    // The sleeping first block keeps the 100 counters pending when the queue is destroyed.
    queue.async([] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); });
    for (int i = 0; i < 100; ++i) queue.async([&] { ++ran; });
  }
  EXPECT_EQ(ran.load(), 100);
}

TEST(SerialQueue, MayBeReleasedFromOneOfItsOwnBlocks) {
  auto queue = std::make_shared<SerialQueue>("test.self");
  std::atomic<bool> released = false;
  SerialQueue* raw = queue.get();
  // The block holds the only shared_ptr, so raw is used to submit after queue is moved into the
  // capture.
  raw->async([&, owner = std::move(queue)]() mutable {
    owner.reset();  // the last owner lets go on the queue's own thread
    released = true;
  });
  // Waits up to about one second, 200 × 5 ms.
  for (int i = 0; i < 200 && !released; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(released.load());
}

// The timer ticks on the queue's thread between other blocks, and stops for good.
TEST(SerialQueue, TheTimerTicksBetweenBlocksUntilStopped) {
  SerialQueue queue("test.timer");
  std::atomic<int> ticks = 0;
  std::atomic<bool> onQueue = true;
  queue.every(std::chrono::milliseconds(10), [&] {
    onQueue = onQueue && queue.isCurrent();
    ++ticks;
  });
  for (int i = 0; i < 500 && ticks < 5; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_GE(ticks.load(), 5);
  int blocks = 0;
  for (int i = 0; i < 10; ++i) queue.async([&] { ++blocks; });
  // The ten blocks are queued before stopTimer, and the empty sync after it waits out any tick
  // already queued, so the count read next is final.
  queue.stopTimer();
  queue.sync([] {});
  const int stoppedAt = ticks;
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(ticks.load(), stoppedAt);
  EXPECT_EQ(blocks, 10);
  EXPECT_TRUE(onQueue.load());
}

}  // namespace
}  // namespace velto
