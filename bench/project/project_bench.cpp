// Loading and saving large Python projects through IPersistFileFormat, and the
// memory one file item costs. The goal: a 10,000-file project loads and saves in
// well under 50 ms here, and 100,000 files take at most about ten times as long.
#include <dlfcn.h>
#include <malloc.h>
#include <stdlib.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/text.h"
#include "platform/com/activation.h"
#include "platform/com/errorinfo.h"
#include "platform/vsip/persist_file.h"
#include "host/shell/environment.h"
#include "project/model/factory.h"
#include "project/model/project.h"

namespace {

namespace fs = std::filesystem;
using kx::com::ComPtr;

fs::path g_dir;

// A project file with `n` files, half of them in folders below the project and a
// few outside it, the way real projects look.
fs::path MakeProjectFile(int n) {
  fs::path file = g_dir / ("p" + std::to_string(n) + ".pythonproj");
  if (fs::exists(file)) return file;
  std::ofstream out(file);
  out << "<?xml version=\"1.0\"?>\n<VisualStudioProject>\n  <pythonproj Version=\"1.2.1\" SccProjectName=\"\" "
         "SccLocalPath=\"\" SccAuxPath=\"\" SccProvider=\"\">\n    <configurations>\n";
  for (const char* c : {"Debug", "Release"})
    out << "      <configuration name=\"" << c << "\" LaunchCmdLine=\"main.py\" ListenerPort=\"9000\" />\n";
  out << "    </configurations>\n    <files>\n";
  for (int i = 0; i < n; ++i) {
    if (i % 50 == 49)
      out << "      <file name=\"/opt/shared/lib" << i << ".py\" ProjRelPath=\"F\" />\n";
    else if (i % 2)
      out << "      <file name=\"pkg" << i % 100 << "/module" << i << ".py\" ProjRelPath=\"T\" />\n";
    else
      out << "      <file name=\"script" << i << ".py\" ProjRelPath=\"T\" />\n";
  }
  out << "    </files>\n    <ProjStartupServices />\n  </pythonproj>\n</VisualStudioProject>\n";
  return file;
}

ComPtr<kx::project::CPythonProject> OpenProject(kx::host::Environment& env, const fs::path& file) {
  auto factory = kx::com::Make<kx::project::CPythonProjectFactory>(env.site());
  ComPtr<IVsHierarchy> h;
  BOOL canceled = FALSE;
  std::u16string f = kx::AnsiToWide(file.string());
  HRESULT hr = factory->CreateProject(f.c_str(), nullptr, nullptr, CPF_OPENFILE, kx::com::IidOf<IVsHierarchy>(),
                                      reinterpret_cast<void**>(h.Put()), &canceled);
  if (FAILED(hr)) {
    auto e = kx::com::TakeErrorText();
    std::fprintf(stderr, "cannot open %s: 0x%08X %s\n", file.c_str(), static_cast<unsigned>(hr),
                 e ? kx::WideToAnsi(e->description).c_str() : "");
    return nullptr;
  }
  return ComPtr<kx::project::CPythonProject>(static_cast<kx::project::CPythonProject*>(h.Get()));
}

void BM_LoadProject(benchmark::State& state) {
  kx::host::Environment env;
  fs::path file = MakeProjectFile(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto p = OpenProject(env, file);
    if (!p) {
      state.SkipWithError("load failed");
      break;
    }
    state.PauseTiming();
    p->Close();
    p.Reset();  // closing and freeing are not part of the load
    state.ResumeTiming();
  }
  state.counters["files"] = static_cast<double>(state.range(0));
  env.Close();
}
BENCHMARK(BM_LoadProject)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_SaveProject(benchmark::State& state) {
  kx::host::Environment env;
  fs::path file = MakeProjectFile(static_cast<int>(state.range(0)));
  fs::path copy = g_dir / ("save" + std::to_string(state.range(0)) + ".pythonproj");
  fs::copy_file(file, copy, fs::copy_options::overwrite_existing);
  auto p = OpenProject(env, copy);
  for (auto _ : state) {
    if (!p || FAILED(p->Save(nullptr, TRUE, 0))) {
      state.SkipWithError("save failed");
      break;
    }
  }
  state.counters["files"] = static_cast<double>(state.range(0));
  if (p) p->Close();
  env.Close();
}
BENCHMARK(BM_SaveProject)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The parts of a load on their own: the XML DOM reading the file, and adding the
// files to a project (the duplicate check through the path index).
void BM_XmlDocumentLoad(benchmark::State& state) {
  fs::path file = MakeProjectFile(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    ComPtr<IXMLDOMDocument2> doc;
    CoCreateInstance(CLSID_XMLDOMDocument, nullptr, CLSCTX_INPROC_SERVER, KX_IID_PPV_ARGS(doc.Put()));
    VARIANT_BOOL ok = VARIANT_FALSE;
    doc->load(kx::com::Variant::FromUtf8(file.string()), &ok);
    if (ok != VARIANT_TRUE) state.SkipWithError("parse failed");
  }
}
BENCHMARK(BM_XmlDocumentLoad)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_AddExistingFiles(benchmark::State& state) {
  kx::host::Environment env;
  fs::path empty = g_dir / "empty.pythonproj";
  if (!fs::exists(empty)) std::ofstream(empty).close();
  std::vector<std::u16string> paths;
  for (int i = 0; i < state.range(0); ++i)
    paths.push_back(kx::AnsiToWide((g_dir / ("pkg" + std::to_string(i % 100)) / ("m" + std::to_string(i) + ".py")).string()));
  for (auto _ : state) {
    state.PauseTiming();
    auto p = OpenProject(env, empty);
    state.ResumeTiming();
    if (!p) {
      state.SkipWithError("open failed");
      break;
    }
    for (const auto& path : paths) p->AddExistingFile(path);
    state.PauseTiming();
    p->Close();
    p.Reset();
    state.ResumeTiming();
  }
  env.Close();
}
BENCHMARK(BM_AddExistingFiles)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Heap bytes a loaded project holds per file item (the item, its path, the path
// index and the live-item registry entry), measured after the load.
void BM_MemoryPerItem(benchmark::State& state) {
  kx::host::Environment env;
  fs::path file = MakeProjectFile(static_cast<int>(state.range(0)));
  double per_item = 0;
  for (auto _ : state) {
    malloc_trim(0);
    std::size_t before = mallinfo2().uordblks;
    auto p = OpenProject(env, file);
    std::size_t after = mallinfo2().uordblks;
    per_item = static_cast<double>(after - before) / static_cast<double>(state.range(0));
    p->Close();
  }
  state.counters["bytes_per_item"] = per_item;
  env.Close();
}
BENCHMARK(BM_MemoryPerItem)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // A private installation root: the XML components are registered there.
  char home[] = "/tmp/kxbench-XXXXXX";
  if (!mkdtemp(home)) return 1;
  setenv("KESTRIX_HOME", home, 1);
  g_dir = fs::path(home) / "projects";
  fs::create_directories(g_dir);
  void* lib = dlopen(KX_BUILD_DIR "/lib/libkxxml.so", RTLD_NOW);
  auto reg = lib ? reinterpret_cast<HRESULT (*)()>(dlsym(lib, "DllRegisterServer")) : nullptr;
  if (!reg || reg() != S_OK) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(home, ec);
  return 0;
}
