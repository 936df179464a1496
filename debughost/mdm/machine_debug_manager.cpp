/*
 * Serves a machine object with one default port on which program nodes are published. GetPort
 * hands out that process-wide port; adding or removing a node there changes the port's list and
 * then tells the current sink. g_mutex guards the sink and the port's creation, the port's own
 * mutex guards the node list, and sink callbacks run with neither held.
 */
#include "debughost/mdm/machine_debug_manager.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "debughost/module/class_factory.h"
#include "platform/com/activation.h"

namespace debughost::mdm {
namespace {

using kx::com::ComPtr;

std::mutex g_mutex;
ProgramNodeSink g_sink;

// Returns a copy so that the callback runs after g_mutex is released; a sink that calls GetPort or
// SetProgramNodeSink would otherwise deadlock.
ProgramNodeSink CurrentSink() {
  std::lock_guard lock(g_mutex);
  return g_sink;
}

// The machine's one port, shared by every machine object of the process. It keeps a
// reference on each published node until the node is removed.
class CDefaultPort : public kx::com::Object<IDebugDefaultPort2, IDebugPortNotify2> {
 public:
  HRESULT AddProgramNode(IDebugProgramNode2* node) override {
    if (!node) return E_INVALIDARG;
    {
      std::lock_guard lock(mutex_);
      // Duplicates are not filtered: a node added twice is held twice and needs two removals.
      nodes_.emplace_back(node);
    }
    if (auto sink = CurrentSink(); sink.added) sink.added(node);
    return S_OK;
  }
  HRESULT RemoveProgramNode(IDebugProgramNode2* node) override {
    // Holds the node past the erase, so it is still alive for the removed callback even if the
    // list had the last reference.
    ComPtr<IDebugProgramNode2> keep;
    {
      std::lock_guard lock(mutex_);
      auto it = std::find_if(nodes_.begin(), nodes_.end(),
                             [&](const ComPtr<IDebugProgramNode2>& n) { return n.Get() == node; });
      // A node that is not listed is refused before the sink hears of it. Null ends here too, as
      // AddProgramNode never stores it.
      if (it == nodes_.end()) return E_INVALIDARG;
      keep = *it;
      nodes_.erase(it);
    }
    if (auto sink = CurrentSink(); sink.removed) sink.removed(node);
    return S_OK;
  }

  HRESULT GetPortName(BSTR* name) override {
    if (!name) return E_POINTER;
    *name = SysAllocString(u"Default Port");
    return S_OK;
  }
  HRESULT GetPortId(GUID* port) override {
    if (!port) return E_POINTER;
    *port = GUID_NULL;
    return S_OK;
  }
  HRESULT GetPortRequest(IDebugPortRequest2**) override { return E_NOTIMPL; }
  HRESULT GetPortSupplier(IDebugPortSupplier2**) override { return E_NOTIMPL; }
  HRESULT GetProcess(AD_PROCESS_ID, IDebugProcess2**) override { return E_NOTIMPL; }
  HRESULT EnumProcesses(IEnumDebugProcesses2**) override { return E_NOTIMPL; }
  HRESULT GetPortNotify(IDebugPortNotify2** notify) override {
    if (!notify) return E_POINTER;
    *notify = this;
    AddRef();
    return S_OK;
  }
  HRESULT GetServer(IDebugCoreServer2**) override { return E_NOTIMPL; }
  HRESULT QueryIsLocal() override { return S_OK; }

 private:
  std::mutex mutex_;
  std::vector<ComPtr<IDebugProgramNode2>> nodes_;
};

ComPtr<CDefaultPort>& DefaultPort() {
  static ComPtr<CDefaultPort> port = kx::com::Make<CDefaultPort>();
  return port;
}

}  // namespace

void SetProgramNodeSink(ProgramNodeSink sink) {
  std::lock_guard lock(g_mutex);
  g_sink = std::move(sink);
}

HRESULT CMachineDebugManager::GetPort(REFGUID port, IDebugPort2** result) {
  if (!result) return E_POINTER;
  *result = nullptr;
  if (port != GUID_NULL) return E_FAIL;
  std::lock_guard lock(g_mutex);
  IDebugDefaultPort2* p = DefaultPort().Get();
  // This reference is the caller's to release; the static ComPtr keeps its own, so the port
  // outlives its callers.
  p->AddRef();
  *result = p;
  return S_OK;
}

HRESULT CMachineDebugManager::GetName(BSTR* name) {
  if (!name) return E_POINTER;
  *name = SysAllocString(u"localhost");
  return S_OK;
}

HRESULT RegisterMachineDebugManager(DWORD* cookie) {
  auto factory = kx::com::Make<CClassFactory<CMachineDebugManager>>();
  return CoRegisterClassObject(CLSID_MachineDebugManager, factory->GetUnknown(),
                               CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE,
                               cookie);
}

HRESULT RevokeMachineDebugManager(DWORD cookie) { return CoRevokeClassObject(cookie); }

}  // namespace debughost::mdm
