/*
 * Holds the process-wide lock count, which is atomic, and the shutdown event, which is used only
 * under its mutex.
 */
#include "debughost/module/host_module.h"

#include <mutex>

namespace debughost {
namespace {

std::atomic<long> g_locks{0};
std::mutex g_shutdown_mutex;
win::Event g_shutdown;

}  // namespace

void SetShutdownEvent(win::Event event) {
  std::lock_guard lock(g_shutdown_mutex);
  g_shutdown = std::move(event);
}

void SignalShutdown() {
  std::lock_guard lock(g_shutdown_mutex);
  if (g_shutdown) g_shutdown.Set();
}

HostObjectLock::HostObjectLock() noexcept { g_locks.fetch_add(1); }

HostObjectLock::~HostObjectLock() {
  // fetch_sub returns the old count, so 2 to 1 signals, while 1 to 0 does not.
  if (g_locks.fetch_sub(1) - 1 == 1) SignalShutdown();
}

long HostObjectLock::Count() noexcept { return g_locks.load(); }

}  // namespace debughost
