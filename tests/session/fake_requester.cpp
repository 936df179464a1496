/*
 * Offers a scripted requester under the real class ID, so that code which creates the requester
 * through COM gets this one inside the test process. The registration publishes a class factory,
 * and the objects it makes share one FakeService: they write each call they support into its log
 * and take their answers from its fields. A test sets the fields first, runs the session, then
 * examines the log with Count and CallsAfter. The service is held by reference throughout and must
 * outlive both the registration and the objects.
 */
#include "tests/session/fake_requester.h"

#include "common/text.h"
#include "platform/com/activation.h"
#include "platform/com/bstr.h"
#include "platform/com/guid.h"
#include "platform/com/object.h"
#include "platform/com/recordinfo.h"
#include "platform/win/registry.h"
#include "requester/irequester.h"

namespace sessiontest {
namespace {

std::string Text(BSTR b) { return kx::com::BstrToUtf8(b); }

// A call is logged as its name followed by its arguments, separated by spaces, and before any
// scripted failure is returned, so refused calls appear in the log too. Changing this format
// changes what Count and CallsAfter match.
class FakeRequester : public kx::com::Object<IRequester> {
 public:
  explicit FakeRequester(FakeService& s) : s_(s) {}

  // Late binding is declined; callers have to use the interface methods directly.
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }

