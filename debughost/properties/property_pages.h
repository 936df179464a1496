#pragma once
// Paging of a large container's children, where the debugger contracts list them all
// at once: our own interface on a property, answered by QueryInterface.
#include "platform/ad7/ad7.h"
#include "platform/com/unknown.h"

struct IPropertyPages : IUnknown {
  KX_INTERFACE_ID("C93E2B70-4A1D-4E86-B5F2-8D0A6C3E1F94", IUnknown);
  // How many children the value has (S_FALSE when the program did not tell) and
  // whether they are numbered (a list) or named (a dict).
  virtual HRESULT GetChildCount(LONG* count, BOOL* indexed) = 0;
  // The children [start, start + count), as EnumChildren gives them all.
  virtual HRESULT EnumChildPage(DEBUGPROP_INFO_FLAGS fields, DWORD radix, LONG start, LONG count,
                                IEnumDebugPropertyInfo2** children) = 0;
};
