/*
 * Declares the path by which a running program becomes visible to the debugger. The machine object
 * gives out a port; querying that port for its default-port interface gives access to
 * GetPortNotify; and the notify object accepts program nodes when they start and drops them when
 * they end.
 */
#pragma once
// The machine debug manager, its default port, and the port's notification
// interface through which a process publishes the program nodes it runs.
#include "platform/ad7/contract.h"

// Class of the machine debug manager.
inline constexpr CLSID CLSID_MachineDebugManager =
    kx::com::Guid("{73B25FFD-F501-437B-8B11-7F0DE383964F}");

struct IDebugMachine2 : IUnknown {
  KX_INTERFACE_ID("17BF8FA3-4C5A-49A3-B2F8-5942E1EA287E", IUnknown);
  virtual HRESULT GetInfo(MACHINE_INFO_FIELDS fields, MACHINE_INFO* info) = 0;
  virtual HRESULT GetName(BSTR* name) = 0;
  // GUID_NULL names the default port.
  virtual HRESULT GetPort(REFGUID port, IDebugPort2** result) = 0;
  virtual HRESULT EnumPorts(IEnumDebugPorts2** ports) = 0;
  virtual HRESULT CanTerminateProcess(IDebugProcess2* process) = 0;
  virtual HRESULT TerminateProcess(IDebugProcess2* process) = 0;
};

struct IDebugPort2 : IUnknown {
  KX_INTERFACE_ID("B0C6EEA3-567A-460D-BD39-E6C373710F4B", IUnknown);
  virtual HRESULT GetPortName(BSTR* name) = 0;
  virtual HRESULT GetPortId(GUID* port) = 0;
  virtual HRESULT GetPortRequest(IDebugPortRequest2** request) = 0;
  virtual HRESULT GetPortSupplier(IDebugPortSupplier2** supplier) = 0;
  // The identifier is a tagged record passed by value, so ProcessIdType must be set as well as the
  // union member it selects.
  virtual HRESULT GetProcess(AD_PROCESS_ID process, IDebugProcess2** result) = 0;
  virtual HRESULT EnumProcesses(IEnumDebugProcesses2** processes) = 0;
};

// The base's six members come after IUnknown's three, which puts GetPortNotify in slot 9 counting
// from zero.
struct IDebugDefaultPort2 : IDebugPort2 {
  KX_INTERFACE_ID("EEEBB1BC-13E0-4609-9128-FF95EF7C3554", IDebugPort2);
  virtual HRESULT GetPortNotify(IDebugPortNotify2** notify) = 0;
  virtual HRESULT GetServer(IDebugCoreServer2** server) = 0;
  // The answer is the HRESULT itself: S_OK for local, S_FALSE for not. Both pass SUCCEEDED, so a
  // caller has to compare with S_OK.
  virtual HRESULT QueryIsLocal() = 0;
};

struct IDebugPortNotify2 : IUnknown {
  KX_INTERFACE_ID("FB8D2032-2858-414C-83D9-F732664E0C7A", IUnknown);
  // Removal is also keyed by a node pointer, so a publisher keeps the node it added until it has
  // removed it.
  virtual HRESULT AddProgramNode(IDebugProgramNode2* node) = 0;
  virtual HRESULT RemoveProgramNode(IDebugProgramNode2* node) = 0;
};
