// A program that prints 100 MiB, read straight from its pipe and shown through
// the Run window (reader thread, edit control with its bounded scrollback, and
// the terminal front end writing to /dev/null). Goal: at least half the direct rate.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include <benchmark/benchmark.h>

#include "apps/kestrix/run_window_terminal.h"
#include "host/shell/environment.h"
#include "platform/win/process.h"
#include "project/windows/run_window.h"

namespace {

constexpr std::int64_t kBytes = std::int64_t(100) << 20;  // both programs print this much
// Arg 0: 100-byte lines, as a chatty program prints; arg 1: 64 KiB blocks, a program
// limited by nothing but the pipe.
constexpr const char* kPrograms[] = {
    "import sys\nline = 'x' * 99 + '\\n'\nw = sys.stdout.write\nfor _ in range(1048576): w(line)\n",
    "import sys\nblock = b'x' * 65535 + b'\\n'\nw = sys.stdout.buffer.write\nfor _ in range(1600): w(block)\n",
};

win::Process Start(int program) {
  win::ProcessOptions o;
  o.argv = {"python3", "-c", kPrograms[program]};
  o.std_in = win::Stdio::Pipe;
  o.std_out = win::Stdio::Pipe;
  o.std_err = win::Stdio::Null;
  return win::Process::Start(o);
}

void BM_DirectPipe(benchmark::State& state) {
  std::vector<char> buf(64 * 1024);
  for (auto _ : state) {
    auto p = Start(static_cast<int>(state.range(0)));
    auto out = p.TakeStdout();
    while (::read(out.get(), buf.data(), buf.size()) > 0) {
    }
    p.Wait();
  }
  state.SetBytesProcessed(state.iterations() * kBytes);
}

void BM_RunWindow(benchmark::State& state) {
  // A private registry: the environment's services read and write it.
  auto home = std::filesystem::temp_directory_path() / ("kx-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(home);
  ::setenv("KESTRIX_HOME", home.c_str(), 1);
  {
    kx::host::Environment env;
    kx::project::RunWindow window(env.site());
    int null_out = ::open("/dev/null", O_WRONLY);
    int null_in = ::open("/dev/null", O_RDONLY);
    for (auto _ : state) {
      auto p = Start(static_cast<int>(state.range(0)));
      auto out = p.TakeStdout();
      auto in = p.TakeStdin();
      window.AttachProcess(p, std::move(out), std::move(in));
      kx::com::ComPtr<kx::project::RunPane> pane;
      window.GetRunPane(pane.Put());
      {
        kestrix::RunWindowTerminal terminal(pane->edit_window(), null_in, null_out);
        pane->WaitForReader();
      }
      p.Wait();
    }
    ::close(null_out);
    ::close(null_in);
  }
  std::filesystem::remove_all(home);
  state.SetBytesProcessed(state.iterations() * kBytes);
}

BENCHMARK(BM_DirectPipe)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RunWindow)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
