/*
 * Defines what the Widget component and its callers must agree on: the GUIDs for lookup, the
 * memory layout of the records and the order of the interface methods. The records are plain
 * structs without destructors, so strings and references in them are released through their record
 * info, not by leaving scope. A caller starts from IWidget and gets to IGadget through GetGadget.
 */
#pragma once
// The test component's contract: a dual interface, a plain one, and records, as a
// component library would publish them.
#include "platform/com/dispatch.h"
#include "platform/com/recordinfo.h"
#include "platform/com/unknown.h"

namespace kxtest {

inline constexpr GUID kWidgetLib = kx::com::Guid("{7D7E3C52-2B0C-4E8A-9F0B-3C9A61F0D001}");
inline constexpr GUID kFrameGuid = kx::com::Guid("{7D7E3C52-2B0C-4E8A-9F0B-3C9A61F0D002}");
inline constexpr GUID kSubFrameGuid = kx::com::Guid("{7D7E3C52-2B0C-4E8A-9F0B-3C9A61F0D003}");
inline constexpr GUID kBagGuid = kx::com::Guid("{7D7E3C52-2B0C-4E8A-9F0B-3C9A61F0D004}");
inline constexpr CLSID kWidgetClsid = kx::com::Guid("{7D7E3C52-2B0C-4E8A-9F0B-3C9A61F0D010}");
inline constexpr const char* kWidgetProgId = "KxTest.Widget.1";
inline constexpr const char* kWidgetIndependentProgId = "KxTest.Widget";

struct SubFrame {
  BSTR file;
  LONG lineno;
  BSTR where;
};

struct Frame {
  BSTR file;
  LONG lineno;
  BSTR where;
  // Embedded by value, so copying or clearing a Frame has to go into it as well.
  SubFrame data;
};

struct Bag {
  BSTR name;
  VARIANT value;
  IUnknown* obj;
  SHORT flag;
};

}  // namespace kxtest

struct IGadget;

// The trailing numbers are dispatch ids and have to agree with the component's dispatch table.
// Direct callers depend on the declaration order instead, so reordering methods breaks them.
struct IWidget : IDispatch {
  KX_INTERFACE_ID("7D7E3C52-2B0C-4E8A-9F0B-3C9A61F0D020", IDispatch);
  virtual HRESULT Sub(LONG a, LONG b, LONG* diff) = 0;                      // 1
  virtual HRESULT Greet(BSTR name, BSTR* greeting) = 0;                     // 2
  virtual HRESULT get_Count(LONG* value) = 0;                               // DISPID_VALUE
  virtual HRESULT put_Count(LONG value) = 0;                                // DISPID_VALUE
  virtual HRESULT Fail(BSTR why) = 0;                                       // 4
  virtual HRESULT Negate(VARIANT_BOOL in, VARIANT_BOOL* out) = 0;           // 5
  virtual HRESULT FillFrame(SHORT level, kxtest::Frame* frame) = 0;         // 6
  virtual HRESULT GetFrames(SHORT count, SAFEARRAY** frames) = 0;           // 7
  virtual HRESULT Describe(VARIANT value, IUnknown* obj, BSTR* text) = 0;   // 8
  virtual HRESULT GetGadget(IGadget** gadget) = 0;                          // 9
};

// Derives from IUnknown alone, so it can be called only through its methods, not by name.
struct IGadget : IUnknown {
  KX_INTERFACE_ID("7D7E3C52-2B0C-4E8A-9F0B-3C9A61F0D021", IUnknown);
  virtual HRESULT Ping(LONG* n) = 0;
};
