// Calls per second and the client's own CPU time per call, against the Python
// stand-in of the Requester service on loopback, side by side for a service that
// closes the connection after each answer (HTTP/1.0, a new TCP connection per
// call) and one that keeps it (HTTP/1.1, as kxcall.py serves). The client must
// not be the bottleneck of a debug session: its CPU per hello should stay well
// under 100 us. CPU times move with the load on the machine; for figures free of
// it count instructions with requester_repeat under callgrind
// (instructions_per_call.sh).
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <sys/resource.h>
#include <time.h>

#include <cstdlib>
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

// User and system CPU of this process so far, in microseconds.
std::pair<double, double> UserSystemMicros() {
  rusage r{};
  getrusage(RUSAGE_SELF, &r);
  return {r.ru_utime.tv_sec * 1e6 + r.ru_utime.tv_usec, r.ru_stime.tv_sec * 1e6 + r.ru_stime.tv_usec};
}

// Reports calls per second and the client's CPU per call, split into user time
// (our code and the libraries) and system time (mostly the kernel's TCP work for a
// fresh loopback connection, which also carries the receiving side's processing).
template <class Body>
void Measure(benchmark::State& state, Body body) {
  double cpu0 = ProcessCpuSeconds();
  auto [user0, sys0] = UserSystemMicros();
  for (auto _ : state) {
    if (!body()) break;
  }
  double n = static_cast<double>(state.iterations());
  auto [user1, sys1] = UserSystemMicros();
  state.counters["calls_per_s"] = benchmark::Counter(n, benchmark::Counter::kIsRate);
  state.counters["client_cpu_us_per_call"] = (ProcessCpuSeconds() - cpu0) * 1e6 / n;
  state.counters["user_us_per_call"] = (user1 - user0) / n;
  state.counters["sys_us_per_call"] = (sys1 - sys0) / n;
}

kxtest::FakeRequesterServer& Server(bool keepAlive) {
  auto start = [](bool keep) {
    auto* s = new kxtest::FakeRequesterServer(/*log=*/false, keep);
    s->Result("Requester.hello", {{"status", "hello"}});
    json props = json::array();
    for (int i = 0; i < 200; ++i)
      props.push_back({{"name", {{"name", "v" + std::to_string(i)}, {"fullName", "v" + std::to_string(i)}}},
                       {"value", "'some value of moderate length " + std::to_string(i) + "'"},
                       {"type", "str"},
                       {"hasChildren", i % 3 == 0}});
    s->Result("Requester.getContext", {{"propertyInfo", props}});
    return s;
  };
  static auto* closing = start(false);
  static auto* keeping = start(true);
  return keepAlive ? *keeping : *closing;
}

// Arguments: connection (0 = new per call, 1 = kept alive), machine (0 =
// "localhost" as the debug host connects, 1 = "127.0.0.1").
template <class Call>
void Run(benchmark::State& state, Call call) {
  bool keepAlive = state.range(0) != 0;
  kx::requester::RequesterCalls calls;
  calls.Connect(state.range(1) ? "127.0.0.1" : "localhost", Server(keepAlive).port(), u"cookie");
  if (!call(calls)) {
    state.SkipWithError(calls.error().text.c_str());
    return;
  }
  state.SetLabel(keepAlive ? "kept-alive" : "new-connection");
  Measure(state, [&] {
    if (call(calls)) return true;
    state.SkipWithError(calls.error().text.c_str());
    return false;
  });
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

// The floor: the same hello body posted with bare libcurl (one easy handle, which
// keeps the connection when the service does).
void BM_BareCurlPost(benchmark::State& state) {
  static const char kBody[] =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<methodCall>\r\n<methodName>Requester.hello"
      "</methodName>\r\n<params>\r\n<param><value><struct>\r\n<member><name>cookie</name>\r\n"
      "<value><string>cookie</string></value></member>\r\n</struct></value></param>\r\n</params>"
      "\r\n</methodCall>\r\n";
  bool keepAlive = state.range(0) != 0;
  std::string url = "http://127.0.0.1:" + Server(keepAlive).port() + "/RPC2";
  state.SetLabel(keepAlive ? "kept-alive" : "new-connection");
  CURL* curl = curl_easy_init();
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: text/xml");
  headers = curl_slist_append(headers, "Expect:");
  std::string response;
  auto collect = +[](char* p, size_t size, size_t n, void* out) {
    static_cast<std::string*>(out)->append(p, size * n);
    return size * n;
  };
  Measure(state, [&] {
    response.clear();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, kBody);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &response);
    if (curl_easy_perform(curl) == CURLE_OK) return true;
    state.SkipWithError("curl failed");
    return false;
  });
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
}

// What the client itself spends on a hello apart from the transport: building the
// parameter struct, serialising the call, parsing a canned answer and reading it.
void BM_HelloWithoutTransport(benchmark::State& state) {
  static const char kAnswer[] =
      "<?xml version='1.0'?>\n<methodResponse>\n<params>\n<param>\n<value><struct>\n<member>\n"
      "<name>status</name>\n<value><string>hello</string></value>\n</member>\n</struct></value>\n"
      "</param>\n</params>\n</methodResponse>\n";
  Measure(state, [&] {
    xmlrpc_env env;
    xmlrpc_env_init(&env);
    xmlrpc_value* params = xmlrpc_build_value(&env, "({s:w})", "cookie", L"cookie");
    xmlrpc_mem_block* call = XMLRPC_MEMBLOCK_NEW(char, &env, 0);
    xmlrpc_serialize_call2(&env, call, "Requester.hello", params, xmlrpc_dialect_i8);
    xmlrpc_value* result = nullptr;
    int faultCode = 0;
    const char* faultString = nullptr;
    xmlrpc_parse_response2(&env, kAnswer, sizeof kAnswer - 1, &result, &faultCode, &faultString);
    const wchar_t* status = nullptr;
    xmlrpc_decompose_value(&env, result, "{s:w,*}", "status", &status);
    bool ok = !env.fault_occurred;
    std::free(const_cast<wchar_t*>(status));
    xmlrpc_DECREF(result);
    xmlrpc_DECREF(params);
    XMLRPC_MEMBLOCK_FREE(char, call);
    xmlrpc_env_clean(&env);
    benchmark::DoNotOptimize(ok);
    return ok;
  });
}

BENCHMARK(BM_Hello)
    ->ArgNames({"kept", "ip"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->UseRealTime()
    ->MinTime(2.0);
BENCHMARK(BM_GetContext200)->ArgNames({"kept", "ip"})->Args({0, 0})->Args({1, 0})->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_BareCurlPost)->ArgName("kept")->Arg(0)->Arg(1)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_HelloWithoutTransport)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
  kxtest::InitHome();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  kxtest::RemoveHome();
  return 0;
}
