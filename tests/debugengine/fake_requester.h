/*
 * Answers property and source requests from maps that a test fills in, and logs each of these
 * requests as text. Context and child lookups share Answer, which turns the FakeProperty rows into
 * a SAFEARRAY of COMPropertyInfo records, the form the interface hands out. The remaining
 * interface methods return E_NOTIMPL and leave no trace in the log. There is no lock, so calls
 * should be read when no other thread is using the object.
 */
#pragma once
// A requester that answers from tables, for the engine objects that call the
// requester directly (children of properties, fetched sources).
#include <map>
#include <string>
#include <vector>

#include "common/text.h"
#include "platform/com/bstr.h"
#include "platform/com/object.h"
#include "platform/com/recordinfo.h"
#include "platform/com/safearray.h"
#include "requester/irequester.h"

namespace kxtest {

struct FakeProperty {
  std::u16string name, fullname, value, type;
  bool hasChildren = false;
};

class FakeRequester : public kx::com::Object<IRequester> {
 public:
  // Keyed by context name ("locals") or by parent expression.
  std::map<std::u16string, std::vector<FakeProperty>> contexts, children;
  std::map<std::u16string, std::u16string> sources;  // by file URL
  // Checked in Answer, so it makes getContext and getChildrenInfos fail but has no effect on
  // getSourceCode.
  HRESULT failWith = S_OK;
  std::vector<std::string> calls;

  HRESULT getContext(BSTR contextType, SHORT frame, SHORT radix, SAFEARRAY** out) override {
    calls.push_back("getContext " + kx::WideToAnsi(kx::com::BstrView(contextType)) + " " +
                    std::to_string(frame) + " " + std::to_string(radix));
    return Answer(contexts, kx::com::BstrView(contextType), out);
  }
  HRESULT getChildrenInfos(SHORT frame, BSTR parent, INT radix, SAFEARRAY** out) override {
    // The log puts the parent before the frame, unlike the parameter order: parent "x" in frame 0
    // with radix 10 reads "getChildrenInfos x 0 10".
    calls.push_back("getChildrenInfos " + kx::WideToAnsi(kx::com::BstrView(parent)) + " " +
                    std::to_string(frame) + " " + std::to_string(radix));
    return Answer(children, kx::com::BstrView(parent), out);
  }
  HRESULT getSourceCode(BSTR file, BSTR* out) override {
    calls.push_back("getSourceCode " + kx::WideToAnsi(kx::com::BstrView(file)));
    // The URL must match a key exactly. A missing one fails with E_FAIL and leaves *out alone; a
    // found one gives a new string that the caller must free.
    auto it = sources.find(std::u16string(kx::com::BstrView(file)));
    if (it == sources.end()) return E_FAIL;
    *out = kx::com::AllocBstr(it->second);
    return S_OK;
  }

  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }
  HRESULT addBreakpoint(BSTR, SHORT, VARIANT_BOOL, BSTR, SHORT*) override { return E_NOTIMPL; }
  HRESULT connect(BSTR, BSTR, BSTR) override { return E_NOTIMPL; }
  HRESULT getDebugPropertyInfo(SHORT, BSTR, SHORT, COMPropertyInfo*) override { return E_NOTIMPL; }
  HRESULT hello(LONG*) override { return E_NOTIMPL; }
  HRESULT removeBreakpoint(SHORT) override { return E_NOTIMPL; }
  HRESULT resumeExecution(SHORT) override { return E_NOTIMPL; }
  HRESULT setDebugProperty(SHORT, BSTR, BSTR, SHORT) override { return E_NOTIMPL; }
  HRESULT getContextNamesAsString(SHORT, BSTR*) override { return E_NOTIMPL; }
  HRESULT getChildrenNames(SHORT, BSTR, BSTR*) override { return E_NOTIMPL; }
  HRESULT getFrames(SAFEARRAY**) override { return E_NOTIMPL; }
  HRESULT getCurrentFrame(COMFrame*) override { return E_NOTIMPL; }
  HRESULT getStackDepth(SHORT*) override { return E_NOTIMPL; }
  HRESULT getFrameByLevel(SHORT, COMFrame*) override { return E_NOTIMPL; }
  HRESULT redirectStderr(INT) override { return E_NOTIMPL; }
  HRESULT redirectStdOut(INT) override { return E_NOTIMPL; }
  HRESULT redirectStdin(INT) override { return E_NOTIMPL; }
  HRESULT setBreakpointAttribute(INT, BSTR, BSTR, INT*) override { return E_NOTIMPL; }

 private:
  HRESULT Answer(const std::map<std::u16string, std::vector<FakeProperty>>& table,
                 std::u16string_view key, SAFEARRAY** out) {
    // Both failure returns in this method come before *out is written, so the caller gets no array
    // to destroy.
    if (FAILED(failWith)) return failWith;
    // Being static, the registration is made on the first successful pass to this point and then
    // kept for later calls. It has to come before GetRecordInfoFromGuids, which looks the record
    // type up by the same library and record ids. The field list tells the record info where the
    // strings lie, so that it can copy and free them.
    static const kx::com::TypeLibraryRegistration kTypes{
        LIBID_KXREQUESTERLib, 1, 0,
        {kx::com::RecordType{GUID_COMPropertyInfo, "COMPropertyInfo", sizeof(COMPropertyInfo),
                             {KX_RECORD_FIELD(COMPropertyInfo, name, VT_BSTR),
                              KX_RECORD_FIELD(COMPropertyInfo, fullname, VT_BSTR),
                              KX_RECORD_FIELD(COMPropertyInfo, PropValue, VT_BSTR),
                              KX_RECORD_FIELD(COMPropertyInfo, PropType, VT_BSTR),
                              KX_RECORD_FIELD(COMPropertyInfo, hasChildren, VT_BOOL)}}}};
    kx::com::ComPtr<IRecordInfo> info;
    HRESULT hr = GetRecordInfoFromGuids(LIBID_KXREQUESTERLib, 1, 0, 0, GUID_COMPropertyInfo,
                                        info.Put());
    if (FAILED(hr)) return hr;
    // An unknown key is not an error: it gives an array of zero elements and S_OK, just as a known
    // key with no rows does.
    auto it = table.find(std::u16string(key));
    std::vector<FakeProperty> items = it == table.end() ? std::vector<FakeProperty>{} : it->second;
    // The record info passed last gives the array its element size and layout. The lower bound is
    // 0, so the loop index serves as the array index too. The finished array belongs to the
    // caller.
    SAFEARRAY* array = SafeArrayCreateVectorEx(VT_RECORD, 0, static_cast<ULONG>(items.size()), info.Get());
    for (LONG i = 0; i < static_cast<LONG>(items.size()); ++i) {
      // These strings live for one pass of the loop and the record below merely borrows them. That
      // works because SafeArrayPutElement stores its own copy of the record, strings included.
      kx::com::Bstr name(items[i].name), full(items[i].fullname), value(items[i].value),
          type(items[i].type);
      COMPropertyInfo r{name, full, value, type, static_cast<VARIANT_BOOL>(items[i].hasChildren ? 1 : 0)};
      SafeArrayPutElement(array, &i, &r);
    }
    *out = array;
    return S_OK;
  }
};

}  // namespace kxtest
