#pragma once
// IVsShell: the environment itself (packages, UI libraries, properties), and
// the registry root under which the environment keeps its registration.
#include <cstdlib>
#include <string>

#include "platform/com/unknown.h"
#include "platform/com/variant.h"
#include "platform/vsip/package.h"
#include "platform/win/resources.h"

enum VSSPROPID : int {
  VSSPROPID_InstallDirectory = -9007,  // VT_BSTR
  VSSPROPID_VirtualRegistryRoot = -9008,  // VT_BSTR
  VSSPROPID_Zombie = -9014,  // VT_BOOL: true while the environment is closing
};

struct IVsShell : IUnknown {
  KX_INTERFACE_ID("FD9DC8E3-2FFC-446D-8C50-99CA4A3D2D1C", IUnknown);
  virtual HRESULT GetProperty(int propid, VARIANT* pvar) = 0;
  virtual HRESULT SetProperty(int propid, VARIANT var) = 0;
  virtual HRESULT IsPackageLoaded(REFGUID guidPackage, IVsPackage** ppPackage) = 0;
  virtual HRESULT LoadPackage(REFGUID guidPackage, IVsPackage** ppPackage) = 0;
  // The package's UI resource library, as registered under its SatelliteDll key.
  virtual HRESULT LoadUILibrary(REFGUID guidPackage, DWORD dwExFlags, HINSTANCE* phinstOut) = 0;
};

inline constexpr GUID SID_SVsShell = IVsShell::iid;

namespace kx::vsip {

// "Software\Microsoft\VisualStudio\7.1" plus the value of EnvSdk_RootSuffix when set.
inline std::string EnvironmentRegistryRoot() {
  std::string root = "Software\\Microsoft\\VisualStudio\\7.1";
  if (const char* suffix = std::getenv("EnvSdk_RootSuffix")) root += suffix;
  return root;
}

}  // namespace kx::vsip
