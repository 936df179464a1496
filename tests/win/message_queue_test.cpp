/*
 * Checks per-thread message queues: posted messages, calls posted or sent to another thread, and
 * waits that mix events with input. A posted call runs when the target thread dispatches it, while
 * a sent call blocks its sender until the target has run it or ended. Several tests use the main
 * thread's own queue, so they call EnsureMessageQueue first and take out what they put in. Threads
 * are stopped with WM_QUIT or an event.
 */
#include "platform/win/message_queue.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <atomic>
#include <mutex>

#include "platform/win/thread.h"

namespace {

using win::Message;
using win::ThreadId;

// A thread running the plain loop: get, dispatch, until WM_QUIT.
win::Thread LoopThread(std::function<void()> setup = {}) {
  // The setup is copied into the thread because LoopThread may return before it runs. It runs on
  // the new thread so that a handler set there belongs to that thread.
  return win::Thread([setup] {
    if (setup) setup();
    Message m;
    while (win::GetMessage(m)) win::DispatchMessage(m);
  });
}

TEST(MessageQueue, PostedMessagesAndCallsArriveInOrderOnTheTargetThread) {
  std::mutex mutex;
  std::vector<std::string> seen;
  ThreadId ran_on = 0;
  win::Thread t = LoopThread([&] {
    win::SetThreadMessageHandler([&](const Message& m) {
      std::lock_guard lock(mutex);
      seen.push_back(std::to_string(m.message) + ":" + std::to_string(m.wparam) + ":" + std::to_string(m.lparam));
    });
  });
  ASSERT_NE(t.id(), 0u);
  EXPECT_NE(t.id(), win::CurrentThreadId());
  EXPECT_TRUE(win::PostThreadMessage(t.id(), win::WM_USER + 1, 10, -1));
  EXPECT_TRUE(win::PostCall(t.id(), [&] {
    std::lock_guard lock(mutex);
    seen.push_back("call");
    ran_on = win::CurrentThreadId();
  }));
  EXPECT_TRUE(win::PostThreadMessage(t.id(), 1178, 0, 99));
  EXPECT_TRUE(win::PostThreadMessage(t.id(), win::WM_QUIT));
  // The result is not checked: the thread may or may not have ended by now.
  win::PostThreadMessage(t.id(), win::WM_USER + 2);  // after the quit: never handled
  t.Join();
  // WM_USER is 1024, so the first number is 1025. The call keeps its place between the two
  // messages.
  EXPECT_EQ(seen, (std::vector<std::string>{"1025:10:-1", "call", "1178:0:99"}));
  EXPECT_EQ(ran_on, t.id());
  EXPECT_FALSE(win::PostThreadMessage(t.id(), win::WM_USER)) << "the queue ended with its thread";
  EXPECT_FALSE(win::PostCall(t.id(), [] {}));
}

TEST(MessageQueue, SendCallReturnsTheResultFromTheTargetThread) {
  win::Thread t = LoopThread();
  EXPECT_EQ(win::SendCall(t.id(), [] { return win::CurrentThreadId(); }), t.id());
  EXPECT_EQ(win::SendCall(t.id(), [] { return std::string("made there"); }), "made there");
  // An exception thrown on the target thread comes back to the sender.
  EXPECT_THROW(win::SendCall(t.id(), []() -> int { throw std::runtime_error("E_FAIL"); }), std::runtime_error);
  int hits = 0;
  win::SendCall(t.id(), [&] { ++hits; });
  EXPECT_EQ(hits, 1);
  // Nothing is dispatching on this thread, so a call that was merely queued would never finish.
  EXPECT_EQ(win::SendCall(win::CurrentThreadId(), [] { return 5; }), 5) << "own thread: runs at once";
  win::PostThreadMessage(t.id(), win::WM_QUIT);
  t.Join();
  EXPECT_THROW(win::SendCall(t.id(), [] { return 1; }), win::MessageQueueError);
}

TEST(MessageQueue, SendCallServesCallsSentBackWhileWaiting) {
  // The target calls back into the sender's thread before answering: the sender
  // must run that call while it waits, or both would wait forever.
  win::EnsureMessageQueue();
  ThreadId main = win::CurrentThreadId();
  win::Thread t = LoopThread();
  int answer = win::SendCall(t.id(), [main] { return win::SendCall(main, [] { return win::CurrentThreadId(); }); });
  EXPECT_EQ(static_cast<ThreadId>(answer), main);
  win::PostThreadMessage(t.id(), win::WM_QUIT);
}

TEST(MessageQueue, SendCallToAThreadThatEndsBeforeServingItFails) {
  win::Event go = win::Event::Create(win::EventReset::Manual);
  win::Thread t([&] { go.Wait(); });  // has a queue, never serves it
  win::Thread sender([&] {
    EXPECT_THROW(win::SendCall(t.id(), [] { return 1; }), win::MessageQueueError);
  });
  while (!win::HasMessageQueue(t.id())) std::this_thread::yield();
  // The sender's call may be queued already or still to come. Either way the queue ends unserved,
  // and the sender gets the same exception.
  go.Set();
  sender.Join();
}

TEST(MessageQueue, QuitComesAfterTheMessagesPostedBeforeIt) {
  win::EnsureMessageQueue();
  ThreadId self = win::CurrentThreadId();
  win::PostThreadMessage(self, win::WM_USER + 5);
  win::PostQuitMessage(3);
  Message m;
  // Peeking without removal leaves the message in place, so GetMessage below returns the same one.
  ASSERT_TRUE(win::PeekMessage(m, win::PeekRemove::No));
  EXPECT_EQ(m.message, win::WM_USER + 5);
  ASSERT_TRUE(win::GetMessage(m));
  EXPECT_EQ(m.message, win::WM_USER + 5);
  // False marks the quit, but the message is still filled in, with the exit code 3 in wparam.
  EXPECT_FALSE(win::GetMessage(m));
  EXPECT_EQ(m.message, win::WM_QUIT);
  EXPECT_EQ(m.wparam, 3u);
  EXPECT_FALSE(win::PeekMessage(m));
}

TEST(MsgWaitForMultiple, WakesForEventsOrQueuedInput) {
  win::EnsureMessageQueue();
  ThreadId self = win::CurrentThreadId();
  win::Event shutdown = win::Event::Create(win::EventReset::Auto);
  std::vector<win::Event> events{shutdown};
  EXPECT_EQ(win::MsgWaitForMultiple(events, 0), win::kWaitTimeout);

  win::Thread poster([self] { win::PostThreadMessage(self, win::WM_USER); });
  EXPECT_EQ(win::MsgWaitForMultiple(events), 1u) << "index past the events means input";
  Message m;
  // Takes the message out, so that only the event can end the next wait.
  ASSERT_TRUE(win::PeekMessage(m));
  EXPECT_EQ(m.message, win::WM_USER);

  win::Thread setter([shutdown] { shutdown.Set(); });
  EXPECT_EQ(win::MsgWaitForMultiple(events), 0u);
  // An empty event list is allowed here, unlike in WaitForMultiple, because input alone can end
  // the wait.
  EXPECT_EQ(win::MsgWaitForMultiple({}, 0), win::kWaitTimeout);
}

// The shape of an engine thread: wait for the shutdown event or input, take every
// queued message, handle one number itself, dispatch the rest (posted calls), and
// tell the main thread to quit when the event comes.
TEST(MessageQueue, TheWakeDescriptorIsReadableWhileInputWaitsAndClearedOnRequest) {
  auto readable = [](int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1;
  };
  // Input that came before the descriptor was asked for wakes the first poll.
  win::EnsureMessageQueue();
  ASSERT_TRUE(win::PostThreadMessage(win::CurrentThreadId(), 1));
  const int fd = win::MessageQueueWakeFd();
  EXPECT_EQ(win::MessageQueueWakeFd(), fd);
  EXPECT_TRUE(readable(fd));
  // Clears the descriptor, not the queue: the message is still there for PeekMessage below. A loop
  // that polls must therefore drain the queue after clearing, or it could sleep on waiting input.
  win::ClearMessageQueueWakeFd();
  EXPECT_FALSE(readable(fd));
  Message m;
  ASSERT_TRUE(win::PeekMessage(m));

  // A call sent from another thread wakes it; the sender waits until it is served.
  const ThreadId me = win::CurrentThreadId();
  std::atomic<bool> served{false};
  // SendCall blocks this helper until the main thread serves it, so the main thread must pump
  // messages before it joins.
  win::Thread sender([&] { win::SendCall(me, [&] { served = true; }); });
  pollfd p{fd, POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 10000), 1);
  win::ClearMessageQueueWakeFd();
  while (!served) win::PeekMessage(m);  // runs the sent call
  sender.Join();
  EXPECT_FALSE(readable(fd));
}

