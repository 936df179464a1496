// The cost of reaching a Python automation object through the bridge: creating one
// (with an idle child at hand, and with a new interpreter), one late-bound call round trip, a syntax check of a
// 2,000-line script, and the completion answers the language service asks for.
#include <dlfcn.h>
#include <stdlib.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/com/activation.h"
#include "platform/com/comptr.h"
#include "platform/com/dispatch.h"
#include "platform/win/registry.h"

using kx::com::ComPtr;
using kx::com::Variant;

namespace {

void Register() {
  static bool done = false;
  if (done) return;
  done = true;
  std::string home = (std::filesystem::temp_directory_path() / "kxbench-XXXXXX").string();
  if (!mkdtemp(home.data())) abort();
  setenv("KESTRIX_HOME", home.c_str(), 1);
  void* lib = dlopen((std::string(KX_BUILD_DIR) + "/lib/libkxautomation.so").c_str(), RTLD_NOW);
  auto reg = lib ? reinterpret_cast<DllRegisterServerFn>(dlsym(lib, "DllRegisterServer")) : nullptr;
  if (!reg || reg() != S_OK) {
    std::fprintf(stderr, "cannot register the automation bridge\n");
    abort();
  }
  // The Debian interpreter that scripts/setup installs, configured as a user would:
  // a python3 on PATH may be a wrapper script that costs more than the bridge itself.
  if (std::filesystem::exists("/usr/bin/python3"))
    win::registry::SetValue(win::Hive::LocalMachine, "SOFTWARE\\Mavrel\\Kestrix", "Interpreter",
                            std::string("/usr/bin/python3"));
}

ComPtr<IDispatch> Create(const char* progId) {
  Register();
  ComPtr<IDispatch> d;
  if (FAILED(kx::com::CreateInstance(progId, d.Put()))) abort();
  return d;
}

// One object after another, as a launch or the symbol browser creates them: a
// released object's child serves the next one.
void BM_CreateAndRelease(benchmark::State& state) {
  for (auto _ : state) {
    ComPtr<IDispatch> d = Create("Kestrix.SyntaxCheck");
    benchmark::DoNotOptimize(d.Get());
  }
}
BENCHMARK(BM_CreateAndRelease)->Unit(benchmark::kMicrosecond);

// Objects that are all alive at once: each one starts an interpreter.
void BM_CreateColdStart(benchmark::State& state) {
  std::vector<ComPtr<IDispatch>> alive;
  for (auto _ : state) alive.push_back(Create("ReVorariDozadi.PyScriptSymbolInfo"));
}
BENCHMARK(BM_CreateColdStart)->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_CallRoundTrip(benchmark::State& state) {
  ComPtr<IDispatch> d = Create("Kestrix.ParseBufferCtrl");
  DISPID id;
  kx::com::GetDispId(d.Get(), u"quit", &id);
  for (auto _ : state) {
    Variant r;
    if (FAILED(kx::com::InvokeById(d.Get(), id, DISPATCH_METHOD, {}, &r))) abort();
  }
}
BENCHMARK(BM_CallRoundTrip)->Unit(benchmark::kMicrosecond);

void BM_AddLine(benchmark::State& state) {
  ComPtr<IDispatch> d = Create("Kestrix.ParseBufferCtrl");
  DISPID id;
  kx::com::GetDispId(d.Get(), u"addLine", &id);
  LONG line = 0;
  for (auto _ : state) {
    if (FAILED(kx::com::InvokeById(d.Get(), id, DISPATCH_METHOD,
                                   {Variant(LONG(line++ % 500)), Variant(u"    value = compute(value, 42)")})))
      abort();
  }
}
BENCHMARK(BM_AddLine)->Unit(benchmark::kMicrosecond);

void BM_SyntaxCheck2000Lines(benchmark::State& state) {
  ComPtr<IDispatch> d = Create("Kestrix.SyntaxCheck");
  std::u16string text;
  for (int i = 0; i < 400; ++i)
    text += u"def f" + std::u16string(1, u'a' + i % 26) + u"(x):\n    y = x * 2\n    if y > 3:\n"
            u"        return y\n    return -y\n";
  DISPID id;
  kx::com::GetDispId(d.Get(), u"SyntaxCheck", &id);
  for (auto _ : state) {
    Variant r;
    if (FAILED(kx::com::InvokeById(d.Get(), id, DISPATCH_METHOD, {Variant(text)}, &r))) abort();
  }
}
BENCHMARK(BM_SyntaxCheck2000Lines)->Unit(benchmark::kMillisecond);

// Warm answers, after a first request has loaded what the analysis needs.
void Completion(benchmark::State& state, const char16_t* name, std::vector<Variant> args) {
  ComPtr<IDispatch> d = Create("Kestrix.ParseBufferCtrl");
  kx::com::CallMethod(d.Get(), u"init", {Variant(LONG(0))});
  kx::com::CallMethod(d.Get(), u"addLine", {Variant(LONG(0)), Variant(u"import os")});
  for (int i = 0; i < 10; ++i) {  // until the analyser has loaded what it needs
    Variant r;
    kx::com::CallMethod(d.Get(), name, args, &r);
    if (!r.StrView().empty()) break;
  }
  for (auto _ : state) {
    Variant r;
    if (FAILED(kx::com::CallMethod(d.Get(), name, args, &r)) || r.StrView().empty()) {
      state.SkipWithError("no answer");
      break;
    }
  }
}
void BM_TopLevelModules(benchmark::State& state) {
  Completion(state, u"getTopLevelUseDirs", {Variant(u":"), Variant(u"")});
}
BENCHMARK(BM_TopLevelModules)->Unit(benchmark::kMillisecond);
void BM_MembersOfOsPath(benchmark::State& state) {
  Completion(state, u"getSubPaths", {Variant(u":"), Variant(u"os.path.")});
}
BENCHMARK(BM_MembersOfOsPath)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
