/*
 * Opens the trace file on first use and appends timed lines to it; a failed open leaves tracing
 * off for the whole run.
 */
#include "debughost/session/call_trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace debughost {
namespace {

using Clock = std::chrono::steady_clock;

struct TraceFile {
  int fd = -1;
  Clock::time_point start = Clock::now();
  std::mutex mutex;
  TraceFile() {
    const char* path = std::getenv("KX_DEBUGHOST_TRACE");
    if (path && *path) fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  }
};

TraceFile& File() {
  static TraceFile file;
  return file;
}

long long Micros(Clock::duration d) {
  return std::chrono::duration_cast<std::chrono::microseconds>(d).count();
}

}  // namespace

bool TraceEnabled() { return File().fd >= 0; }

void TraceLine(std::string_view kind, std::string_view name, Clock::duration took) {
  TraceFile& f = File();
  if (f.fd < 0) return;
  const Clock::time_point end = Clock::now();
  // The line shows when the work began, reckoned back from now: ending at 500 after taking 120
  // gives 380. TraceScope calls TraceEnabled before reading its own clock, so f.start is never
  // later.
  std::string line = std::to_string(Micros(end - took - f.start));
  line += ' ';
  line += kind;
  line += ' ';
  line += name;
  line += ' ';
  line += std::to_string(Micros(took));
  line += '\n';
  std::lock_guard lock(f.mutex);
  // One write per line: O_APPEND keeps lines whole.
  ssize_t n = ::write(f.fd, line.data(), line.size());
  (void)n;
}

}  // namespace debughost
