// The Requester COM object, created through activation after self-registration, against
// a real XML-RPC peer: vtable and IDispatch calls, records, arrays and failures.
#include <dlfcn.h>
#include <gmock/gmock.h>

#include <filesystem>

#include "platform/com/activation.h"
#include "platform/com/bstr.h"
#include "platform/com/comptr.h"
#include "platform/com/dispatch.h"
#include "platform/com/errorinfo.h"
#include "platform/com/recordinfo.h"
#include "platform/com/safearray.h"
#include "platform/win/registry.h"
#include "requester/irequester.h"
#include "tests/requester/fake_server.h"
#include "tests/support/test_env.h"

using json = nlohmann::json;
using kx::com::Bstr;
using kx::com::BstrView;
using kx::com::ComPtr;
using kx::com::Variant;

namespace {

// A path below the classes root. The registration test appends subkeys such as ProgID to it.
constexpr char kClsidKey[] = "CLSID\\{DC47EAA3-CFB8-438A-86D5-2776675C2FAB}";

// The handle is not closed, so the library stays loaded for the rest of the process; repeated
// calls only raise its reference count. RTLD_NOW makes an unresolved symbol fail here and not in
// the middle of a test.
void* LoadRequesterLibrary() {
  return dlopen((kxtest::LibDir() / "libkxrequester.so").c_str(), RTLD_NOW);
}

// Registering and unregistering have the same signature, so one pointer type serves both. A
// library that does not load and a missing symbol both give E_FAIL.
HRESULT CallEntry(const char* name) {
  void* lib = LoadRequesterLibrary();
  if (!lib) return E_FAIL;
  auto fn = reinterpret_cast<DllRegisterServerFn>(dlsym(lib, name));
  return fn ? fn() : E_FAIL;
}

// On the wire the name and full name sit in a nested struct, while COMPropertyInfo holds them side
// by side.
json Prop(const std::string& name, const std::string& full, const std::string& value,
          const std::string& type, bool children) {
  return {{"name", {{"name", name}, {"fullName", full}}},
          {"value", value},
          {"type", type},
          {"hasChildren", children}};
}

// The same three members describe a frame and the nested "data" of a frame, so tests use this for
// both.
json Frame(const std::string& file, int line, const std::string& where) {
  return {{"file", file}, {"lineno", line}, {"where", where}};
}

// Widens byte by byte, which is right for ASCII only. That is enough for the port digits it is
// used on.
std::u16string U16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Each test gets its own server and a newly activated object. The server is declared first, so it
// is destroyed last and outlives the object that talks to it.
class RequesterObjectTest : public testing::Test {
 protected:
  void SetUp() override {
    // Registration is repeated for each test because the registration test removes the keys, and
    // activation by CLSID depends on them.
    ASSERT_EQ(CallEntry("DllRegisterServer"), S_OK);
    ASSERT_EQ(kx::com::CreateInstance(CLSID_Requester, req.Put()), S_OK);
    ConnectTo(server.port());
  }
  // Can be called again on the same object to point it at another port, as the unreachable service
  // test does.
  void ConnectTo(const std::string& port) {
    Bstr machine(u"localhost"), p(U16(port)), cookie(u"sesame");
    ASSERT_EQ(req->connect(machine, p, cookie), S_OK);
  }
  // Counts what the server has logged, so it relies on the server being built with its default log
  // = true.
  std::size_t Sent() const { return server.Requests().size(); }

