#pragma once
// Paging of a large container's children, where the debugger contracts list them all
// at once: our own interface on a property, answered by QueryInterface.
#include <string>
#include <vector>

#include "platform/ad7/ad7.h"
#include "platform/com/comptr.h"
#include "platform/com/unknown.h"

// One child as ListChildren gives it: its texts in UTF-8, and for a value that has
// children of its own, its property.
struct PropertyRow {
  std::string name, fullName, value, type;
  bool expandable = false;
  LONG childCount = -1;  // what the program told of a container; -1: not told
  bool indexed = false;
  kx::com::ComPtr<IDebugProperty2> property;  // set for an expandable value
};

struct IPropertyPages : IUnknown {
  KX_INTERFACE_ID("C93E2B70-4A1D-4E86-B5F2-8D0A6C3E1F94", IUnknown);
  // How many children the value has (S_FALSE when the program did not tell) and
  // whether they are numbered (a list) or named (a dict).
  virtual HRESULT GetChildCount(LONG* count, BOOL* indexed) = 0;
  // The children [start, start + count), as EnumChildren gives them all.
  virtual HRESULT EnumChildPage(DEBUGPROP_INFO_FLAGS fields, DWORD radix, LONG start, LONG count,
                                IEnumDebugPropertyInfo2** children) = 0;
  // The children (all when count < 0, else [start, start + count)) as rows of UTF-8
  // text, for a debugger that writes its own listing: a frame's few hundred values
  // then need no records whose texts are made, copied and freed once each. S_FALSE
  // with no rows when there are none.
  virtual HRESULT ListChildren(DWORD radix, LONG start, LONG count, std::vector<PropertyRow>* rows) = 0;
};
