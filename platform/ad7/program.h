/*
 * Declares the objects that carry a debug session. A program node advertises a program and the
 * engine that can debug it; the engine's Attach then receives programs, their nodes and the
 * callback through which later events flow. From there the debugger steers execution through the
 * program (Continue, Step, CauseBreak) and inspects it through threads, whose EnumFrameInfo leads
 * to stack frames. Declaration order is the binary contract throughout.
 */
#pragma once
// The engine, the program node the engine publishes, the program and its thread.
#include "platform/ad7/contract.h"

struct IDebugEngine2 : IUnknown {
  KX_INTERFACE_ID("93209137-7515-437A-BAB5-63997A51DE3B", IUnknown);
  virtual HRESULT EnumPrograms(IEnumDebugPrograms2** programs) = 0;
  // programs and nodes are parallel arrays of count entries: nodes[i] belongs to programs[i]. An
  // engine that uses them or the callback after returning must take its own references.
  virtual HRESULT Attach(IDebugProgram2** programs, IDebugProgramNode2** nodes, DWORD count,
                         IDebugEventCallback2* callback, ATTACH_REASON reason) = 0;
  // Creating the pending breakpoint and binding it are separate steps; binding happens through
  // Bind on the object returned here.
  virtual HRESULT CreatePendingBreakpoint(IDebugBreakpointRequest2* request,
                                          IDebugPendingBreakpoint2** pending) = 0;
  virtual HRESULT SetException(EXCEPTION_INFO* exception) = 0;
  virtual HRESULT RemoveSetException(EXCEPTION_INFO* exception) = 0;
  virtual HRESULT RemoveAllSetExceptions(REFGUID type) = 0;
  virtual HRESULT GetEngineId(GUID* engine) = 0;
  virtual HRESULT DestroyProgram(IDebugProgram2* program) = 0;
  // Receives the event being acknowledged, which lets an engine match the reply to the
  // EVENT_SYNCHRONOUS event it sent before letting the program run on.
  virtual HRESULT ContinueFromSynchronousEvent(IDebugEvent2* event) = 0;
  virtual HRESULT SetLocale(WORD languageId) = 0;
  virtual HRESULT SetRegistryRoot(LPCOLESTR registryRoot) = 0;
  // value is passed by value, yet a string or interface inside it still belongs to the caller, so
  // an engine copies what it wants to keep.
  virtual HRESULT SetMetric(LPCOLESTR metric, VARIANT value) = 0;
  virtual HRESULT CauseBreak() = 0;
};

struct IDebugProgramNode2 : IUnknown {
  KX_INTERFACE_ID("7B47C606-AF78-4CFB-B52E-0372657B8462", IUnknown);
  virtual HRESULT GetProgramName(BSTR* name) = 0;
  virtual HRESULT GetHostName(GETHOSTNAME_TYPE type, BSTR* name) = 0;
  virtual HRESULT GetHostPid(AD_PROCESS_ID* pid) = 0;
  virtual HRESULT GetHostMachineName(BSTR* name) = 0;
  // program is the debugger's own program object, which knows the program id.
  virtual HRESULT Attach(IDebugProgram2* program, IDebugEventCallback2* callback,
                         DWORD reason) = 0;
  // The two outputs describe the engine rather than the program: a display name, allocated for the
  // caller to free, and the GUID by which the debugger picks the engine.
  virtual HRESULT GetEngineInfo(BSTR* engineName, GUID* engine) = 0;
  virtual HRESULT DetachDebugger() = 0;
};

