#pragma once
// Stand-in for the machine debug manager and its default port. On the original
// platform these belong to the debugger and are reached across processes; here the
// class lives in the host process, and the program nodes published on its default
// port go to a sink: a debugger in this process (tests) or, later, the bridge to a
// debugger in another process.
#include <functional>

#include "platform/ad7/ad7.h"
#include "platform/com/object.h"

namespace debughost::mdm {

struct ProgramNodeSink {
  std::function<void(IDebugProgramNode2*)> added;
  std::function<void(IDebugProgramNode2*)> removed;
};
// Replaces the sink; with none, nodes are only kept until removed.
void SetProgramNodeSink(ProgramNodeSink sink);

// Registers the class object under CLSID_MachineDebugManager for this process.
HRESULT RegisterMachineDebugManager(DWORD* cookie);
HRESULT RevokeMachineDebugManager(DWORD cookie);

class CMachineDebugManager : public kx::com::Object<IDebugMachine2> {
 public:
  // GUID_NULL names the default port; no other port exists.
  HRESULT GetPort(REFGUID port, IDebugPort2** result) override;
  HRESULT GetName(BSTR* name) override;
  HRESULT GetInfo(MACHINE_INFO_FIELDS, MACHINE_INFO*) override { return E_NOTIMPL; }
  HRESULT EnumPorts(IEnumDebugPorts2**) override { return E_NOTIMPL; }
  HRESULT CanTerminateProcess(IDebugProcess2*) override { return E_NOTIMPL; }
  HRESULT TerminateProcess(IDebugProcess2*) override { return E_NOTIMPL; }
};

}  // namespace debughost::mdm