  HRESULT addBreakpoint(BSTR filename, SHORT lineno, VARIANT_BOOL temporary, BSTR cond,
                        SHORT* pBreakindex) override {
    Log("addBreakpoint " + Text(filename) + " " + std::to_string(lineno) + " " +
        std::to_string(temporary) + " [" + Text(cond) + "]");
    // A refused breakpoint uses up no number and leaves the output untouched.
    if (FAILED(s_.addBreakpointResult)) return s_.addBreakpointResult;
    *pBreakindex = s_.nextBreakpointNumber++;
    return S_OK;
  }
  HRESULT connect(BSTR machine, BSTR port, BSTR cookie) override {
    Log("connect " + Text(machine) + " " + Text(port) + " " + Text(cookie));
    return s_.connectResult;
  }
  HRESULT getDebugPropertyInfo(SHORT frame_index, BSTR expr, SHORT radix,
                               COMPropertyInfo* pInfo) override {
    Log("getDebugPropertyInfo " + std::to_string(frame_index) + " " + Text(expr) + " " +
        std::to_string(radix));
    // Each string is allocated separately, even for equal texts, because the caller owns the
    // returned strings and frees each of them.
    pInfo->name = kx::com::AllocBstrFromUtf8(Text(expr));
    pInfo->fullname = kx::com::AllocBstrFromUtf8(Text(expr));
    pInfo->PropValue = kx::com::AllocBstrFromUtf8(s_.propValue);
    pInfo->PropType = kx::com::AllocBstrFromUtf8(s_.propType);
    pInfo->hasChildren = s_.propHasChildren ? 1 : 0;
    return S_OK;
  }
  HRESULT hello(LONG* pValue) override {
    Log("hello");
    // Counts down the scripted failures: with 2 set, two calls return E_FAIL and the third answers
    // with helloFlag. This imitates a service that needs a while to come up.
    if (s_.helloFailures > 0) {
      --s_.helloFailures;
      return E_FAIL;
    }
    *pValue = s_.helloFlag;
    return S_OK;
  }
  HRESULT removeBreakpoint(SHORT num) override {
    Log("removeBreakpoint " + std::to_string(num));
    return S_OK;
  }
  HRESULT resumeExecution(SHORT request) override {
    Log("resumeExecution " + std::to_string(request));
    if (FAILED(s_.resumeResult)) return s_.resumeResult;
    // Runs before the call returns and only when the resume is accepted, so a test can react to
    // the request, for example as a program that stops somewhere else, while the caller is still
    // waiting.
    if (s_.onResume) s_.onResume(s_, request);
    return S_OK;
  }
  // Records the assignment without applying it; later values still come from propValue.
  HRESULT setDebugProperty(SHORT frame_index, BSTR lhs, BSTR rhs, SHORT radix) override {
    Log("setDebugProperty " + std::to_string(frame_index) + " " + Text(lhs) + " " + Text(rhs) +
        " " + std::to_string(radix));
    return S_OK;
  }
  HRESULT getContextNamesAsString(SHORT, BSTR*) override { return E_NOTIMPL; }
  HRESULT getContext(BSTR, SHORT, SHORT, SAFEARRAY**) override { return E_NOTIMPL; }
  HRESULT getChildrenNames(SHORT, BSTR, BSTR*) override { return E_NOTIMPL; }
  HRESULT getChildrenInfos(SHORT, BSTR, INT, SAFEARRAY**) override { return E_NOTIMPL; }
  HRESULT getFrames(SAFEARRAY** FrameArr) override {
    Log("getFrames");
    if (FAILED(s_.frameResult)) return s_.frameResult;
    // The frame records as the requester's type library describes them.
    static const kx::com::TypeLibraryRegistration kTypes{
        LIBID_KXREQUESTERLib, 1, 0,
        {kx::com::RecordType{GUID_COMSubFrame, "COMSubFrame", sizeof(COMSubFrame),
                             {KX_RECORD_FIELD(COMSubFrame, file, VT_BSTR),
                              KX_RECORD_FIELD(COMSubFrame, lineno, VT_I4),
                              KX_RECORD_FIELD(COMSubFrame, where, VT_BSTR)}},
         kx::com::RecordType{GUID_COMFrame, "COMFrame", sizeof(COMFrame),
                             {KX_RECORD_FIELD(COMFrame, file, VT_BSTR),
                              KX_RECORD_FIELD(COMFrame, lineno, VT_I4),
                              KX_RECORD_FIELD(COMFrame, where, VT_BSTR),
                              KX_RECORD_NESTED(COMFrame, data, GUID_COMSubFrame)}}}};
    // Finds the record description by its GUIDs, which works only because the static above has
    // registered it. Being static, it is registered once, on the first call that gets this far.
    kx::com::ComPtr<IRecordInfo> info;
    HRESULT hr = GetRecordInfoFromGuids(LIBID_KXREQUESTERLib, 1, 0, 0, GUID_COMFrame, info.Put());
    if (FAILED(hr)) return hr;
    SAFEARRAY* array =
        SafeArrayCreateVectorEx(VT_RECORD, 0, static_cast<ULONG>(s_.frames.size()), info.Get());
    for (LONG i = 0; i < static_cast<LONG>(s_.frames.size()); ++i) {
      // The Bstr objects own their strings and free them at the end of each pass. That is correct
      // because SafeArrayPutElement stores a copy of the record, strings included.
      kx::com::Bstr file = kx::com::Bstr::FromUtf8(s_.frames[i].file);
      kx::com::Bstr where = kx::com::Bstr::FromUtf8(s_.frames[i].where);
      COMFrame r{file, s_.frames[i].lineno, where, {}};
      SafeArrayPutElement(array, &i, &r);
    }
    *FrameArr = array;
    return S_OK;
  }
  // Reads the same frame as level 0 but logs under its own name, so a test can tell which of the
  // two methods was called.
  HRESULT getCurrentFrame(COMFrame* pFrame) override {
    Log("getCurrentFrame");
    return Frame(0, pFrame);
  }
  // A field of its own, not derived from the number of frames, so a test has to keep the two in
  // agreement itself.
  HRESULT getStackDepth(SHORT* pDepth) override {
    Log("getStackDepth");
    *pDepth = s_.stackDepth;
    return S_OK;
  }
  HRESULT getFrameByLevel(SHORT level, COMFrame* pFrame) override {
    Log("getFrameByLevel " + std::to_string(level));
    return Frame(level, pFrame);
  }
  HRESULT redirectStderr(INT port) override { return Redirect("redirectStderr", port, S_OK); }
  HRESULT redirectStdOut(INT port) override { return Redirect("redirectStdOut", port, S_OK); }
  HRESULT redirectStdin(INT port) override {
    return Redirect("redirectStdin", port, s_.redirectStdinResult);
  }
  HRESULT getSourceCode(BSTR filename, BSTR* pRet) override {
    Log("getSourceCode " + Text(filename));
    *pRet = kx::com::AllocBstrFromUtf8("print('fetched')\n");
    return S_OK;
  }
  HRESULT setBreakpointAttribute(INT, BSTR, BSTR, INT*) override { return E_NOTIMPL; }

