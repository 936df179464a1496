/*
 * Gives each thread a queue, kept in one map, and guards the map, the queues and all waiting on
 * them with the single lock detail::SyncMutex(). Posters and senders find the target's queue,
 * append to it and notify under that lock. The owning thread runs sent calls first, then takes
 * posted messages, then a pending quit. Callables run with the lock released, so they may post,
 * send or wait themselves. A sender sleeps on its own SentCall and meanwhile serves calls sent to
 * it.
 */
#include "platform/win/message_queue.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <deque>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/win/wait_core.h"

namespace win {
namespace {

// Shared by sender and receiver, so it outlives whichever lets go first. done ends the sender's
// wait in both outcomes; abandoned tells it that the call never ran.
struct SentCall : detail::Waitable {
  std::function<void()> call;
  bool done = false;
  bool abandoned = false;
  bool Ready() const override { return done; }
};

struct Queue {
  std::deque<Message> posted;
  std::deque<std::shared_ptr<SentCall>> sent;
  bool quit = false;
  int quit_code = 0;

  struct Input : detail::Waitable {
    Queue* q = nullptr;
    bool Ready() const override { return !q->posted.empty() || !q->sent.empty() || q->quit; }
  } input;
  // Separate from Input because SendAndWait serves only sent calls: a posted message would keep
  // Input ready and make its loop spin.
  struct Sent : detail::Waitable {
    Queue* q = nullptr;
    bool Ready() const override { return !q->sent.empty(); }
  } sent_ready;

  int wake_fd = -1;  // an eventfd, once a poll loop has asked for it

