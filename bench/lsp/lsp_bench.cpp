// The language server's answers on a 20,000-line file of real Python (the
// standard library of the Python on this machine), in-process, to the framed
// bytes that would go to the editor.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/lsp/server.h"
#include "platform/com/activation.h"
#include "platform/win/registry.h"

namespace {

namespace fs = std::filesystem;
using kx::lsp::Incoming;
using kx::lsp::Json;

constexpr std::size_t kLines = 20000;

// The first 20,000 lines of the standard library's .py files, in path order.
const std::string& Source() {
  static const std::string text = [] {
    std::vector<fs::path> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator("/usr/lib/python3.11", ec); !ec && it != fs::end(it);
         it.increment(ec)) {
      if (it->path().string().find("-packages") != std::string::npos) continue;
      if (it->is_regular_file() && it->path().extension() == ".py") files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    // An import line first, for go to module.
    std::string all = "import json\n";
    std::size_t lines = 1;
    for (const auto& f : files) {
      std::ifstream in(f);
      for (std::string line; lines < kLines && std::getline(in, line); ++lines) all += line + "\n";
      if (lines >= kLines) break;
    }
    return all;
  }();
  return text;
}

HRESULT CreateEngine(IStyleEngine** engine) {
  static void* lib = ::dlopen((fs::path(KX_BUILD_DIR) / "lib" / "libkxstyle.so").c_str(), RTLD_NOW);
  if (!lib) return E_FAIL;
  auto get = reinterpret_cast<DllGetClassObjectFn>(::dlsym(lib, "DllGetClassObject"));
  kx::com::ComPtr<IClassFactory> factory;
  HRESULT hr = get(CLSID_StyleEngine, kx::com::IidOf<IClassFactory>(), factory.PutVoid());
  if (FAILED(hr)) return hr;
  return factory->CreateInstance(nullptr, kx::com::IidOf<IStyleEngine>(), reinterpret_cast<void**>(engine));
}

// The language service is found by its registration, as the server finds it:
// the build's libraries are registered in a private KESTRIX_HOME, and the
// module search path is the standard library's.
HRESULT RegisterBuiltLanguage() {
  for (const char* name : {"libkxstyle.so", "libkxlangsvc.so"}) {
    void* lib = ::dlopen((fs::path(KX_BUILD_DIR) / "lib" / name).c_str(), RTLD_NOW);
    auto reg = lib ? reinterpret_cast<HRESULT (*)()>(::dlsym(lib, "DllRegisterServer")) : nullptr;
    if (!reg || FAILED(reg())) return E_FAIL;
  }
  win::registry::CreateKey(win::Hive::LocalMachine, "SOFTWARE\\Mavrel\\Kestrix");
  win::registry::SetValue(win::Hive::LocalMachine, "SOFTWARE\\Mavrel\\Kestrix", "TVKInstall",
                          std::string("/usr/lib/python3.11"));
  return S_OK;
}

const bool kPrivateHome = [] {
  char dir[] = "/tmp/kxbench.XXXXXX";
  if (::mkdtemp(dir)) ::setenv("KESTRIX_HOME", dir, 1);
  return true;
}();

const std::string kUri = "file:///big.py";

Incoming Msg(Json m) {
  m["jsonrpc"] = "2.0";
  return {Incoming::Message, std::move(m), {}};
}

// A server with the file open.
struct Fixture {
  kx::lsp::Server server{Options()};
  static kx::lsp::ServerOptions Options() {
    kx::lsp::ServerOptions o;
    o.version = "bench";
    o.engines = &CreateEngine;
    o.registerLanguage = &RegisterBuiltLanguage;
    return o;
  }
  Fixture() {
    server.Handle(Msg({{"id", 0}, {"method", "initialize"}, {"params", {{"capabilities", Json::object()}}}}));
    server.Handle(Msg({{"method", "textDocument/didOpen"},
                       {"params", {{"textDocument", {{"uri", kUri}, {"languageId", "python"}, {"version", 1},
                                                     {"text", Source()}}}}}}));
  }
  // Handles a request and frames the answer, as the server does before writing it.
  std::size_t Ask(const char* method, Json params = {}) {
    params["textDocument"] = {{"uri", kUri}};
    std::size_t bytes = 0;
    for (const Json& reply : server.Handle(Msg({{"id", 1}, {"method", method}, {"params", params}})))
      bytes += kx::lsp::Frame(reply).size();
    return bytes;
  }
};

void BM_OpenAndStyle(benchmark::State& state) {
  for (auto _ : state) Fixture f;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Source().size()));
}
BENCHMARK(BM_OpenAndStyle)->Unit(benchmark::kMillisecond);

