// A tiny in-process component library for the COM tests: one class (Widget) with a
// dual interface and a plain one, three records registered at load, and the four
// exported entry points.
#include <dlfcn.h>

#include <atomic>
#include <string>

#include "platform/com/bstr.h"
#include "platform/com/classfactory.h"
#include "platform/com/errorinfo.h"
#include "platform/com/object.h"
#include "platform/com/safearray.h"
#include "platform/win/registry.h"
#include "tests/com/widget.h"

namespace {

using namespace kxtest;
using kx::com::Bstr;

// Construction at load registers the records, and their lifetime ends with this object. Frame
// comes before the SubFrame it nests, so nested GUIDs have to be resolved against the whole list,
// not just the entries already seen. A changed struct needs its field list here changed as well.
const kx::com::TypeLibraryRegistration kRecords{
    kWidgetLib, 1, 0,
    {kx::com::RecordType{kFrameGuid, "Frame", sizeof(Frame),
                         {KX_RECORD_FIELD(Frame, file, VT_BSTR), KX_RECORD_FIELD(Frame, lineno, VT_I4),
                          KX_RECORD_FIELD(Frame, where, VT_BSTR), KX_RECORD_NESTED(Frame, data, kSubFrameGuid)}},
     kx::com::RecordType{kSubFrameGuid, "SubFrame", sizeof(SubFrame),
                         {KX_RECORD_FIELD(SubFrame, file, VT_BSTR), KX_RECORD_FIELD(SubFrame, lineno, VT_I4),
                          KX_RECORD_FIELD(SubFrame, where, VT_BSTR)}},
     kx::com::RecordType{kBagGuid, "Bag", sizeof(Bag),
                         {KX_RECORD_FIELD(Bag, name, VT_BSTR), KX_RECORD_FIELD(Bag, value, VT_VARIANT),
                          KX_RECORD_FIELD(Bag, obj, VT_UNKNOWN), KX_RECORD_FIELD(Bag, flag, VT_I2)}}}};

void FillFrameAt(SHORT level, Frame* f) {
  std::u16string n = std::u16string(u"file") + char16_t(u'0' + level % 10);
  f->file = kx::com::AllocBstr(n);
  f->lineno = 10 + level;
  f->where = SysAllocString(u"func");
  f->data.file = SysAllocString(u"sub");
  f->data.lineno = level;
  f->data.where = nullptr;
}

// Implements only the interface methods and the dispatch table; reference counting, QueryInterface
// and call by name come from the base classes.
class Widget : public kx::com::Object<kx::com::Dual<IWidget>, IGadget> {
 public:
  HRESULT Sub(LONG a, LONG b, LONG* diff) override {
    if (!diff) return E_POINTER;
    *diff = a - b;
    return S_OK;
  }
  HRESULT Greet(BSTR name, BSTR* greeting) override {
    if (!greeting) return E_POINTER;
    *greeting = kx::com::AllocBstr(u"Hello, " + std::u16string(kx::com::BstrView(name)));
    return S_OK;
  }
  HRESULT get_Count(LONG* value) override {
    if (!value) return E_POINTER;
    *value = count_;
    return S_OK;
  }
  HRESULT put_Count(LONG value) override {
    // The check comes before the assignment, so a refused value leaves the old count in place.
    if (value < 0) return E_INVALIDARG;
    count_ = value;
    return S_OK;
  }
  HRESULT Fail(BSTR why) override {
    // The text is set before returning because the result code alone cannot carry it to the
    // caller.
    kx::com::SetErrorText(u"KxTest.Widget.1", kx::com::BstrView(why));
    return E_FAIL;
  }
  HRESULT Negate(VARIANT_BOOL in, VARIANT_BOOL* out) override {
    if (!out) return E_POINTER;
    *out = in ? VARIANT_FALSE : VARIANT_TRUE;
    return S_OK;
  }
  HRESULT FillFrame(SHORT level, Frame* frame) override {
    if (!frame) return E_POINTER;
    if (level < 0) return E_INVALIDARG;
    FillFrameAt(level, frame);
    return S_OK;
  }
  HRESULT GetFrames(SHORT count, SAFEARRAY** frames) override {
    if (!frames) return E_POINTER;
    // The parameter goes both ways: an array passed in is destroyed and replaced, so callers
    // without one have to pass null. The pointer is reset before the steps that can fail, so an
    // early return does not leave it dangling.
    if (*frames) {
      SafeArrayDestroy(*frames);
      *frames = nullptr;
    }
    kx::com::ComPtr<IRecordInfo> info;
    HRESULT hr = GetRecordInfoFromGuids(kWidgetLib, 1, 0, 0, kFrameGuid, info.Put());
    if (FAILED(hr)) return hr;
    SAFEARRAY* psa = SafeArrayCreateVectorEx(VT_RECORD, 0, count, info.Get());
    if (!psa) return DISP_E_EXCEPTION;
    for (LONG i = 0; i < count; ++i) {
      // Each round fills a temporary record. The array stores a copy, and the temporary frees its
      // own strings at the end of the round.
      kx::com::Record<Frame> f(info.Get());
      FillFrameAt(static_cast<SHORT>(i), f.Get());
      hr = SafeArrayPutElement(psa, &i, f.Get());
      if (FAILED(hr)) break;
    }
    *frames = psa;
    return hr;
  }
  HRESULT Describe(VARIANT value, IUnknown* obj, BSTR* text) override {
    if (!text) return E_POINTER;
    // With the number 42 and no object the result is "42+null". The object is only tested for null
    // and no reference to it is kept.
    std::u16string s = kx::com::VariantToString(value);
    s += obj ? u"+obj" : u"+null";
    *text = kx::com::AllocBstr(s);
    return S_OK;
  }
  HRESULT GetGadget(IGadget** gadget) override {
    if (!gadget) return E_POINTER;
    *gadget = this;
    // The returned pointer counts as a reference of its own, which the caller has to release.
    AddRef();
    return S_OK;
  }
  HRESULT Ping(LONG* n) override {
    // The counter is raised before it is stored, so the first call on an object yields 1.
    if (!n) return E_POINTER;
    *n = ++pings_;
    return S_OK;
  }

