#pragma once
// The environment's debugger service: the one call a project makes to have a debug
// target started, and the record that describes the target.
#include <cstddef>

#include "platform/com/bstr.h"
#include "platform/com/unknown.h"

// Launch flags a configuration's DebugLaunch receives.
inline constexpr DWORD DBGLAUNCH_NoDebug = 4;

// Launch operations of the record's `launchOperation` field.
inline constexpr DWORD DLO_CreateProcess = 1;

// One debug target. The fields keep their order; on a 32-bit platform the record is
// 100 bytes with the executable at 32, the arguments at 36, the current directory
// at 40 and the launch flags at 72. On a 64-bit platform each pointer-sized field
// takes 8 bytes, so the offsets follow from the field sizes (checked below).
struct VsDebugTargetInfo {
  DWORD cbSize;                // the record's size
  DWORD reserved0;
  DWORD launchOperation;       // DLO_CreateProcess
  BSTR remoteMachine;          // null: this machine
  BSTR registeredName;
  DWORD reserved1[3];
  BSTR exe;                    // the program to start
  BSTR arguments;              // its argument string, after the quoted program path
  BSTR currentDirectory;
  // Extra environment entries for the program: "NAME=value" pieces, each ended by a
  // zero character; null when none. Our debugger adds them to its own environment.
  BSTR environment;
  DWORD reserved2[6];
  DWORD launchFlags;           // as DebugLaunch received them
  DWORD reserved3[5];
  DWORD sendToOutputWindow;    // 1
};

static_assert(sizeof(void*) != 4 || sizeof(VsDebugTargetInfo) == 100);
static_assert(sizeof(void*) != 4 || offsetof(VsDebugTargetInfo, exe) == 32);
static_assert(sizeof(void*) != 4 || offsetof(VsDebugTargetInfo, arguments) == 36);
static_assert(sizeof(void*) != 4 || offsetof(VsDebugTargetInfo, currentDirectory) == 40);
static_assert(sizeof(void*) != 4 || offsetof(VsDebugTargetInfo, launchFlags) == 72);
static_assert(sizeof(void*) != 4 || offsetof(VsDebugTargetInfo, sendToOutputWindow) == 96);

struct IVsDebugger : IUnknown {
  KX_INTERFACE_ID("7C2A1B6E-3D4F-4A58-9B0C-1E2D3F4A5B61", IUnknown);
  // Starts each target; fails when a target cannot be started.
  virtual HRESULT LaunchDebugTargets(ULONG cTargets, VsDebugTargetInfo* rgDebugTargetInfo) = 0;
};

inline constexpr GUID SID_SVsShellDebugger = IVsDebugger::iid;