TEST(MessageQueue, EngineLoopServesCallsUntilShutdown) {
  win::EnsureMessageQueue();
  ThreadId main = win::CurrentThreadId();
  win::Event shutdown = win::Event::Create(win::EventReset::Auto);
  // Written only by the engine thread and read after the join, so it needs no lock.
  std::vector<std::intptr_t> resumed;
  win::Thread engine([&] {
    std::vector<win::Event> events{shutdown};
    for (;;) {
      if (win::MsgWaitForMultiple(events) == 0) break;
      Message m;
      // Drains the queue, since one wake may stand for several messages.
      while (win::PeekMessage(m)) {
        if (m.message == win::WM_USER + 154)
          resumed.push_back(m.lparam);
        else
          win::DispatchMessage(m);
      }
    }
    // Ends the main thread's GetMessage loop below, which would otherwise wait forever.
    win::PostThreadMessage(main, win::WM_QUIT);
  });
  EXPECT_EQ(win::SendCall(engine.id(), [] { return 42; }), 42);
  // 1178 is WM_USER + 154, the number the engine keeps for itself. It is posted before the call
  // that sets the event, so the 7 is recorded before the loop can end.
  win::PostThreadMessage(engine.id(), 1178, 0, 7);
  win::PostCall(engine.id(), [&] { shutdown.Set(); });

  Message m;
  while (win::GetMessage(m)) win::DispatchMessage(m);
  engine.Join();
  EXPECT_EQ(resumed, std::vector<std::intptr_t>{7});
}

}  // namespace
