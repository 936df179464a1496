#pragma once
// Adapters that answer E_NOTIMPL for every member of a debugger contract, so that an
// object derives through one and overrides only what it implements:
//
//   class CThing : public kx::com::Object<kx::ad7::ProgramNotImplemented<IDebugProgram2>> {
//     HRESULT GetProgramId(GUID* id) override;
//   };
//
// An adapter adds no virtuals and no data, so the vtable is the interface's own, slot
// for slot. It names its interface as kx_entry_interface, so Object<...> answers the
// interface's IID and its base chain exactly as for the bare interface.
#include <type_traits>

#include "platform/ad7/program.h"

namespace kx::ad7 {

template <class I = IDebugProgram2>
struct ProgramNotImplemented : I {
  using kx_entry_interface = I;

  HRESULT EnumThreads(IEnumDebugThreads2**) override { return E_NOTIMPL; }
  HRESULT GetName(BSTR*) override { return E_NOTIMPL; }
  HRESULT GetProcess(IDebugProcess2**) override { return E_NOTIMPL; }
  HRESULT Terminate() override { return E_NOTIMPL; }
  HRESULT Attach(IDebugEventCallback2*) override { return E_NOTIMPL; }
  HRESULT CanDetach() override { return E_NOTIMPL; }
  HRESULT Detach() override { return E_NOTIMPL; }
  HRESULT GetProgramId(GUID*) override { return E_NOTIMPL; }
  HRESULT GetDebugProperty(IDebugProperty2**) override { return E_NOTIMPL; }
  HRESULT Execute() override { return E_NOTIMPL; }
  HRESULT Continue(IDebugThread2*) override { return E_NOTIMPL; }
  HRESULT Step(IDebugThread2*, STEPKIND, STEPUNIT) override { return E_NOTIMPL; }
  HRESULT CauseBreak() override { return E_NOTIMPL; }
  HRESULT GetEngineInfo(BSTR*, GUID*) override { return E_NOTIMPL; }
  HRESULT EnumCodeContexts(IDebugDocumentPosition2*, IEnumDebugCodeContexts2**) override {
    return E_NOTIMPL;
  }
  HRESULT GetMemoryBytes(IDebugMemoryBytes2**) override { return E_NOTIMPL; }
  HRESULT GetDisassemblyStream(DWORD, IDebugCodeContext2*, IDebugDisassemblyStream2**) override {
    return E_NOTIMPL;
  }
  HRESULT EnumModules(IEnumDebugModules2**) override { return E_NOTIMPL; }
  HRESULT GetENCUpdate(IDebugENCUpdate**) override { return E_NOTIMPL; }
  HRESULT EnumCodePaths(LPCOLESTR, IDebugCodeContext2*, IDebugStackFrame2*, BOOL,
                        IEnumCodePaths2**, IDebugCodeContext2**) override {
    return E_NOTIMPL;
  }
  HRESULT WriteDump(DWORD, LPCOLESTR) override { return E_NOTIMPL; }
};

// Every slot past IUnknown's answered, and nothing added to the interface's layout.
namespace detail {
template <class Adapter>
struct WithUnknown : Adapter {
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
};
}  // namespace detail
static_assert(!std::is_abstract_v<detail::WithUnknown<ProgramNotImplemented<>>>);
static_assert(sizeof(ProgramNotImplemented<>) == sizeof(IDebugProgram2));

}  // namespace kx::ad7
