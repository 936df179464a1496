/*
 * Sets out what a COM caller and the requester must agree on: fixed identifiers, three plain
 * records and an abstract interface whose methods report through HRESULT and answer through a
 * trailing pointer. Frames and properties come back singly in a record the caller supplies, or
 * together in a SAFEARRAY. A frame_index picks the stack frame in which names and expressions are
 * looked up. The order of the methods and the layout of the records are part of the binary
 * contract, so a change to either breaks compiled callers.
 */
#pragma once
// IRequester: the requester client's dual interface, its class and the records it
// hands out. The records are described to IRecordInfo under the type library's
// GUID (version 1.0), which is where callers look them up.
#include "platform/com/bstr.h"
#include "platform/com/dispatch.h"
#include "platform/com/guid.h"
#include "platform/com/safearray.h"
#include "platform/com/types.h"

// module.cpp repeats this CLSID, the library GUID and the IID of IRequester as text in its
// registry script, so a change must be made in both places.
inline constexpr CLSID CLSID_Requester = kx::com::Guid("DC47EAA3-CFB8-438A-86D5-2776675C2FAB");
inline constexpr GUID LIBID_KXREQUESTERLib = kx::com::Guid("346C674D-AD89-45FB-9A59-A56AE9C8B5FE");
inline constexpr GUID GUID_COMPropertyInfo = kx::com::Guid("124B370B-B8DC-4FA6-9DDD-0592EE0A9900");
inline constexpr GUID GUID_COMFrame = kx::com::Guid("283F8EF4-A60B-42B0-8AEB-24B28064F0E7");
inline constexpr GUID GUID_COMSubFrame = kx::com::Guid("2985DEA9-E7D2-4646-BAE3-07D828884A59");

// Copying the struct copies the four BSTR pointers, not their text, so only one copy may free
// them.
struct COMPropertyInfo {
  BSTR name;
  BSTR fullname;
  BSTR PropValue;
  BSTR PropType;
  VARIANT_BOOL hasChildren;  // 1 for true (not VARIANT_TRUE): test for non-zero
};

struct COMSubFrame {
  BSTR file;
  LONG lineno;
  BSTR where;
};

// COMSubFrame is nested by value, so freeing a frame means freeing four strings: file and where,
// both here and in data.
struct COMFrame {
  BSTR file;
  LONG lineno;
  BSTR where;
  COMSubFrame data;
};

struct IRequester : IDispatch {
  KX_INTERFACE_ID("5E7B21C7-5CCE-4602-AC51-7046F50B1844", IDispatch);
  virtual HRESULT addBreakpoint(BSTR filename, SHORT lineno, VARIANT_BOOL temporary, BSTR cond,
                                SHORT* pBreakindex) = 0;
  virtual HRESULT connect(BSTR machine, BSTR port, BSTR cookie) = 0;
  virtual HRESULT getDebugPropertyInfo(SHORT frame_index, BSTR expr, SHORT radix,
                                       COMPropertyInfo* pInfo) = 0;
  virtual HRESULT hello(LONG* pValue) = 0;
  virtual HRESULT removeBreakpoint(SHORT num) = 0;
  virtual HRESULT resumeExecution(SHORT request) = 0;
  virtual HRESULT setDebugProperty(SHORT frame_index, BSTR lhs, BSTR rhs, SHORT radix) = 0;
  virtual HRESULT getContextNamesAsString(SHORT frame_index, BSTR* pNames) = 0;
  virtual HRESULT getContext(BSTR contextType, SHORT frame_index, SHORT radix,
                             SAFEARRAY** PropertyArr) = 0;
  virtual HRESULT getChildrenNames(SHORT frame_index, BSTR parent_expr, BSTR* pNames) = 0;
  virtual HRESULT getChildrenInfos(SHORT frame_index, BSTR parent_expr, INT radix,
                                   SAFEARRAY** PropertyArr) = 0;
  virtual HRESULT getFrames(SAFEARRAY** FrameArr) = 0;
  virtual HRESULT getCurrentFrame(COMFrame* pFrame) = 0;
  virtual HRESULT getStackDepth(SHORT* pDepth) = 0;
  virtual HRESULT getFrameByLevel(SHORT level, COMFrame* pFrame) = 0;
  virtual HRESULT redirectStderr(INT port) = 0;
  virtual HRESULT redirectStdOut(INT port) = 0;
  virtual HRESULT redirectStdin(INT port) = 0;
  virtual HRESULT getSourceCode(BSTR filename, BSTR* pRet) = 0;
  virtual HRESULT setBreakpointAttribute(INT breakpointegerNumber, BSTR attr, BSTR val,
                                         INT* iRet) = 0;
};
inline constexpr IID IID_IRequester = IRequester::iid;
