// Costs of the cross-thread and process services the debug host leans on.
#include <benchmark/benchmark.h>

#include "platform/win/event.h"
#include "platform/win/message_queue.h"
#include "platform/win/process.h"
#include "platform/win/thread.h"

namespace {

// The loop ends when GetMessage returns false, so a benchmark that uses this thread posts WM_QUIT
// to it once its measuring is over.
win::Thread LoopThread() {
  return win::Thread([] {
    win::Message m;
    while (win::GetMessage(m)) win::DispatchMessage(m);
  });
}

void BM_SendCallRoundTrip(benchmark::State& state) {
  win::Thread t = LoopThread();
  int n = 0;
  for (auto _ : state) n += win::SendCall(t.id(), [] { return 1; });
  benchmark::DoNotOptimize(n);
  win::PostThreadMessage(t.id(), win::WM_QUIT);
}
BENCHMARK(BM_SendCallRoundTrip);

void BM_PostCallThroughput(benchmark::State& state) {
  win::Thread t = LoopThread();
  // Auto reset lets one Wait use up one Set, so a signal left from one batch cannot satisfy the
  // wait of the next.
  win::Event done = win::Event::Create(win::EventReset::Auto);
  const int batch = 1000;
  for (auto _ : state) {
    for (int i = 0; i < batch; ++i) win::PostCall(t.id(), [] {});
    // Posted after the batch, so with calls run in posting order the event is set once the
    // thousand before it are done.
    win::PostCall(t.id(), [done] { done.Set(); });
    done.Wait();
  }
  // Counts the empty calls; the signalling call at the end of a batch is left out.
  state.SetItemsProcessed(state.iterations() * batch);
  win::PostThreadMessage(t.id(), win::WM_QUIT);
}
BENCHMARK(BM_PostCallThroughput);

void BM_EventPingPong(benchmark::State& state) {
  win::Event ping = win::Event::Create(win::EventReset::Auto), pong = win::Event::Create(win::EventReset::Auto);
  std::atomic<bool> stop{false};
  win::Thread t([&] {
    while (ping.Wait(), !stop) pong.Set();
  });
  for (auto _ : state) {
    ping.Set();
    pong.Wait();
  }
  // Must precede the last ping: the thread reads the flag only after waking, and would otherwise
  // answer and wait again for a ping that never comes.
  stop = true;
  ping.Set();
}
BENCHMARK(BM_EventPingPong);

void BM_ProcessStartAndWait(benchmark::State& state) {
  win::ProcessOptions o;
  o.command_line = "/bin/true";
  o.show_console = false;
  for (auto _ : state) {
    win::Process p = win::Process::Start(o);
    p.Wait();
  }
}
BENCHMARK(BM_ProcessStartAndWait)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
