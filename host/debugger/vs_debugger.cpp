/*
 * Turns each launch target into a started debug host and hands it to the one session taker kept
 * for the process. A front end must have called SetSessionTaker beforehand, or a launch with
 * targets fails. takerMutex guards the taker, which both sides share.
 */
#include "host/debugger/vs_debugger.h"

#include <mutex>

#include "common/text.h"
#include "host/shell/service_registry.h"

namespace kx::debugger {
namespace {

std::mutex takerMutex;
SessionTaker& Taker() {
  static SessionTaker taker;
  return taker;
}

std::string Text(BSTR b) { return b ? WideToAnsi(com::OleStrView(b)) : std::string(); }

// "NAME=value" pieces, each ended by a zero character.
std::vector<std::string> EnvironmentEntries(BSTR block) {
  std::vector<std::string> out;
  if (!block) return out;
  // The length comes from the BSTR because zeros also stand between the entries: "A=1", zero,
  // "B=2", zero gives two entries.
  std::u16string_view all(block, SysStringLen(block));
  while (!all.empty()) {
    const auto end = all.find(u'\0');
    std::u16string_view entry = all.substr(0, end);
    if (!entry.empty()) out.push_back(WideToAnsi(entry));
    if (end == std::u16string_view::npos) break;
    all.remove_prefix(end + 1);
  }
  return out;
}

const host::ServiceRegistration registration{
    SID_SVsShellDebugger, [](host::Environment&) -> com::ComPtr<IUnknown> { return com::Make<VsDebugger>(); }};

}  // namespace

SessionTaker SetSessionTaker(SessionTaker taker) {
  std::lock_guard lock(takerMutex);
  std::swap(Taker(), taker);
  return taker;
}

HRESULT VsDebugger::LaunchDebugTargets(ULONG cTargets, VsDebugTargetInfo* targets) {
  if (cTargets == 0) return S_OK;
  if (!targets) return E_POINTER;
  SessionTaker taker;
  {
    std::lock_guard lock(takerMutex);
    // The copy is called outside the lock, so a taker may itself call SetSessionTaker without a
    // deadlock.
    taker = Taker();
  }
  if (!taker) return E_FAIL;
  for (ULONG i = 0; i < cTargets; ++i) {
    const VsDebugTargetInfo& t = targets[i];
    const std::string exe = Text(t.exe);
    if (exe.empty()) return E_FAIL;
    try {
      // Targets start in order; if one fails, the hosts before it have already been handed over.
      taker(StartDebugHost(exe, Text(t.arguments), Text(t.currentDirectory), EnvironmentEntries(t.environment)),
            t.launchFlags);
    } catch (const std::exception&) {
      return E_FAIL;
    }
  }
  return S_OK;
}

}  // namespace kx::debugger
