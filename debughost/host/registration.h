#pragma once
// The host's registry entries: its AppID, the Engine and Program classes, the type
// library, and the engine metrics under AD7Metrics.
#include <string>
#include <string_view>

#include "platform/com/types.h"

namespace debughost {

// The registry scripts the host carries (resources 100, 101 and 102 of the
// original), and the type library's keys.
std::string_view AppIdScript();
std::string_view EngineClassScript();
std::string_view ProgramClassScript();
std::string_view TypeLibraryScript();

// /RegServer: the AppID script, the engine metrics (failures ignored), the class
// scripts and the type library. Returns the registration result.
HRESULT RegisterHost(const std::string& modulePath);
// /UnregServer: the reverse; metrics are removed with the care of RemoveEngineMetrics.
HRESULT UnregisterHost(const std::string& modulePath);

// Name and CLSID under HKLM\Software\Microsoft\AD7Metrics\Engine\{engine GUID}.
bool WriteEngineMetrics();
// Removes the two values from HKCU and HKLM, then the engine GUID key, "Engine" and
// "AD7Metrics", each only when nothing (no subkey, no value) is left in it.
bool RemoveEngineMetrics();

// The path of the running executable.
std::string ModulePath();

}  // namespace debughost
