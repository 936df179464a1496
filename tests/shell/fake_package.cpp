// A package for the environment's tests: it records what the environment calls,
// proffers one service in SetSite and answers one command set.
#include <string>

#include "platform/com/classfactory.h"
#include "platform/vsip/command_target.h"
#include "platform/vsip/package.h"
#include "platform/vsip/status_bar.h"

namespace {

// The values are repeated in environment_test.cpp, which registers the library under them; a
// change here has to be made there too.
constexpr GUID kPackage = kx::com::Guid("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0");
constexpr GUID kService = kx::com::Guid("1A2B3C4D-5E6F-7081-92A3-B4C5D6E7F809");

// The log belongs to the library and not to one package object, so it keeps growing across objects
// for as long as the library stays loaded.
std::string& Log() {
  static std::string log;
  return log;
}

class FakePackage final : public kx::com::Object<IVsPackage, IServiceProvider, IOleCommandTarget> {
 public:
  HRESULT SetSite(IServiceProvider* psp) override {
    Log() += "SetSite;";
    site_ = psp;
    kx::com::ComPtr<IProfferService> proffer;
    // The package offers itself as the provider of kService and keeps the cookie for Close.
    // SetSite succeeds even where the site has no proffer service.
    if (SUCCEEDED(kx::vsip::QueryService(psp, SID_SProfferService, proffer.Put())))
      proffer->ProfferService(kService, this, &cookie_);
    return S_OK;
  }
  HRESULT QueryClose(BOOL* can) override {
    Log() += "QueryClose;";
    *can = TRUE;
    return S_OK;
  }
  HRESULT Close() override {
    Log() += "Close;";
    kx::com::ComPtr<IProfferService> proffer;
    // The offer is withdrawn while site_ is still set, because the site is the only way back to
    // the proffer service. Only then is the reference to it dropped.
    if (SUCCEEDED(kx::vsip::QueryService(site_.Get(), SID_SProfferService, proffer.Put())))
      proffer->RevokeService(cookie_);
    site_ = nullptr;
    return S_OK;
  }
  HRESULT GetAutomationObject(LPCOLESTR, IDispatch**) override { return E_NOTIMPL; }
  HRESULT CreateTool(REFGUID) override { return E_NOTIMPL; }
  HRESULT ResetDefaults(DWORD) override { return S_OK; }
  HRESULT GetPropertyPage(REFGUID, VSPROPSHEETPAGE*) override { return E_NOTIMPL; }

  HRESULT QueryService(REFGUID sid, REFIID riid, void** ppv) override {
    // A request for another service is turned down before anything is logged.
    if (sid != kService) return E_NOINTERFACE;
    // The service object is the environment's status bar wrapper: any object will do.
    Log() += "QueryService;";
    // The package answers with one of its own interfaces, so the reference handed out keeps the
    // package itself alive.
    return QueryInterface(riid, ppv);
  }

  HRESULT QueryStatus(const GUID*, ULONG n, OLECMD cmds[], OLECMDTEXT*) override {
    // Just the first command is marked, and with a count of zero the array is not touched.
    if (n) cmds[0].cmdf = OLECMDF_SUPPORTED | OLECMDF_ENABLED;
    return S_OK;
  }
  HRESULT Exec(const GUID*, DWORD id, DWORD, VARIANT*, VARIANT*) override {
    // The group is not examined; the id alone goes into the log, so command 4099 leaves Exec 4099;
    // there.
    Log() += "Exec " + std::to_string(id) + ";";
    return S_OK;
  }

 private:
  kx::com::ComPtr<IServiceProvider> site_;
  DWORD cookie_ = 0;
};

}  // namespace

KX_COM_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
  return kx::com::GetClassObject(rclsid, riid, ppv, {kx::com::ClassEntry::Of<FakePackage>(kPackage)});
}
KX_COM_EXPORT HRESULT DllCanUnloadNow() { return kx::com::ModuleLock::CanUnloadNow(); }
// The pointer is good only until the next entry is appended, so callers should copy the text.
KX_COM_EXPORT const char* FakePackageLog() { return Log().c_str(); }
