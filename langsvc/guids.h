#pragma once
// The language's identifiers.
#include "platform/com/guid.h"

namespace kx::langsvc {

// The package's class, the language service's SID, the language in the
// editor's preferences and the command group of the language's own commands.
inline constexpr GUID kLanguageGuid = ::kx::com::Guid("ACC710C8-AB81-4757-9F20-F006F96004D7");
inline constexpr GUID kOptionsPageGuid = ::kx::com::Guid("41F0592C-D1CD-4103-976E-F395FA9BCD30");

// Commands of the language command group posted to open views.
inline constexpr DWORD kCmdRefreshOutlining = 258;
inline constexpr DWORD kCmdRefreshTasks = 259;

}  // namespace kx::langsvc