// ProgramNotImplemented overrides these members one for one. A pure virtual added here leaves that
// adapter abstract and trips its static_assert, and one removed or given another signature breaks
// its override, so the two must change together.
struct IDebugProgram2 : IUnknown {
  KX_INTERFACE_ID("5F259ECC-C9A8-4A55-A686-80F98F62C7C2", IUnknown);
  virtual HRESULT EnumThreads(IEnumDebugThreads2** threads) = 0;
  virtual HRESULT GetName(BSTR* name) = 0;
  virtual HRESULT GetProcess(IDebugProcess2** process) = 0;
  virtual HRESULT Terminate() = 0;
  virtual HRESULT Attach(IDebugEventCallback2* callback) = 0;
  virtual HRESULT CanDetach() = 0;
  virtual HRESULT Detach() = 0;
  virtual HRESULT GetProgramId(GUID* programId) = 0;
  virtual HRESULT GetDebugProperty(IDebugProperty2** property) = 0;
  virtual HRESULT Execute() = 0;
  virtual HRESULT Continue(IDebugThread2* thread) = 0;
  // kind and unit are independent choices: STEP_OVER (1) with STEP_LINE (1) runs to the next line
  // in this frame, while STEP_INTO (0) with STEP_LINE may stop inside a callee.
  virtual HRESULT Step(IDebugThread2* thread, STEPKIND kind, STEPUNIT unit) = 0;
  virtual HRESULT CauseBreak() = 0;
  virtual HRESULT GetEngineInfo(BSTR* engineName, GUID* engine) = 0;
  virtual HRESULT EnumCodeContexts(IDebugDocumentPosition2* position,
                                   IEnumDebugCodeContexts2** contexts) = 0;
  virtual HRESULT GetMemoryBytes(IDebugMemoryBytes2** bytes) = 0;
  virtual HRESULT GetDisassemblyStream(DWORD scope, IDebugCodeContext2* context,
                                       IDebugDisassemblyStream2** stream) = 0;
  virtual HRESULT EnumModules(IEnumDebugModules2** modules) = 0;
  virtual HRESULT GetENCUpdate(IDebugENCUpdate** update) = 0;
  virtual HRESULT EnumCodePaths(LPCOLESTR hint, IDebugCodeContext2* start,
                                IDebugStackFrame2* frame, BOOL source, IEnumCodePaths2** paths,
                                IDebugCodeContext2** safety) = 0;
  virtual HRESULT WriteDump(DWORD type, LPCOLESTR file) = 0;
};

struct IDebugThread2 : IUnknown {
  KX_INTERFACE_ID("503C8A47-0E90-4E08-A736-4EDF692F5F48", IUnknown);
  // fields decides which members of the FRAMEINFO records are worth filling, so one call can fetch
  // a list of names without building the costlier parts. radix applies to numbers rendered as
  // text.
  virtual HRESULT EnumFrameInfo(FRAMEINFO_FLAGS fields, UINT radix,
                                IEnumDebugFrameInfo2** frames) = 0;
  virtual HRESULT GetName(BSTR* name) = 0;
  virtual HRESULT SetThreadName(LPCOLESTR name) = 0;
  virtual HRESULT GetProgram(IDebugProgram2** program) = 0;
  // A yes-or-no question answered by HRESULT, where S_FALSE means no yet still passes SUCCEEDED;
  // it is asked before SetNextStatement with the same two arguments.
  virtual HRESULT CanSetNextStatement(IDebugStackFrame2* frame, IDebugCodeContext2* context) = 0;
  virtual HRESULT SetNextStatement(IDebugStackFrame2* frame, IDebugCodeContext2* context) = 0;
  virtual HRESULT GetThreadId(DWORD* threadId) = 0;
  // The output is the suspend count after the call, so nested Suspend calls need as many Resume
  // calls before the thread runs.
  virtual HRESULT Suspend(DWORD* suspendCount) = 0;
  virtual HRESULT Resume(DWORD* suspendCount) = 0;
  virtual HRESULT GetThreadProperties(THREADPROPERTY_FIELDS fields,
                                      THREADPROPERTIES* properties) = 0;
  virtual HRESULT GetLogicalThread(IDebugStackFrame2* frame, IDebugLogicalThread2** thread) = 0;
};

struct IEnumDebugThreads2 : IUnknown {
  KX_INTERFACE_ID("5769FB62-434F-490E-BB2B-B5E32B532AAB", IUnknown);
  // For example, asking for 4 when 3 remain delivers 3 pointers, sets fetched to 3 and returns
  // S_FALSE; the remaining array entry must not be read.
  virtual HRESULT Next(ULONG count, IDebugThread2** threads, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumDebugThreads2** clone) = 0;
  virtual HRESULT GetCount(ULONG* count) = 0;
};
