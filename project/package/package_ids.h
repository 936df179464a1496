/*
 * Holds the GUIDs and numbers by which the environment, the registration scripts and the package's
 * code refer to the same things. A value changed here takes effect for the environment only after
 * registering again, because it looks up what the scripts wrote.
 */
#pragma once
// The project package's identities, commands and UI library numbers.
#include "platform/com/guid.h"

namespace kx::project {

inline constexpr GUID CLSID_ProjectPackage = kx::com::Guid("CE18395E-7E02-442F-9653-321CEF560653");
// The command set shares the package's class id, so Exec and QueryStatus compare the command group
// with that.
inline constexpr GUID guidPythonPackageCmdSet = CLSID_ProjectPackage;
inline constexpr GUID GUID_PythonProjectType = kx::com::Guid("6021F4C0-62D6-4BDA-8A89-4D7F5EB4B402");
inline constexpr GUID CLSID_LaunchPPG = kx::com::Guid("832DA5B4-BF91-4B9B-89DA-5FD85DF3FB3B");
inline constexpr GUID CLSID_CustomPPG = kx::com::Guid("8ADC676C-6779-4C3A-AD7D-1790E392A445");
inline constexpr GUID GUID_ProjectsPage = kx::com::Guid("1E95C665-EBA8-480A-B07F-B789C199667A");
inline constexpr GUID OUTPUTPANEGUID = kx::com::Guid("B4D4246E-B3B6-4AFD-B357-828DA2F14462");
inline constexpr GUID GUID_RunToolWindow = kx::com::Guid("39AA16F5-6BC3-407A-9FCA-CA43F7E70512");
// The tool window script spells this GUID out as text, so the two must be changed together.
inline constexpr GUID GUID_InteractiveShellToolWindow = kx::com::Guid("B88738AB-0713-4DBB-A29F-053193CCEB81");
inline constexpr GUID SID_SFileIsDirtyMonitor = kx::com::Guid("9E3AE97E-DCC4-4FE0-BE32-A976B50478E4");
inline constexpr GUID SID_SInteractiveShell = kx::com::Guid("7A11C82C-7945-49B3-99D4-53581E85F067");

// Commands of the package's command set.
inline constexpr DWORD cmdidClearRunWindow = 4096;
inline constexpr DWORD cmdidPythonCookbook = 4097;
inline constexpr DWORD cmdidPythonResources = 4098;
inline constexpr DWORD cmdidShowInteractiveShell = 4099;

// Numbers in the UI library kxprojectui.
inline constexpr unsigned IDS_OFFICIALNAME = 31;
inline constexpr unsigned IDS_PRODUCTDETAILS = 32;
// RegistrationVariables repeats 31, 32 and 51 as text for the scripts; keep both places equal.
inline constexpr unsigned IDS_PROJECTS_PAGE = 51;
inline constexpr unsigned IDD_PROJECTS_PAGE = 10041;
inline constexpr unsigned IDB_RUN_WINDOW = 219;
inline constexpr unsigned IDB_SHELL_WINDOW = 223;

}  // namespace kx::project
