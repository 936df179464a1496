/*
 * Keeps a mutex-guarded list of registered projects, each with the four strings given at
 * registration. Registering and unregistering first reduce the project pointer to its COM
 * identity, so either call may come through a different interface of the same object.
 * SccRegistrations reads the list as a copy taken under the same mutex.
 */
#include "host/shell/scc_manager.h"

#include <mutex>

#include "host/shell/service_registry.h"
#include "platform/com/bstr.h"
#include "platform/com/object.h"

namespace kx::host {

class CSccManager : public com::Object<IVsSccManager2> {
 public:
  HRESULT RegisterSccProject(IUnknown* project, LPCOLESTR name, LPCOLESTR aux, LPCOLESTR local,
                             LPCOLESTR provider) override {
    if (!project) return E_INVALIDARG;
    // Resolved before the lock is taken, so the project's QueryInterface never runs with the mutex
    // held.
    IUnknown* id = Identity(project);
    std::lock_guard lock(mutex_);
    // A repeated registration succeeds but keeps the strings of the first one.
    for (auto& r : list_)
      if (r.project == id) return S_OK;
    list_.push_back({id, std::u16string(com::OleStrView(name)), std::u16string(com::OleStrView(aux)),
                     std::u16string(com::OleStrView(local)), std::u16string(com::OleStrView(provider))});
    return S_OK;
  }
  HRESULT UnregisterSccProject(IUnknown* project) override {
    if (!project) return E_INVALIDARG;
    IUnknown* id = Identity(project);
    std::lock_guard lock(mutex_);
    for (auto it = list_.begin(); it != list_.end(); ++it)
      if (it->project == id) {
        list_.erase(it);
        return S_OK;
      }
    return S_FALSE;
  }
  HRESULT GetSccGlyph(int count, LPCOLESTR[], DWORD glyphs[], DWORD status[]) override {
    if (count < 0) return E_INVALIDARG;
    for (int i = 0; i < count; ++i) {
      // Either output array may be null; the ones given are filled with zeros.
      if (glyphs) glyphs[i] = 0;
      if (status) status[i] = 0;
    }
    return S_OK;
  }
  std::vector<SccRegistration> Snapshot() {
    std::lock_guard lock(mutex_);
    return list_;
  }

 private:
  // COM requires QueryInterface for IID_IUnknown to give the same pointer on every interface of an
  // object, which makes the result comparable. The reference is released at once, so the pointer
  // serves for comparison and does not keep the project alive.
  static IUnknown* Identity(IUnknown* p) {
    IUnknown* id = nullptr;
    if (FAILED(p->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&id))) || !id) return p;
    id->Release();
    return id;
  }
  std::mutex mutex_;
  std::vector<SccRegistration> list_;
};

com::ComPtr<IVsSccManager2> MakeSccManager() { return com::Make<CSccManager>(); }

namespace {
const ServiceRegistration registration{SID_SVsSccManager, [](Environment&) -> com::ComPtr<IUnknown> {
                                         return com::ComPtr<IUnknown>(MakeSccManager());
                                       }};
}  // namespace

// The cast is unchecked, so the manager has to be one that MakeSccManager created; null gives an
// empty list.
std::vector<SccRegistration> SccRegistrations(IVsSccManager2* manager) {
  return manager ? static_cast<CSccManager*>(manager)->Snapshot() : std::vector<SccRegistration>{};
}

}  // namespace kx::host