 protected:
  // The table is built on the first call and shared by all widgets. Count appears twice under one
  // id, with reading and writing told apart by the kind of call. Negate names its types because
  // VARIANT_BOOL is just a short to the compiler and would otherwise be taken for a number.
  const kx::com::DispatchTable<IWidget>& DispatchMembers() const override {
    static const kx::com::DispatchTable<IWidget> table{
        kx::com::Method("Sub", 1, &IWidget::Sub),
        kx::com::Method("Greet", 2, &IWidget::Greet),
        kx::com::PropertyGet("Count", DISPID_VALUE, &IWidget::get_Count),
        kx::com::PropertyPut("Count", DISPID_VALUE, &IWidget::put_Count),
        kx::com::Method("Fail", 4, &IWidget::Fail),
        kx::com::Method("Negate", 5, &IWidget::Negate, {VT_BOOL, VT_BOOL}),
        kx::com::Method("FillFrame", 6, &IWidget::FillFrame),
        kx::com::Method("GetFrames", 7, &IWidget::GetFrames),
        kx::com::Method("Describe", 8, &IWidget::Describe),
        kx::com::Method("GetGadget", 9, &IWidget::GetGadget),
    };
    return table;
  }

 private:
  LONG count_ = 0;
  LONG pings_ = 0;
};

// Looking up the address of a function in this library yields the path of the library, not that of
// the host program. The zeroed struct turns a failed lookup into an empty string.
std::string OwnPath() {
  Dl_info info{};
  dladdr(reinterpret_cast<void*>(&OwnPath), &info);
  return info.dli_fname ? info.dli_fname : "";
}

}  // namespace

KX_COM_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  // Lists the classes this library can create; a further class needs its own entry here.
  return kx::com::GetClassObject(clsid, riid, ppv, {kx::com::ClassEntry::Of<Widget>(kWidgetClsid)});
}

KX_COM_EXPORT HRESULT DllCanUnloadNow() { return kx::com::ModuleLock::CanUnloadNow(); }

KX_COM_EXPORT HRESULT DllRegisterServer() {
  using win::Hive;
  namespace reg = win::registry;
  // Exceptions must not cross the exported entry point, so registry errors are turned into a
  // result code.
  try {
    std::string clsid = "CLSID\\" + kx::com::FormatGuid(kWidgetClsid);
    // An empty value name addresses the default value of the key.
    reg::SetValue(Hive::ClassesRoot, clsid, "", std::string("Widget Class"));
    reg::SetValue(Hive::ClassesRoot, clsid + "\\InprocServer32", "", OwnPath());
    reg::SetValue(Hive::ClassesRoot, clsid + "\\InprocServer32", "ThreadingModel", std::string("Apartment"));
    reg::SetValue(Hive::ClassesRoot, clsid + "\\ProgID", "", std::string(kWidgetProgId));
    reg::SetValue(Hive::ClassesRoot, clsid + "\\VersionIndependentProgID", "", std::string(kWidgetIndependentProgId));
    reg::SetValue(Hive::ClassesRoot, std::string(kWidgetProgId) + "\\CLSID", "", kx::com::FormatGuid(kWidgetClsid));
    // The versionless name leads to the class in two steps: CurVer gives "KxTest.Widget.1", and
    // the CLSID key of that name gives the GUID.
    reg::SetValue(Hive::ClassesRoot, std::string(kWidgetIndependentProgId) + "\\CurVer", "", std::string(kWidgetProgId));
  } catch (const std::exception&) {
    return SELFREG_E_CLASS;
  }
  return S_OK;
}

KX_COM_EXPORT HRESULT DllUnregisterServer() {
  using win::Hive;
  namespace reg = win::registry;
  try {
    // Deleting the whole tree also removes subkeys such as InprocServer32 and ProgID, so they need
    // no calls of their own.
    reg::DeleteTree(Hive::ClassesRoot, "CLSID\\" + kx::com::FormatGuid(kWidgetClsid));
    reg::DeleteTree(Hive::ClassesRoot, kWidgetProgId);
    reg::DeleteTree(Hive::ClassesRoot, kWidgetIndependentProgId);
  } catch (const std::exception&) {
    return SELFREG_E_CLASS;
  }
  return S_OK;
}

// Test hook: live objects of this library.
KX_COM_EXPORT long KxTestWidgetModuleCount() { return kx::com::ModuleLock::Count(); }
