// Registry costs on a file the size of a full registration (500 classes):
// the repeated lookup that activation makes, a first read, and one write.
#include <stdlib.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "platform/win/registry.h"

namespace reg = win::registry;
using win::Hive;

namespace {

std::string ClsidPath(int i) {
  char buf[80];
  std::snprintf(buf, sizeof buf, "CLSID\\{%08X-0000-0000-0000-000000000000}\\InprocServer32", i);
  return buf;
}

void Fill() {
  static bool done = false;
  if (done) return;
  done = true;
  std::string tmpl = (std::filesystem::temp_directory_path() / "kxbench-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) abort();
  setenv("KESTRIX_HOME", tmpl.c_str(), 1);
  reg::Edit([](reg::Transaction& t) {
    for (int i = 0; i < 500; ++i) {
      t.SetValue(Hive::ClassesRoot, ClsidPath(i), "", "/opt/kestrix/lib/libkx" + std::to_string(i) + ".so");
      t.SetValue(Hive::ClassesRoot, ClsidPath(i), "ThreadingModel", std::string("Apartment"));
    }
  });
  sleep(1);  // let the file age past the timestamp granularity, as an installed registry has
}

void BM_ActivationLookup(benchmark::State& state) {
  Fill();
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(reg::GetString(Hive::ClassesRoot, ClsidPath(i++ % 500)));
  }
}
BENCHMARK(BM_ActivationLookup);

void BM_ReadAfterOtherWriter(benchmark::State& state) {
  Fill();
  auto file = win::RegistryFile();
  for (auto _ : state) {
    state.PauseTiming();
    // A new inode, as after another process's write: the file is read and parsed again.
    std::filesystem::copy_file(file, file.string() + ".copy", std::filesystem::copy_options::overwrite_existing);
    std::filesystem::rename(file.string() + ".copy", file);
    state.ResumeTiming();
    benchmark::DoNotOptimize(reg::GetString(Hive::ClassesRoot, ClsidPath(7)));
  }
}
BENCHMARK(BM_ReadAfterOtherWriter)->Unit(benchmark::kMicrosecond);

void BM_SetValue(benchmark::State& state) {
  Fill();
  std::uint32_t n = 0;
  for (auto _ : state) reg::SetValue(Hive::CurrentUser, "Software\\Bench", "Counter", n++);
}
BENCHMARK(BM_SetValue)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
