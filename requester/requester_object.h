/*
 * Declares the COM object that offers one debug session through two interfaces: IRequester with
 * Automation types, and IRequesterEx with C++ structs and vectors. Both sets of methods share the
 * single calls_ member, so a call through either interface replaces the fault that LastError
 * reports.
 */
#pragma once
// CRequester: the COM class Requester. Each IRequester operation converts its
// arguments, makes one wire call and converts the answer. Every failure of the call
// is E_FAIL with no error information; the XML-RPC fault stays in the object.
#include "platform/com/dispatch.h"
#include "platform/com/object.h"
#include "requester/irequester.h"
#include "requester/irequester_ex.h"
#include "requester/requester_calls.h"

namespace kx::requester {

// Clients find the class by these strings, so changing one breaks lookups by name. The
// version-independent name is the first one without its ".1" and has to keep matching it.
inline constexpr char kProgId[] = "kxrequester.Requester.1";
inline constexpr char kVersionIndependentProgId[] = "kxrequester.Requester";

// IRequesterEx passes std::vector and bool, which COM cannot marshal by itself, so its callers
// must share this process and a compatible C++ library.
class CRequester : public kx::com::Object<kx::com::Dual<IRequester>, IRequesterEx> {
 public:
  CRequester() = default;

  HRESULT addBreakpoint(BSTR filename, SHORT lineno, VARIANT_BOOL temporary, BSTR cond,
                        SHORT* pBreakindex) override;
  HRESULT connect(BSTR machine, BSTR port, BSTR cookie) override;
  HRESULT getDebugPropertyInfo(SHORT frame_index, BSTR expr, SHORT radix,
                               COMPropertyInfo* pInfo) override;
  HRESULT hello(LONG* pValue) override;
  HRESULT removeBreakpoint(SHORT num) override;
  HRESULT resumeExecution(SHORT request) override;
  HRESULT setDebugProperty(SHORT frame_index, BSTR lhs, BSTR rhs, SHORT radix) override;
  HRESULT getContextNamesAsString(SHORT frame_index, BSTR* pNames) override;
  HRESULT getContext(BSTR contextType, SHORT frame_index, SHORT radix,
                     SAFEARRAY** PropertyArr) override;
  HRESULT getChildrenNames(SHORT frame_index, BSTR parent_expr, BSTR* pNames) override;
  HRESULT getChildrenInfos(SHORT frame_index, BSTR parent_expr, INT radix,
                           SAFEARRAY** PropertyArr) override;
  HRESULT getFrames(SAFEARRAY** FrameArr) override;
  HRESULT getCurrentFrame(COMFrame* pFrame) override;
  HRESULT getStackDepth(SHORT* pDepth) override;
  HRESULT getFrameByLevel(SHORT level, COMFrame* pFrame) override;
  HRESULT redirectStderr(INT port) override;
  HRESULT redirectStdOut(INT port) override;
  HRESULT redirectStdin(INT port) override;
  HRESULT getSourceCode(BSTR filename, BSTR* pRet) override;
  HRESULT setBreakpointAttribute(INT breakpointegerNumber, BSTR attr, BSTR val,
                                 INT* iRet) override;

  // IRequesterEx
  HRESULT getStopInfo(RequesterStopInfo* info) override;
  HRESULT resumeExecutionEx(SHORT request, DWORD ahead, RequesterStopInfo* info) override;
  HRESULT addBreakpointEx(BSTR filename, LONG lineno, BSTR cond, BSTR hitCondition,
                          BSTR logMessage, RequesterBreakpointPlacement* out) override;
  HRESULT pause() override;
  HRESULT getThreads(std::vector<RequesterThread>* threads) override;
  HRESULT setExceptionStops(bool uncaught, bool raised) override;
  HRESULT getContextEx(BSTR context, SHORT frame_index,
                       std::vector<RequesterProperty>* out) override;
  HRESULT getChildrenPage(SHORT frame_index, BSTR parent_expr, LONG start, LONG count,
                          std::vector<RequesterProperty>* out) override;
  HRESULT getThreadFrames(LONG threadId, std::vector<RequesterFrame>* out) override;
  HRESULT getDebugPropertyInfoEx(SHORT frame_index, BSTR expr, SHORT radix, bool statements,
                                 RequesterProperty* out) override;

  // The fault state of the last wire call (for diagnostics and tests in-process).
  const WireError& LastError() const { return calls_.error(); }

 protected:
  // The table is typed on IRequester alone, so the IRequesterEx methods have no entry in it and
  // are reached through their interface pointer.
  const kx::com::DispatchTable<IRequester>& DispatchMembers() const override;

 private:
  // The wire call comes in as a function that fills the records and returns false on failure,
  // which lets operations answering property arrays differ only in that call.
  HRESULT PropertyArray(SAFEARRAY** out, const std::function<bool(std::vector<PropertyRecord>*)>& call);
  HRESULT FrameAt(SHORT level, COMFrame* pFrame);

  // Held by value, so it lives exactly as long as the object. LastError returns a reference into
  // it: copy the fault before the next call if it is still needed.
  RequesterCalls calls_;
};

}  // namespace kx::requester