  Queue() {
    input.q = this;
    sent_ready.q = this;
  }
  ~Queue() {
    if (wake_fd >= 0) ::close(wake_fd);
  }
  // input and sent_ready point back at this object, so a copy would watch the wrong queue.
  Queue(const Queue&) = delete;
  Queue& operator=(const Queue&) = delete;
  // Caller holds SyncMutex(). The eventfd adds up: three notifications leave a count of 3, which
  // one read takes back to 0.
  void NotifyLocked() {
    input.NotifyLocked();
    sent_ready.NotifyLocked();
    if (wake_fd >= 0) {
      const std::uint64_t one = 1;
      [[maybe_unused]] ssize_t n = ::write(wake_fd, &one, sizeof one);  // full only after 2^64 wakes
    }
  }
};

// Live queues by thread; guarded by SyncMutex().
std::unordered_map<ThreadId, std::shared_ptr<Queue>>& Queues() {
  // Never freed, so a thread that ends late in process shutdown can still erase its entry.
  static auto* queues = new std::unordered_map<ThreadId, std::shared_ptr<Queue>>;
  return *queues;
}

std::shared_ptr<Queue> FindLocked(ThreadId thread) {
  auto it = Queues().find(thread);
  return it == Queues().end() ? nullptr : it->second;
}

// Owns the calling thread's queue; at thread exit the queue goes away and callers
// still waiting on calls sent to it are released.
struct QueueOwner {
  std::shared_ptr<Queue> queue;
  ~QueueOwner() { Close(); }
  void Close() {
    if (!queue) return;
    std::deque<Message> dropped;
    std::deque<std::shared_ptr<SentCall>> abandoned;
    {
      std::lock_guard lock(detail::SyncMutex());
      // Unlisting the queue and emptying it under one lock leaves no gap in which a post or send
      // could be accepted and then lost.
      Queues().erase(CurrentThreadId());
      dropped.swap(queue->posted);
      abandoned.swap(queue->sent);
      for (auto& s : abandoned) {
        s->abandoned = s->done = true;
        s->NotifyLocked();
      }
    }
    queue.reset();
    // Dropped callables are destroyed here, outside the lock: what they hold may
    // need it on destruction.
  }
};
thread_local QueueOwner t_owner;
thread_local MessageHandler t_handler;

Queue& OwnQueue() {
  EnsureMessageQueue();
  return *t_owner.queue;
}

void RunSentCalls(Queue& q) {
  for (;;) {
    std::shared_ptr<SentCall> item;
    {
      std::lock_guard lock(detail::SyncMutex());
      if (q.sent.empty()) return;
      item = std::move(q.sent.front());
      q.sent.pop_front();
    }
    // The callable is destroyed before done is set: SendCall's lambdas refer to the sender's
    // stack, which is gone once the sender wakes. Those lambdas also catch what the call throws,
    // so the done step is reached.
    std::function<void()> call = std::move(item->call);
    call();
    call = nullptr;
    std::lock_guard lock(detail::SyncMutex());
    item->done = true;
    item->NotifyLocked();
  }
}

bool Post(ThreadId thread, Message msg) {
  std::lock_guard lock(detail::SyncMutex());
  auto q = FindLocked(thread);
  if (!q) return false;
  q->posted.push_back(std::move(msg));
  q->NotifyLocked();
  return true;
}

}  // namespace

ThreadId CurrentThreadId() {
  static std::atomic<ThreadId> next{1};
  thread_local ThreadId id = next.fetch_add(1);
  return id;
}

void EnsureMessageQueue() {
  // Needs no lock: t_owner is thread-local, so no other thread can set it.
  if (t_owner.queue) return;
  auto q = std::make_shared<Queue>();
  std::lock_guard lock(detail::SyncMutex());
  Queues()[CurrentThreadId()] = q;
  t_owner.queue = std::move(q);
}

bool HasMessageQueue(ThreadId thread) {
  std::lock_guard lock(detail::SyncMutex());
  return FindLocked(thread) != nullptr;
}

bool PostThreadMessage(ThreadId thread, std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) {
  return Post(thread, Message{message, wparam, lparam, {}});
}

bool PostCall(ThreadId thread, std::function<void()> call) {
  // DispatchMessage tells callables from numbered messages by whether call is set, so an empty one
  // would reach the handler as a plain message.
  if (!call) return false;
  return Post(thread, Message{kCallMessage, 0, 0, std::move(call)});
}

void PostQuitMessage(int exit_code) {
  Queue& q = OwnQueue();
  std::lock_guard lock(detail::SyncMutex());
  // A flag rather than a queued message, so it yields to everything posted, even later: post A,
  // quit, post B is read as A, B, WM_QUIT. A second request before that replaces the exit code.
  q.quit = true;
  q.quit_code = exit_code;
  q.NotifyLocked();
}

namespace {

// Takes or copies the next message; false when there is none. Holds the lock.
bool NextLocked(Queue& q, Message& msg, bool remove) {
  if (!q.posted.empty()) {
    if (remove) {
      msg = std::move(q.posted.front());
      q.posted.pop_front();
    } else {
      msg = q.posted.front();
    }
    return true;
  }
  if (q.quit) {
    // Taking WM_QUIT clears the request, so it is delivered once and the queue works on
    // afterwards; peeking leaves it set.
    if (remove) q.quit = false;
    msg = Message{WM_QUIT, static_cast<std::uintptr_t>(q.quit_code), 0, {}};
    return true;
  }
  return false;
}

}  // namespace

bool GetMessage(Message& msg) {
  Queue& q = OwnQueue();
  for (;;) {
    RunSentCalls(q);
    std::unique_lock lock(detail::SyncMutex());
    // A call may have been sent after RunSentCalls last looked; going back keeps sent calls ahead
    // of posted messages.
    if (!q.sent.empty()) continue;
    if (NextLocked(q, msg, true)) return msg.message != WM_QUIT;
    detail::Waitable* w = &q.input;
    // The lock has been held since the checks above, so no post can fall between them and the
    // wait.
    detail::WaitOnLocked(lock, std::span<detail::Waitable* const>(&w, 1), false, kInfinite);
  }
}

bool PeekMessage(Message& msg, PeekRemove remove) {
  Queue& q = OwnQueue();
  // Sent calls run even when the caller only peeks with PeekRemove::No.
  RunSentCalls(q);
  std::lock_guard lock(detail::SyncMutex());
  return NextLocked(q, msg, remove == PeekRemove::Yes);
}

void DispatchMessage(const Message& msg) {
  if (msg.call) {
    msg.call();
  } else if (msg.message != WM_QUIT && t_handler) {
    t_handler(msg);
  }
}

void SetThreadMessageHandler(MessageHandler handler) { t_handler = std::move(handler); }

int MessageQueueWakeFd() {
  Queue& q = OwnQueue();
  std::lock_guard lock(detail::SyncMutex());
  if (q.wake_fd < 0) {
    q.wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (q.wake_fd < 0) throw MessageQueueError("cannot make the queue's wake descriptor");
    // Input that came before the descriptor existed must wake the first poll too.
    if (q.input.Ready()) q.NotifyLocked();
  }
  return q.wake_fd;
}

void ClearMessageQueueWakeFd() {
  Queue& q = OwnQueue();
  std::lock_guard lock(detail::SyncMutex());
  if (q.wake_fd < 0) return;
  // The descriptor is nonblocking, so with nothing to clear the read fails at once instead of
  // stalling under the lock.
  std::uint64_t count;
  [[maybe_unused]] ssize_t n = ::read(q.wake_fd, &count, sizeof count);
}

std::size_t MsgWaitForMultiple(std::span<const Event> events, Millis timeout) {
  Queue& q = OwnQueue();
  std::vector<detail::Waitable*> objects;
  for (const Event& e : events) objects.push_back(e.waitable());
  // Last in the list, so its index is events.size(): with two events, 2 means queue input. Sent
  // calls are not run here; the caller must then call PeekMessage or GetMessage.
  objects.push_back(&q.input);
  return detail::WaitOn(objects, false, timeout);
}

namespace detail {

void DestroyOwnMessageQueue() { t_owner.Close(); }

void SendAndWait(ThreadId thread, std::function<void()> call) {
  auto item = std::make_shared<SentCall>();
  item->call = std::move(call);
  // Null when this thread has no queue; nobody can send to it then, so waiting on the item alone
  // is enough.
  Queue* own = t_owner.queue.get();
  std::unique_lock lock(SyncMutex());
  auto target = FindLocked(thread);
  if (!target) throw MessageQueueError("thread " + std::to_string(thread) + " has no message queue");
  target->sent.push_back(item);
  target->NotifyLocked();
  target.reset();
  for (;;) {
    std::vector<Waitable*> objects{item.get()};
    if (own) objects.push_back(&own->sent_ready);
    std::size_t which = WaitOnLocked(lock, objects, false, kInfinite);
    if (which == 0) break;
    // Someone is sending to us meanwhile: serve them, or two threads sending to
    // each other would wait forever.
    lock.unlock();
    // RunSentCalls takes the lock itself, hence the unlock before it.
    RunSentCalls(*own);
    lock.lock();
  }
  if (item->abandoned) {
    lock.unlock();
    throw MessageQueueError("thread " + std::to_string(thread) + " ended before running a sent call");
  }
}

}  // namespace detail
}  // namespace win
