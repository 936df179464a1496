/*
 * Checks events and waits on several of them, within one process and between threads. A wait that
 * succeeds consumes an auto-reset event but leaves a manual-reset one set, and most of the
 * expected values follow from that. Timeouts of 0 probe the state without blocking, while helper
 * threads supply the Set that ends an endless wait.
 */
#include "platform/win/event.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/win/thread.h"

namespace {

using win::Event;
using win::EventReset;

TEST(Event, AutoResetWakesOneWaitAndConsumesIt) {
  Event e = Event::Create(EventReset::Auto);
  EXPECT_FALSE(e.Wait(0));
  e.Set();
  EXPECT_TRUE(e.IsSet());
  EXPECT_TRUE(e.Wait(0));
  EXPECT_FALSE(e.IsSet());
  EXPECT_FALSE(e.Wait(0));

  // Two threads waiting, one Set: exactly one of them gets through.
  std::atomic<int> woke{0};
  // Wait returns a bool, so each thread that gets through adds 1.
  win::Thread a([&] { woke += e.Wait(win::kInfinite); });
  win::Thread b([&] { woke += e.Wait(win::kInfinite); });
  e.Set();
  while (woke.load() == 0) std::this_thread::yield();
  // At most one thread can have ended, so at least one of the two 20 ms waits must time out.
  EXPECT_FALSE(a.Wait(20) && b.Wait(20)) << "the second waiter is still waiting";
  // Frees the remaining waiter; without it one of the joins would never return.
  e.Set();
  a.Join();
  b.Join();
  EXPECT_EQ(woke.load(), 2);
}

TEST(Event, ManualResetStaysSetForEveryone) {
  Event e = Event::Create(EventReset::Manual, true);
  EXPECT_TRUE(e.Wait(0));
  EXPECT_TRUE(e.Wait(0));
  e.Reset();
  EXPECT_FALSE(e.Wait(0));
  std::vector<win::Thread> waiters;
  std::atomic<int> woke{0};
  // Threads may reach Wait before or after the Set; both get through, because the event stays set.
  for (int i = 0; i < 4; ++i) waiters.emplace_back([&] { woke += e.Wait(); });
  e.Set();
  for (auto& t : waiters) t.Join();
  EXPECT_EQ(woke.load(), 4);
  EXPECT_THROW(Event().Set(), std::logic_error);
}

TEST(Event, NamesAreSharedWhileAHandleLives) {
  bool existed = true;
  Event stop = Event::Create(EventReset::Manual, false, "Socket Monitor Stop", &existed);
  EXPECT_FALSE(existed);
  Event again = Event::Create(EventReset::Auto, true, "Socket Monitor Stop", &existed);
  EXPECT_TRUE(existed);
  EXPECT_TRUE(again == stop) << "same event; the second create's kind and state are ignored";
  EXPECT_FALSE(again.IsSet());
  auto opened = Event::Open("Socket Monitor Stop");
  ASSERT_TRUE(opened);
  opened->Set();
  EXPECT_TRUE(stop.IsSet());
  EXPECT_FALSE(Event::Open("socket monitor stop")) << "names are case-sensitive";

  // Drops all the handles, the one inside the optional included, since a single survivor would
  // keep the name alive.
  stop = again = *opened = Event();
  opened.reset();
  EXPECT_FALSE(Event::Open("Socket Monitor Stop")) << "the name went with its last handle";
  Event fresh = Event::Create(EventReset::Manual, false, "Socket Monitor Stop", &existed);
  EXPECT_FALSE(existed);
}

TEST(WaitForMultiple, AnyReturnsTheLowestSetIndex) {
  Event a = Event::Create(EventReset::Auto), b = Event::Create(EventReset::Manual), c = Event::Create(EventReset::Auto);
  std::vector<Event> events{a, b, c};
  EXPECT_EQ(win::WaitForMultiple(events, false, 0), win::kWaitTimeout);
  c.Set();
  b.Set();
  // Events 1 and 2 are both set, and the lower index wins although 2 was set first. Event 2 is not
  // consumed by this wait, so the next one returns it.
  EXPECT_EQ(win::WaitForMultiple(events, false, 0), 1u);
  b.Reset();
  EXPECT_EQ(win::WaitForMultiple(events, false, 0), 2u);
  EXPECT_FALSE(c.IsSet()) << "the auto-reset event that ended the wait is consumed";

  win::Thread setter([&] { a.Set(); });
  EXPECT_EQ(win::WaitForMultiple(events, false, win::kInfinite), 0u);
  EXPECT_THROW(win::WaitForMultiple({}, false, 0), std::invalid_argument);
}

TEST(WaitForMultiple, AllConsumesNothingUntilEveryEventIsSet) {
  Event a = Event::Create(EventReset::Auto), b = Event::Create(EventReset::Auto);
  std::vector<Event> events{a, b};
  a.Set();
  EXPECT_EQ(win::WaitForMultiple(events, true, 10), win::kWaitTimeout);
  EXPECT_TRUE(a.IsSet()) << "a partial wait-all leaves the set event alone";
  win::Thread setter([&] { b.Set(); });
  // A completed wait-all returns 0 and consumes both events together.
  EXPECT_EQ(win::WaitForMultiple(events, true, win::kInfinite), 0u);
  EXPECT_FALSE(a.IsSet());
  EXPECT_FALSE(b.IsSet());
}

}  // namespace