  kxtest::FakeRequesterServer server;
  ComPtr<IRequester> req;
};

// ---- identity and registration ------------------------------------------------------

TEST(RequesterRegistration, WritesAndRemovesItsKeys) {
  ASSERT_EQ(CallEntry("DllRegisterServer"), S_OK);
  using win::Hive;
  namespace reg = win::registry;
  // The registry value is compared as plain text, so symbolic links in the build path have to be
  // resolved first.
  std::string lib = std::filesystem::canonical(kxtest::LibDir() / "libkxrequester.so").string();
  EXPECT_EQ(reg::GetString(Hive::ClassesRoot, kClsidKey), "Requester Class");
  EXPECT_EQ(reg::GetString(Hive::ClassesRoot, std::string(kClsidKey) + "\\InprocServer32"), lib);
  EXPECT_EQ(reg::GetString(Hive::ClassesRoot, std::string(kClsidKey) + "\\InprocServer32",
                           "ThreadingModel"),
            "Apartment");
  EXPECT_EQ(reg::GetString(Hive::ClassesRoot, std::string(kClsidKey) + "\\ProgID"),
            "kxrequester.Requester.1");
  EXPECT_EQ(reg::GetString(Hive::ClassesRoot, std::string(kClsidKey) + "\\VersionIndependentProgID"),
            "kxrequester.Requester");
  EXPECT_EQ(reg::GetString(Hive::ClassesRoot, std::string(kClsidKey) + "\\TypeLib"),
            "{346C674D-AD89-45FB-9A59-A56AE9C8B5FE}");
  EXPECT_EQ(reg::GetString(Hive::ClassesRoot, "kxrequester.Requester\\CurVer"),
            "kxrequester.Requester.1");
  EXPECT_EQ(reg::GetString(Hive::ClassesRoot, "TypeLib\\{346C674D-AD89-45FB-9A59-A56AE9C8B5FE}\\1.0"),
            "kxrequester 1.0 Type Library");

  // Both ProgIDs activate the class (the version-independent one through CurVer).
  for (const char* progId : {"kxrequester.Requester.1", "kxrequester.Requester"}) {
    ComPtr<IRequester> r;
    EXPECT_EQ(kx::com::CreateInstance(progId, r.Put()), S_OK) << progId;
  }

  // Unregistering has to remove both ProgIDs, the type library key and the interface key along
  // with the class.
  ASSERT_EQ(CallEntry("DllUnregisterServer"), S_OK);
  EXPECT_FALSE(reg::KeyExists(Hive::ClassesRoot, kClsidKey));
  EXPECT_FALSE(reg::KeyExists(Hive::ClassesRoot, "kxrequester.Requester.1"));
  EXPECT_FALSE(reg::KeyExists(Hive::ClassesRoot, "kxrequester.Requester"));
  EXPECT_FALSE(reg::KeyExists(Hive::ClassesRoot, "TypeLib\\{346C674D-AD89-45FB-9A59-A56AE9C8B5FE}"));
  EXPECT_FALSE(reg::KeyExists(Hive::ClassesRoot, "Interface\\{5E7B21C7-5CCE-4602-AC51-7046F50B1844}"));
  // The library is still loaded at this point, so the failure shows that activation goes by the
  // registry and not by what is in memory.
  ComPtr<IRequester> r;
  EXPECT_EQ(kx::com::CreateInstance(CLSID_Requester, r.Put()), REGDB_E_CLASSNOTREG);
}

TEST_F(RequesterObjectTest, AnswersOnlyItsThreeInterfaces) {
  ComPtr<IUnknown> unk;
  ComPtr<IDispatch> disp;
  EXPECT_EQ(req->QueryInterface(IID_IUnknown, unk.PutVoid()), S_OK);
  EXPECT_EQ(req->QueryInterface(IID_IDispatch, disp.PutVoid()), S_OK);
  // IRequester derives from IDispatch, so both interfaces share one vtable and must come back as
  // the same pointer.
  EXPECT_EQ(static_cast<void*>(disp.Get()), static_cast<void*>(req.Get()));  // dual
  for (const IID& iid : {IID_ISupportErrorInfo, IID_IClassFactory, IID_IRecordInfo}) {
    // Starts as a non-null value to show that a refused QueryInterface clears the output, as COM
    // requires.
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(req->QueryInterface(iid, &p), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);
  }
}

TEST(RequesterRecords, AreFoundByGuidInTheTypeLibrary) {
  // This test has no fixture, so loading the library is its only preparation: no object is created
  // before the lookups.
  ASSERT_TRUE(LoadRequesterLibrary());
  // Field names are compared with their exact case and order. The size must equal the C++
  // struct's, because array data is cast straight to these structs in the tests below.
  struct Case {
    GUID guid;
    const char16_t* name;
    std::vector<std::u16string> fields;
    ULONG size;
  } cases[] = {
      {GUID_COMPropertyInfo, u"COMPropertyInfo",
       {u"name", u"fullname", u"PropValue", u"PropType", u"hasChildren"}, sizeof(COMPropertyInfo)},
      {GUID_COMFrame, u"COMFrame", {u"file", u"lineno", u"where", u"data"}, sizeof(COMFrame)},
      {GUID_COMSubFrame, u"COMSubFrame", {u"file", u"lineno", u"where"}, sizeof(COMSubFrame)},
  };
  for (const auto& c : cases) {
    ComPtr<IRecordInfo> info;
    ASSERT_EQ(GetRecordInfoFromGuids(LIBID_KXREQUESTERLib, 1, 0, 0, c.guid, info.Put()), S_OK);
    Bstr name;
    ASSERT_EQ(info->GetName(name.Put()), S_OK);
    EXPECT_EQ(name.View(), c.name);
    ULONG size = 0;
    info->GetSize(&size);
    EXPECT_EQ(size, c.size);
    ULONG n = 0;
    // The first call passes no buffer and only asks for the count; the second fills that many
    // BSTRs. The caller owns them, so each is freed once copied.
    ASSERT_EQ(info->GetFieldNames(&n, nullptr), S_OK);
    std::vector<BSTR> names(n);
    ASSERT_EQ(info->GetFieldNames(&n, names.data()), S_OK);
    std::vector<std::u16string> got;
    for (BSTR b : names) {
      got.emplace_back(BstrView(b));
      SysFreeString(b);
    }
    EXPECT_EQ(got, c.fields);
  }
}

// ---- scalar operations -----------------------------------------------------------------

TEST_F(RequesterObjectTest, HelloFlag) {
  // Only the status "hello" gives 1. Another status or a missing one gives 0, and the call still
  // succeeds.
  struct Case {
    json result;
    LONG expected;
  } cases[] = {{{{"status", "hello"}}, 1}, {{{"status", "ended"}}, 0}, {json::object(), 0}};
  for (const auto& c : cases) {
    server.Result("Requester.hello", c.result);
    // 7 is neither possible answer, so a 0 afterwards was really written by the call.
    LONG v = 7;
    EXPECT_EQ(req->hello(&v), S_OK);
    EXPECT_EQ(v, c.expected) << c.result.dump();
  }
  // The first index picks the request's only struct and the second its first member, so the cookie
  // must lead.
  EXPECT_EQ(server.LastRequest()["params"][0][0],
            json::array({"cookie", "string", "sesame"}));
}

TEST_F(RequesterObjectTest, ConnectSendsNothing) {
  Bstr machine(u"no such host"), port(u"not a port");
  // A null cookie is accepted here, and the port is not parsed or checked.
  EXPECT_EQ(req->connect(machine, port, nullptr), S_OK);
  EXPECT_EQ(Sent(), 0u);
  // Not checked by connect: the first call fails in the transport.
  LONG v = 7;
  EXPECT_EQ(req->hello(&v), E_FAIL);
  EXPECT_EQ(v, 7);
}

TEST_F(RequesterObjectTest, AddBreakpointArguments) {
  // Only VARIANT_TRUE, which is -1, is sent as true. The values 1 and 2 are non-zero but go out as
  // 0, so a plain C truth test would break this.
  struct Case {
    VARIANT_BOOL temporary;
    int sent;
  } cases[] = {{VARIANT_TRUE, 1}, {1, 0}, {VARIANT_FALSE, 0}, {2, 0}};
  Bstr file(u"file:///home/me/a.py");
  for (const auto& c : cases) {
    server.Result("Requester.addBreakpoint", {{"breakpointNumber", 3}});
    SHORT index = 0;
    ASSERT_EQ(req->addBreakpoint(file, -2, c.temporary, nullptr, &index), S_OK);
    EXPECT_EQ(index, 3);
    json members = server.LastRequest()["params"][0];
    EXPECT_EQ(members[2], json::array({"lineno", "i4", -2}));  // sign-extended
    EXPECT_EQ(members[3], json::array({"temporary", "boolean", c.sent})) << c.temporary;
    EXPECT_EQ(members[4], json::array({"cond", "string", ""}));  // null BSTR
  }
}

TEST_F(RequesterObjectTest, NumbersAreCutTo16Bits) {
  server.Result("Requester.addBreakpoint", {{"breakpointNumber", 70000}});
  server.Result("Requester.getNumFrames", {{"numFrames", 70000}});
  SHORT index = 0, depth = 0;
  EXPECT_EQ(req->addBreakpoint(nullptr, 1, 0, nullptr, &index), S_OK);
  EXPECT_EQ(req->getStackDepth(&depth), S_OK);
  // The low 16 bits are kept: 70000 - 65536 = 4464. The call still returns S_OK, so the caller
  // gets no sign of the cut.
  EXPECT_EQ(index, 4464);
  EXPECT_EQ(depth, 4464);

  // An answer without the number is not a failure: the result is -1, which replaces the 4464 left
  // from before.
  server.Result("Requester.addBreakpoint", json::object());
  server.Result("Requester.getNumFrames", json::object());
  EXPECT_EQ(req->addBreakpoint(nullptr, 1, 0, nullptr, &index), S_OK);
  EXPECT_EQ(req->getStackDepth(&depth), S_OK);
  EXPECT_EQ(index, -1);
  EXPECT_EQ(depth, -1);
}

TEST_F(RequesterObjectTest, TextResults) {
  server.Result("Requester.getSourceCode", {{"source", "x = 1\n"}});
  server.Result("Requester.getContextNamesAsString", {{"names", "Locals Globals"}});
  BSTR source = nullptr, names = nullptr;
  ASSERT_EQ(req->getSourceCode(nullptr, &source), S_OK);
  EXPECT_EQ(BstrView(source), u"x = 1\n");
  // A null file name goes out as an empty string, and the member is still sent.
  EXPECT_EQ(server.LastRequest()["params"][0][1], json::array({"filename", "string", ""}));
  ASSERT_EQ(req->getContextNamesAsString(1, &names), S_OK);
  EXPECT_EQ(BstrView(names), u"Locals Globals");
  SysFreeString(source);
  SysFreeString(names);

  // A missing source member gives an empty string and S_OK, not an error.
  server.Result("Requester.getSourceCode", json::object());
  ASSERT_EQ(req->getSourceCode(nullptr, &source), S_OK);
  EXPECT_EQ(BstrView(source), u"");
  SysFreeString(source);
}

TEST_F(RequesterObjectTest, ChildrenNamesAreFullNamesEachEndedByALineFeed) {
  // The names come from the same remote method as the full child records; only the full names are
  // kept. Three children give three line feeds, the last one at the very end.
  server.Result("Requester.getChildrenInfos",
                {{"propertyInfo",
                  {Prop("x", "a.x", "1", "int", false), Prop("y", "a.y", "2", "int", false),
                   Prop("z", "a.z", "3", "int", true)}}});
  BSTR names = nullptr;
  Bstr parent(u"a");
  ASSERT_EQ(req->getChildrenNames(4, parent, &names), S_OK);
  EXPECT_EQ(BstrView(names), u"a.x\na.y\na.z\n");
  SysFreeString(names);
  // getChildrenNames has no radix parameter, so it sends 0; the values are not part of its result.
  EXPECT_EQ(server.LastRequest()["params"][0][3], json::array({"radix", "i4", 0}));

  // No children gives an empty string without a lone line feed.
  server.Result("Requester.getChildrenInfos", {{"propertyInfo", json::array()}});
  ASSERT_EQ(req->getChildrenNames(4, parent, &names), S_OK);
  EXPECT_EQ(BstrView(names), u"");
  SysFreeString(names);
}

TEST_F(RequesterObjectTest, SetBreakpointAttributeIsNotImplemented) {
  // The 5 must survive: the method returns before it touches its output or the network.
  INT ret = 5;
  Bstr attr(u"a"), val(u"v");
  EXPECT_EQ(req->setBreakpointAttribute(1, attr, val, &ret), E_NOTIMPL);
  EXPECT_EQ(ret, 5);
  EXPECT_EQ(Sent(), 0u);
}

TEST_F(RequesterObjectTest, NullOutPointersGiveEPointerWithoutTraffic) {
  // The other arguments are valid, so the null output is the only reason to refuse. The check must
  // come before the request, or a call such as addBreakpoint would change the service and then
  // report failure.
  Bstr s(u"x");
  EXPECT_EQ(req->hello(nullptr), E_POINTER);
  EXPECT_EQ(req->addBreakpoint(s, 1, 0, s, nullptr), E_POINTER);
  EXPECT_EQ(req->getDebugPropertyInfo(0, s, 10, nullptr), E_POINTER);
  EXPECT_EQ(req->getContextNamesAsString(0, nullptr), E_POINTER);
  EXPECT_EQ(req->getContext(s, 0, 10, nullptr), E_POINTER);
  EXPECT_EQ(req->getChildrenNames(0, s, nullptr), E_POINTER);
  EXPECT_EQ(req->getChildrenInfos(0, s, 10, nullptr), E_POINTER);
  EXPECT_EQ(req->getFrames(nullptr), E_POINTER);
  EXPECT_EQ(req->getCurrentFrame(nullptr), E_POINTER);
  EXPECT_EQ(req->getStackDepth(nullptr), E_POINTER);
  EXPECT_EQ(req->getFrameByLevel(0, nullptr), E_POINTER);
  EXPECT_EQ(req->getSourceCode(s, nullptr), E_POINTER);
  EXPECT_EQ(Sent(), 0u);
}

// ---- failures ------------------------------------------------------------------------

TEST_F(RequesterObjectTest, EveryFailedCallIsEFailWithNoErrorInfoAndOutputsUntouched) {
  // These cover an HTTP error status that also carries a fault, a plain fault, and a body that
  // breaks off, among others. The caller must not be able to tell them apart.
  const json failures[] = {
      {{"status", 500}, {"fault", {1, "boom"}}},
      {{"fault", {-32601, "no such method"}}},
      {{"body", "<methodResponse>"}},
      {{"sized", 600000}},
  };
  for (const auto& f : failures) {
    // No method has an answer of its own in this test, so "*" applies to all the calls below.
    server.Answer("*", f);
    // Setting and then taking a text leaves the error slot empty, so anything found at the end of
    // the round was put there by one of the calls.
    kx::com::SetErrorText(u"stale", u"stale");
    kx::com::TakeErrorText();
    LONG v = 7;
    SHORT s = 7;
    // A made-up address works as a marker because a failed call must neither free nor overwrite
    // it; freeing it would crash the test.
    BSTR b = reinterpret_cast<BSTR>(0x1);
    COMPropertyInfo info{};
    info.name = reinterpret_cast<BSTR>(0x2);
    COMFrame frame{};
    frame.lineno = 77;
    // Starts as null and not as a marker, because the array methods destroy an array that is
    // passed in.
    SAFEARRAY* arr = nullptr;
    Bstr x(u"x");
    EXPECT_EQ(req->hello(&v), E_FAIL);
    EXPECT_EQ(req->getStackDepth(&s), E_FAIL);
    EXPECT_EQ(req->addBreakpoint(x, 1, 0, x, &s), E_FAIL);
    EXPECT_EQ(req->getSourceCode(x, &b), E_FAIL);
    EXPECT_EQ(req->getChildrenNames(0, x, &b), E_FAIL);
    EXPECT_EQ(req->getDebugPropertyInfo(0, x, 10, &info), E_FAIL);
    EXPECT_EQ(req->getCurrentFrame(&frame), E_FAIL);
    EXPECT_EQ(req->getContext(x, 0, 10, &arr), E_FAIL);
    EXPECT_EQ(req->getFrames(&arr), E_FAIL);
    EXPECT_EQ(req->resumeExecution(4), E_FAIL);
    EXPECT_EQ(req->removeBreakpoint(1), E_FAIL);
    EXPECT_EQ(req->setDebugProperty(0, x, x, 10), E_FAIL);
    EXPECT_EQ(req->redirectStdOut(8008), E_FAIL);
    EXPECT_EQ(v, 7);
    EXPECT_EQ(s, 7);
    EXPECT_EQ(b, reinterpret_cast<BSTR>(0x1));
    EXPECT_EQ(info.name, reinterpret_cast<BSTR>(0x2));
    EXPECT_EQ(frame.lineno, 77);
    EXPECT_EQ(arr, nullptr);
    EXPECT_FALSE(kx::com::TakeErrorText().has_value()) << f.dump();
  }
}

TEST_F(RequesterObjectTest, UnreachableServiceFails) {
  // Replaces the port set by SetUp. A refused connection must look just like a bad answer: E_FAIL,
  // output kept, no error text.
  ConnectTo(kxtest::UnusedPort());
  LONG v = 7;
  EXPECT_EQ(req->hello(&v), E_FAIL);
  EXPECT_EQ(v, 7);
  EXPECT_FALSE(kx::com::TakeErrorText().has_value());
}

// ---- records and arrays ----------------------------------------------------------------

TEST_F(RequesterObjectTest, GetContextFillsARecordArray) {
  server.Result("Requester.getContext",
                {{"propertyInfo",
                  {Prop("x", "x", "1", "int", false), Prop("d", "d", "{...}", "dict", true)}}});
  SAFEARRAY* arr = nullptr;
  Bstr ctx(u"Locals");
  ASSERT_EQ(req->getContext(ctx, 2, 16, &arr), S_OK);
  ASSERT_NE(arr, nullptr);
  // Takes over the array, so it is released even when a later ASSERT leaves the test early.
  kx::com::SafeArray owned(arr);
  EXPECT_EQ(SafeArrayGetDim(arr), 1u);
  // Starting at -1 shows that both bounds are written. The upper bound is inclusive, so two
  // records give 0 to 1.
  LONG lb = -1, ub = -1;
  SafeArrayGetLBound(arr, 1, &lb);
  SafeArrayGetUBound(arr, 1, &ub);
  EXPECT_EQ(lb, 0);
  EXPECT_EQ(ub, 1);
  VARTYPE vt = 0;
  SafeArrayGetVartype(arr, &vt);
  EXPECT_EQ(vt, VT_RECORD);
  ComPtr<IRecordInfo> info;
  ASSERT_EQ(SafeArrayGetRecordInfo(arr, info.Put()), S_OK);
  GUID g{};
  info->GetGuid(&g);
  EXPECT_EQ(g, GUID_COMPropertyInfo);
  // Declared after the owner and so destroyed before it: access to the data must end before the
  // array is freed.
  kx::com::SafeArrayData data(arr);
  auto* p = data.As<COMPropertyInfo>();
  EXPECT_EQ(BstrView(p[0].name), u"x");
  EXPECT_EQ(BstrView(p[0].fullname), u"x");
  EXPECT_EQ(BstrView(p[0].PropValue), u"1");
  EXPECT_EQ(BstrView(p[0].PropType), u"int");
  EXPECT_EQ(p[0].hasChildren, 0);
  EXPECT_EQ(BstrView(p[1].PropType), u"dict");
  EXPECT_EQ(p[1].hasChildren, 1);  // 1, not VARIANT_TRUE
  json members = server.LastRequest()["params"][0];
  EXPECT_EQ(members[1], json::array({"context", "string", "Locals"}));
}

TEST_F(RequesterObjectTest, ArrayArgumentIsFreedFirstAndAnEmptyListGivesAnEmptyArray) {
  // An array of strings is passed in where records come back, so the old array cannot be reused
  // and has to be replaced.
  SAFEARRAY* old = SafeArrayCreateVector(VT_BSTR, 0, 3);
  SAFEARRAY* arr = old;
  server.Result("Requester.getChildrenInfos", {{"propertyInfo", json::array()}});
  Bstr parent(u"a");
  ASSERT_EQ(req->getChildrenInfos(0, parent, 10, &arr), S_OK);
  ASSERT_NE(arr, nullptr);
  // An empty list must give a real array with no elements. A null pointer would look like the
  // failure case below.
  EXPECT_EQ(arr->rgsabound[0].cElements, 0u);
  SafeArrayDestroy(arr);

  // On failure the passed-in array is already gone and the pointer cleared.
  arr = SafeArrayCreateVector(VT_BSTR, 0, 1);
  // The HTTP status decides: the answer carries a result, but 404 still fails the call.
  server.Answer("Requester.getFrames", {{"status", 404}, {"result", json::object()}});
  EXPECT_EQ(req->getFrames(&arr), E_FAIL);
  EXPECT_EQ(arr, nullptr);
}

// Run in a child process: unregistering the type library is process-wide.
bool RecordInfoFailureIsReported(IRequester* req) {
  // The object already exists by now, so activation is not affected; what fails is the record
  // lookup made inside the calls.
  kx::com::UnregisterTypeLibrary(LIBID_KXREQUESTERLib, 1, 0);
  using Op = std::function<HRESULT(SAFEARRAY**)>;
  Bstr x(u"x");
  const Op ops[] = {[&](SAFEARRAY** a) { return req->getContext(x, 0, 10, a); },
                    [&](SAFEARRAY** a) { return req->getChildrenInfos(0, x, 10, a); },
                    [&](SAFEARRAY** a) { return req->getFrames(a); }};
  bool ok = true;
  for (const auto& op : ops) {
    // Each call gets an integer array of its own to show that the argument is released even on
    // this early failure.
    SAFEARRAY* arr = SafeArrayCreateVector(VT_I4, 0, 2);
    HRESULT hr = op(&arr);
    // Taking the text also empties the slot, so each call is judged by the error it set itself.
    auto err = kx::com::TakeErrorText();
    // All three calls must fail alike. The text names COMPropertyInfo for getFrames as well,
    // although that method returns COMFrame records.
    ok = ok && hr == TYPE_E_LIBNOTREGISTERED && arr == nullptr && err.has_value() &&
         err->source == u"kxrequester.Requester.1" &&
         err->description == u"Can not create RecordInfo interface for COMPropertyInfo";
  }
  return ok;
}

TEST_F(RequesterObjectTest, RecordInfoFailureSetsErrorInfoBeforeAnyTraffic) {
  // This style starts the test program again for the child instead of only forking, so the child
  // runs SetUp with a server and registrations of its own.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The calls run before Sent() is read, because && goes from left to right. The exit code carries
  // the verdict, since failed expectations in the child would not reach the parent.
  EXPECT_EXIT(std::exit(RecordInfoFailureIsReported(req.Get()) && Sent() == 0 ? 0 : 1),
              testing::ExitedWithCode(0), "");
}

TEST_F(RequesterObjectTest, FramesAndTheirNestedData) {
  json withData = Frame("/b.py", 7, "<module>");
  withData["data"] = Frame("/c.py", 8, "g");
  json plain = Frame("/a.py", 3, "f");
  // A member the record does not have must be ignored, not make the frame unreadable.
  plain["extra"] = true;
  // This one answer serves all three frame methods: the current frame and a frame by level are
  // picked from the full list.
  server.Result("Requester.getFrames", {{"frames", {plain, withData}}});
  SAFEARRAY* arr = nullptr;
  ASSERT_EQ(req->getFrames(&arr), S_OK);
  kx::com::SafeArray owned(arr);
  ASSERT_EQ(owned.Count(), 2u);
  {
    kx::com::SafeArrayData data(arr);
    auto* f = data.As<COMFrame>();
    EXPECT_EQ(BstrView(f[0].file), u"/a.py");
    EXPECT_EQ(f[0].lineno, 3);
    EXPECT_EQ(BstrView(f[0].where), u"f");
    EXPECT_EQ(BstrView(f[0].data.file), u"");
    EXPECT_EQ(f[0].data.lineno, 0);
    EXPECT_EQ(BstrView(f[1].data.file), u"/c.py");
    EXPECT_EQ(f[1].data.lineno, 8);
    EXPECT_EQ(BstrView(f[1].data.where), u"g");
  }

  COMFrame frame{};
  // The current frame is the first in the list, the same as level 0.
  ASSERT_EQ(req->getCurrentFrame(&frame), S_OK);
  EXPECT_EQ(BstrView(frame.file), u"/a.py");
  ComPtr<IRecordInfo> info;
  ASSERT_EQ(GetRecordInfoFromGuids(LIBID_KXREQUESTERLib, 1, 0, 0, GUID_COMFrame, info.Put()), S_OK);
  // Releases the strings of the first answer, nested ones included, before the record is filled
  // again; otherwise they would leak.
  info->RecordClear(&frame);
  ASSERT_EQ(req->getFrameByLevel(1, &frame), S_OK);
  EXPECT_EQ(BstrView(frame.where), u"<module>");
  EXPECT_EQ(BstrView(frame.data.where), u"g");
  info->RecordClear(&frame);
}

TEST_F(RequesterObjectTest, FrameOutsideTheListIsInvalidArgAndLeavesTheRecord) {
  server.Result("Requester.getFrames", {{"frames", {Frame("/a.py", 3, "f"), Frame("/b.py", 4, "g")}}});
  // With two frames the valid levels are 0 and 1. The cases are one past the end, a negative level
  // and the largest SHORT.
  struct Case {
    SHORT level;
  } cases[] = {{2}, {-1}, {32767}};
  for (const auto& c : cases) {
    COMFrame frame{};
    frame.lineno = 99;
    // A made-up pointer shows that the record is neither cleared nor filled before the level has
    // been checked.
    frame.file = reinterpret_cast<BSTR>(0x3);
    EXPECT_EQ(req->getFrameByLevel(c.level, &frame), E_INVALIDARG) << c.level;
    EXPECT_EQ(frame.lineno, 99);
    EXPECT_EQ(frame.file, reinterpret_cast<BSTR>(0x3));
  }
  // With no frames even level 0 is out of range. The service did answer, so the result is
  // E_INVALIDARG and not E_FAIL.
  server.Result("Requester.getFrames", {{"frames", json::array()}});
  COMFrame frame{};
  frame.lineno = 99;
  EXPECT_EQ(req->getCurrentFrame(&frame), E_INVALIDARG);
  EXPECT_EQ(frame.lineno, 99);
}

TEST_F(RequesterObjectTest, DebugPropertyInfoFillsTheCallersRecord) {
  // Here propertyInfo is a single struct, whereas the listing calls receive an array of them.
  server.Result("Requester.getDebugPropertyInfo",
                {{"propertyInfo", Prop("[0]", "x[0]", "0x10", "int", true)}});
  COMPropertyInfo info{};
  Bstr expr(u"x[0]");
  ASSERT_EQ(req->getDebugPropertyInfo(1, expr, 16, &info), S_OK);
  EXPECT_EQ(BstrView(info.name), u"[0]");
  EXPECT_EQ(BstrView(info.fullname), u"x[0]");
  EXPECT_EQ(BstrView(info.PropValue), u"0x10");
  EXPECT_EQ(BstrView(info.PropType), u"int");
  EXPECT_EQ(info.hasChildren, 1);
  // The caller owns the four strings of the filled record and frees them by hand here.
  for (BSTR b : {info.name, info.fullname, info.PropValue, info.PropType}) SysFreeString(b);
}

// ---- IDispatch -------------------------------------------------------------------------

TEST_F(RequesterObjectTest, NamesMapToTheirDispIds) {
  // The ids do not follow one sequence. getContext and getChildrenInfos share their low part with
  // getContextNamesAsString and getChildrenNames and differ by 0x6004, and redirectStdin has
  // 0x60020011. Clients may have these numbers built in, so they must not be renumbered.
  struct Case {
    const char16_t* name;
    DISPID id;
  } cases[] = {
      {u"addBreakpoint", 0x60030001},      {u"connect", 0x60030002},
      {u"getDebugPropertyInfo", 0x60030003}, {u"hello", 0x60030004},
      {u"removeBreakpoint", 0x60030005},   {u"resumeExecution", 0x60030006},
      {u"setDebugProperty", 0x60030007},   {u"getContextNamesAsString", 0x60030008},
      {u"getContext", 0x60040008},         {u"getChildrenNames", 0x60030009},
      {u"getChildrenInfos", 0x60040009},   {u"getFrames", 0x6003000a},
      {u"getCurrentFrame", 0x6003000b},    {u"getStackDepth", 0x6003000c},
      {u"getFrameByLevel", 0x6003000d},    {u"redirectStderr", 0x6003000e},
      {u"redirectStdOut", 0x6003000f},     {u"redirectStdin", 0x60020011},
      {u"getSourceCode", 0x6003001a},      {u"setBreakpointAttribute", 0x6003001b},
  };
  for (const auto& c : cases) {
    DISPID id = 0;
    EXPECT_EQ(kx::com::GetDispId(req.Get(), c.name, &id), S_OK);
    EXPECT_EQ(id, c.id);
  }
}

TEST_F(RequesterObjectTest, CallsByDispId) {
  server.Result("Requester.hello", {{"status", "hello"}});
  server.Result("Requester.addBreakpoint", {{"breakpointNumber", 70000}});
  server.Result("Requester.getContext", {{"propertyInfo", {Prop("x", "x", "1", "int", true)}}});
  server.Result("Requester.getFrames", {{"frames", {Frame("/a.py", 3, "f"), Frame("/b.py", 9, "g")}}});

  LONG alive = 0;
  // An output parameter is passed as a by-reference variant, and the method writes through it into
  // the local variable.
  ASSERT_EQ(kx::com::InvokeById(req.Get(), 0x60030004, DISPATCH_METHOD, {Variant::ByRef(&alive)}), S_OK);
  EXPECT_EQ(alive, 1);

  SHORT index = 0;
  // The arguments are added in the order in which the method declares them, with the output last.
  std::vector<Variant> args;
  args.emplace_back(u"file:///a.py");
  args.emplace_back(SHORT{5});
  args.emplace_back(true);  // VT_BOOL VARIANT_TRUE
  args.emplace_back(u"");
  args.push_back(Variant::ByRef(&index));
  ASSERT_EQ(kx::com::InvokeById(req.Get(), 0x60030001, DISPATCH_METHOD, std::move(args)), S_OK);
  // The cut to 16 bits is the same as for a direct call: 70000 becomes 4464.
  EXPECT_EQ(index, 4464);
  EXPECT_EQ(server.LastRequest()["params"][0][3], json::array({"temporary", "boolean", 1}));

  SAFEARRAY* arr = nullptr;
  // The vector was moved from, which leaves its contents unspecified; clearing it makes it certain
  // to be empty before reuse.
  args.clear();
  args.emplace_back(u"Locals");
  args.emplace_back(SHORT{0});
  args.emplace_back(SHORT{10});
  args.push_back(Variant::ArrayByRef(&arr, VT_RECORD));
  ASSERT_EQ(kx::com::InvokeById(req.Get(), 0x60040008, DISPATCH_METHOD, std::move(args)), S_OK);
  ASSERT_NE(arr, nullptr);
  {
    kx::com::SafeArray owned(arr);
    kx::com::SafeArrayData data(arr);
    EXPECT_EQ(BstrView(data.As<COMPropertyInfo>()[0].name), u"x");
  }

  // A record variant has to carry the description of its layout, so this is fetched before the
  // call. It also clears the record at the end.
  ComPtr<IRecordInfo> info;
  ASSERT_EQ(GetRecordInfoFromGuids(LIBID_KXREQUESTERLib, 1, 0, 0, GUID_COMFrame, info.Put()), S_OK);
  COMFrame frame{};
  args.clear();
  args.emplace_back(SHORT{1});
  args.push_back(Variant::RecordByRef(&frame, info.Get()));
  ASSERT_EQ(kx::com::InvokeById(req.Get(), 0x6003000d, DISPATCH_METHOD, std::move(args)), S_OK);
  EXPECT_EQ(BstrView(frame.file), u"/b.py");
  EXPECT_EQ(frame.lineno, 9);
  info->RecordClear(&frame);

  // Through IDispatch a failed call comes back as the exception of the member: E_FAIL,
  // with no description of the fault.
  server.Answer("Requester.hello", {{"fault", {1, "x"}}});
  kx::com::DispatchError error;
  // This call goes by name, so it covers the id lookup as well. DISP_E_EXCEPTION is only the outer
  // status; the method's own HRESULT arrives in scode.
  EXPECT_EQ(kx::com::CallMethod(req.Get(), u"hello", {Variant::ByRef(&alive)}, nullptr, &error),
            DISP_E_EXCEPTION);
  EXPECT_EQ(error.scode, E_FAIL);
  EXPECT_EQ(error.description, u"");
}

}  // namespace