 private:
  void Log(std::string call) { s_.calls.push_back(std::move(call)); }
  HRESULT Redirect(const char* name, INT port, HRESULT result) {
    Log(std::string(name) + " " + std::to_string(port));
    return result;
  }
  // Hands out one frame with newly allocated strings that the caller must free. A level outside
  // the list gives E_INVALIDARG: with two frames, 0 and 1 are valid and 2 is not. The negative
  // case is tested before the cast, which would turn it into a huge number.
  HRESULT Frame(SHORT level, COMFrame* out) {
    if (FAILED(s_.frameResult)) return s_.frameResult;
    if (level < 0 || static_cast<std::size_t>(level) >= s_.frames.size()) return E_INVALIDARG;
    const FakeFrame& f = s_.frames[level];
    *out = COMFrame{};
    out->file = kx::com::AllocBstrFromUtf8(f.file);
    out->lineno = f.lineno;
    out->where = kx::com::AllocBstrFromUtf8(f.where);
    return S_OK;
  }

  FakeService& s_;
};

// Creates a new requester for each request but gives all of them the same service, so calls made
// through different objects end up in one log in the order they were made.
class FakeFactory : public kx::com::Object<IClassFactory> {
 public:
  explicit FakeFactory(FakeService& s) : s_(s) {}
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (outer) return CLASS_E_NOAGGREGATION;
    return kx::com::MakeAndQuery<FakeRequester>(riid, ppv, s_);
  }
  HRESULT LockServer(BOOL) override { return S_OK; }

 private:
  FakeService& s_;
};

}  // namespace

// Matches an entry that equals the text or continues with a space after it. "getFrame" therefore
// counts neither "getFrames" nor "getFrameByLevel 0", while "removeBreakpoint" counts
// "removeBreakpoint 7". The size comparison comes first so that the character behind the prefix
// exists.
int FakeService::Count(std::string_view call) const {
  int n = 0;
  for (const std::string& c : calls)
    if (c == call || (c.size() > call.size() && c.compare(0, call.size(), call) == 0 &&
                      c[call.size()] == ' '))
      ++n;
  return n;
}

// Looks for the first entry equal to the complete text, arguments included, and returns what
// follows it. If there is no such entry, the start position is unchanged and the entire log is
// returned, not an empty list.
std::vector<std::string> FakeService::CallsAfter(std::string_view from) const {
  auto it = calls.begin();
  for (auto i = calls.begin(); i != calls.end(); ++i)
    if (*i == from) {
      it = i + 1;
      break;
    }
  return {it, calls.end()};
}

void RegisterRequesterProgId() {
  // The empty value name addresses the default value of the key, where COM looks up the class ID
  // for a program ID.
  win::registry::SetValue(win::Hive::ClassesRoot, "kxrequester.Requester.1\\CLSID", "",
                          kx::com::FormatGuid(CLSID_Requester));
}

// Multiple use lets the one registration serve any number of creations. The local pointer may go
// out of scope, since COM holds its own reference to the factory until the registration is
// revoked.
FakeRequesterRegistration::FakeRequesterRegistration(FakeService& service) {
  RegisterRequesterProgId();
  auto factory = kx::com::Make<FakeFactory>(service);
  CoRegisterClassObject(CLSID_Requester, factory.Get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                        &cookie_);
}

// Withdraws the factory only; the program ID written to the registry stays.
FakeRequesterRegistration::~FakeRequesterRegistration() { CoRevokeClassObject(cookie_); }

}  // namespace sessiontest
