#pragma once
// What the whole host process shares: its fixed identities and texts, the two thread
// messages of run control, the count of live host objects and the shutdown event.
#include <atomic>
#include <cstdint>

#include "platform/com/guid.h"
#include "platform/win/event.h"

namespace debughost {

inline constexpr CLSID CLSID_Engine = kx::com::Guid("361FE217-AEA6-446D-BFDE-0D731E628DF8");
inline constexpr CLSID CLSID_Program = kx::com::Guid("CD961655-3EF3-4638-970E-5875D1CE2A0E");
inline constexpr GUID LIBID_PythonDebugger = kx::com::Guid("310085E5-1D27-411D-84C7-66F3B77F1676");
inline constexpr GUID APPID_DebugHost = kx::com::Guid("C087113F-EDE3-4D0E-B4F4-9AD3A5FC9F59");
// The engine GUID of the metrics is the engine class.
inline constexpr GUID kEngineGuid = CLSID_Engine;

inline constexpr char16_t kHostName[] = u"Python Debugger";
inline constexpr char16_t kEngineName[] = u"Kestrix DE";
inline constexpr char16_t kLanguageName[] = u"Kestrix";

// Thread messages posted to the engine thread.
inline constexpr std::uint32_t ContinueMessage = 1177;  // ends a synchronous event's wait
inline constexpr std::uint32_t ResumeMessage = 1178;    // lParam: the program to resume

// The shutdown event of the running host; none in a process that only uses the
// engine objects (tests), where shutdown requests are simply dropped.
void SetShutdownEvent(win::Event event);
void SignalShutdown();

// One lock per live host object, taken at construction and given back at
// destruction. Giving one back so that exactly one is left signals shutdown: the
// debugger has let go of everything.
class HostObjectLock {
 public:
  HostObjectLock() noexcept;
  ~HostObjectLock();
  HostObjectLock(const HostObjectLock&) = delete;
  HostObjectLock& operator=(const HostObjectLock&) = delete;

  static long Count() noexcept;
};

}  // namespace debughost
