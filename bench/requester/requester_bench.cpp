// Calls per second and the client's own CPU time per call, against the Python
// stand-in of the Requester service on loopback. The client must not be the
// bottleneck of a debug session: its CPU per hello should stay well under 100 us.
#include <benchmark/benchmark.h>
#include <time.h>

#include <memory>

#include "requester/requester_calls.h"
#include "tests/requester/fake_server.h"

namespace kxtest {
void InitHome();
void RemoveHome();
}  // namespace kxtest

namespace {

using json = nlohmann::json;

double ProcessCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec * 1e-9;
}

kxtest::FakeRequesterServer& Server() {
  static auto* server = [] {
    auto* s = new kxtest::FakeRequesterServer(/*log=*/false);
    s->Result("Requester.hello", {{"status", "hello"}});
    json props = json::array();
    for (int i = 0; i < 200; ++i)
      props.push_back({{"name", {{"name", "v" + std::to_string(i)}, {"fullName", "v" + std::to_string(i)}}},
                       {"value", "'some value of moderate length " + std::to_string(i) + "'"},
                       {"type", "str"},
                       {"hasChildren", i % 3 == 0}});
    s->Result("Requester.getContext", {{"propertyInfo", props}});
    return s;
  }();
  return *server;
}

template <class Call>
void Run(benchmark::State& state, Call call) {
  kx::requester::RequesterCalls calls;
  calls.Connect(state.range(0) ? "127.0.0.1" : "localhost", Server().port(), u"cookie");
  if (!call(calls)) {
    state.SkipWithError(calls.error().text.c_str());
    return;
  }
  double cpu0 = ProcessCpuSeconds();
  for (auto _ : state) {
    if (!call(calls)) {
      state.SkipWithError(calls.error().text.c_str());
      break;
    }
  }
  double cpu = ProcessCpuSeconds() - cpu0;
  state.counters["calls_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                     benchmark::Counter::kIsRate);
  state.counters["client_cpu_us_per_call"] = cpu * 1e6 / static_cast<double>(state.iterations());
}

void BM_Hello(benchmark::State& state) {
  Run(state, [](auto& c) {
    bool alive = false;
    return c.Hello(&alive) && alive;
  });
}

void BM_GetContext200(benchmark::State& state) {
  Run(state, [](auto& c) {
    std::vector<kx::requester::PropertyRecord> props;
    return c.GetContext(u"Locals", 0, 10, &props) && props.size() == 200;
  });
}

// Argument: 0 = machine "localhost" (as the debug host connects), 1 = "127.0.0.1".
BENCHMARK(BM_Hello)->Arg(0)->Arg(1)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_GetContext200)->Arg(0)->UseRealTime()->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  kxtest::InitHome();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  kxtest::RemoveHome();
  return 0;
}