void BM_SemanticTokensFull(benchmark::State& state) {
  Fixture f;
  std::size_t bytes = 0;
  for (auto _ : state) bytes = f.Ask("textDocument/semanticTokens/full");
  state.counters["reply_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_SemanticTokensFull)->Unit(benchmark::kMillisecond);

void BM_SemanticTokensRangeOfAScreen(benchmark::State& state) {
  Fixture f;
  Json range = {{"start", {{"line", 10000}, {"character", 0}}}, {"end", {{"line", 10060}, {"character", 0}}}};
  for (auto _ : state) benchmark::DoNotOptimize(f.Ask("textDocument/semanticTokens/range", {{"range", range}}));
}
BENCHMARK(BM_SemanticTokensRangeOfAScreen)->Unit(benchmark::kMicrosecond);

void BM_FoldingRanges(benchmark::State& state) {
  Fixture f;
  for (auto _ : state) benchmark::DoNotOptimize(f.Ask("textDocument/foldingRange"));
}
BENCHMARK(BM_FoldingRanges)->Unit(benchmark::kMillisecond);

// A character typed and deleted again in the middle of the file: two
// incremental changes, each re-styled through the engine.
void BM_TypeOneCharacter(benchmark::State& state) {
  Fixture f;
  auto change = [&](int from, int to, const char* text) {
    Json range = {{"start", {{"line", 10000}, {"character", from}}}, {"end", {{"line", 10000}, {"character", to}}}};
    f.server.Handle(Msg({{"method", "textDocument/didChange"},
                         {"params", {{"textDocument", {{"uri", kUri}, {"version", 2}}},
                                     {"contentChanges", Json::array({{{"range", range}, {"text", text}}})}}}}));
  };
  for (auto _ : state) {
    change(0, 0, "x");
    change(0, 1, "");
  }
}
BENCHMARK(BM_TypeOneCharacter)->Unit(benchmark::kMicrosecond);

void BM_OnTypeFormattingAndHighlight(benchmark::State& state) {
  Fixture f;
  Json format = {{"position", {{"line", 10001}, {"character", 0}}}, {"ch", "\n"},
                 {"options", {{"tabSize", 4}, {"insertSpaces", true}}}};
  Json highlight = {{"position", {{"line", 10000}, {"character", 4}}}};
  for (auto _ : state) {
    benchmark::DoNotOptimize(f.Ask("textDocument/onTypeFormatting", format));
    benchmark::DoNotOptimize(f.Ask("textDocument/documentHighlight", highlight));
  }
}
BENCHMARK(BM_OnTypeFormattingAndHighlight)->Unit(benchmark::kMicrosecond);

// A line break typed in the middle of the file: the client's change, then its
// on-type formatting request, then the change that takes it out again.
void BM_TypedLineBreak(benchmark::State& state) {
  Fixture f;
  auto change = [&](int l0, int c0, int l1, int c1, const char* text) {
    Json range = {{"start", {{"line", l0}, {"character", c0}}}, {"end", {{"line", l1}, {"character", c1}}}};
    f.server.Handle(Msg({{"method", "textDocument/didChange"},
                         {"params", {{"textDocument", {{"uri", kUri}, {"version", 2}}},
                                     {"contentChanges", Json::array({{{"range", range}, {"text", text}}})}}}}));
  };
  // A block opener from the middle of the file on, so that the new line gets indented.
  int line = 0;
  {
    std::istringstream in(Source());
    std::string text;
    for (int n = 0; std::getline(in, text); ++n)
      if (n >= 10000 && !text.empty() && text.back() == ':') {
        line = n;
        break;
      }
  }
  const int end = 1000;  // past the line's end: clamped to it
  Json format = {{"position", {{"line", line + 1}, {"character", 0}}}, {"ch", "\n"},
                 {"options", {{"tabSize", 4}, {"insertSpaces", true}}}};
  std::size_t bytes = 0;
  for (auto _ : state) {
    change(line, end, line, end, "\n");
    bytes = f.Ask("textDocument/onTypeFormatting", format);
    state.PauseTiming();
    change(line, end, line + 1, 0, "");
    state.ResumeTiming();
  }
  state.counters["reply_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_TypedLineBreak)->Unit(benchmark::kMicrosecond);

// Go to definition on "import json": the open-document command of the
// view, the search of the module path (json/__init__.py is the third
// candidate), opening the file, and the answer.
void BM_DefinitionOfAnImport(benchmark::State& state) {
  Fixture f;
  Json at = {{"position", {{"line", 0}, {"character", 8}}}};
  std::size_t bytes = 0;
  for (auto _ : state) bytes = f.Ask("textDocument/definition", at);
  state.counters["reply_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_DefinitionOfAnImport)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
