// Activation: apartments, CLSID text, ProgIDs with CurVer, class objects registered by
// the process, and InprocServer32 libraries found through the registry.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <thread>

#include "platform/com/activation.h"
#include "platform/com/classfactory.h"
#include "platform/win/codepage.h"
#include "platform/win/registry.h"
#include "tests/com/com_test_support.h"
#include "tests/support/test_env.h"

namespace {

using kx::com::ComPtr;
using kxtest::IProbe;
using kxtest::Probe;
using win::Hive;
namespace reg = win::registry;

// The first activation of this class must fail, so nothing may register it before
// ProcessClassObjectsComeFirst does.
const CLSID kProbeClsid = kx::com::Guid("{7D7E3C52-2B0C-4E8A-9F0B-3C9A61F0D0A0}");
const CLSID kNowhere = kx::com::Guid("{7D7E3C52-2B0C-4E8A-9F0B-3C9A61F0D0FF}");

// The formatted GUID includes its braces, as the registry's key names require.
std::string ClsidKey(const CLSID& c) { return "CLSID\\" + kx::com::FormatGuid(c); }

TEST(Activation, ApartmentCountsPerThread) {
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
  // A repeated call on the same thread answers S_FALSE but still counts, while the refused change
  // of mode does not. Two successes therefore need the two CoUninitialize calls below, and a third
  // would be one too many.
  EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
  HRESULT other = E_FAIL;
  // A new thread has no apartment yet, so it may choose the other mode while this one keeps its
  // own. The join comes before the result is read.
  std::thread([&] {
    other = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    CoUninitialize();
  }).join();
  EXPECT_EQ(other, S_OK);
  CoUninitialize();
  CoUninitialize();
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);  // fully uninitialised before
  CoUninitialize();
}

TEST(Activation, GuidText) {
  // The text has 38 characters with its braces and hyphens, and the 39th place is for the NUL. The
  // returned count includes it, so a buffer of 38 is too small and gives 0.
  OLECHAR buf[39];
  const CLSID c = kx::com::Guid("{dc47eaa3-cfb8-438a-86d5-2776675c2fab}");
  ASSERT_EQ(StringFromGUID2(c, buf, 39), 39);
  EXPECT_EQ(std::u16string(buf), u"{DC47EAA3-CFB8-438A-86D5-2776675C2FAB}");
  EXPECT_EQ(StringFromGUID2(c, buf, 38), 0);
  LPOLESTR text = nullptr;
  ASSERT_EQ(StringFromCLSID(c, &text), S_OK);
  CLSID back{};
  EXPECT_EQ(CLSIDFromString(text, &back), S_OK);
  EXPECT_EQ(back, c);
  // The string was allocated for the caller, who has to free it, and only after the conversion
  // back has read it.
  CoTaskMemFree(text);
  // The three bad texts fail for different reasons: a letter that is not hexadecimal, a missing
  // hyphen, and a name that is not a registered ProgID.
  EXPECT_EQ(CLSIDFromString(u"{DC47EAA3-CFB8-438A-86D5-2776675C2FAX}", &back), CO_E_CLASSSTRING);
  EXPECT_EQ(CLSIDFromString(u"{DC47EAA3CFB8-438A-86D5-2776675C2FAB}", &back), CO_E_CLASSSTRING);
  EXPECT_EQ(CLSIDFromString(u"No.Such.ProgId", &back), CO_E_CLASSSTRING);
  IID iid{};
  EXPECT_EQ(IIDFromString(u"DC47EAA3-CFB8-438A-86D5-2776675C2FAB", &iid), E_INVALIDARG);  // braces required
}

TEST(Activation, ProgIdFollowsCurVer) {
  const CLSID c = kx::com::Guid("{346C674D-AD89-45FB-9A59-A56AE9C8B5FE}");
  reg::SetValue(Hive::ClassesRoot, "Kx.Thing.2\\CLSID", "", kx::com::FormatGuid(c));
  // The name without a version has no CLSID of its own: the lookup goes from Kx.Thing through
  // CurVer to Kx.Thing.2 and takes the CLSID there.
  reg::SetValue(Hive::ClassesRoot, "Kx.Thing\\CurVer", "", std::string("Kx.Thing.2"));
  reg::SetValue(Hive::ClassesRoot, ClsidKey(c) + "\\ProgID", "", std::string("Kx.Thing.2"));
  CLSID got{};
  ASSERT_EQ(CLSIDFromProgID(u"Kx.Thing.2", &got), S_OK);
  EXPECT_EQ(got, c);
  // Cleared before each lookup, so that the value from the one before cannot make the comparison
  // pass.
  got = GUID_NULL;
  ASSERT_EQ(CLSIDFromProgID(u"KX.THING", &got), S_OK);  // version-independent, any case
  EXPECT_EQ(got, c);
  got = GUID_NULL;
  ASSERT_EQ(CLSIDFromString(u"Kx.Thing", &got), S_OK);
  EXPECT_EQ(got, c);
  LPOLESTR progId = nullptr;
  ASSERT_EQ(ProgIDFromCLSID(c, &progId), S_OK);
  EXPECT_EQ(std::u16string(progId), u"Kx.Thing.2");
  CoTaskMemFree(progId);
  EXPECT_EQ(ProgIDFromCLSID(kNowhere, &progId), REGDB_E_CLASSNOTREG);

  // Unknown, looping, malformed, and reaching outside its own key.
  reg::SetValue(Hive::ClassesRoot, "Kx.Loop.A\\CurVer", "", std::string("Kx.Loop.B"));
  reg::SetValue(Hive::ClassesRoot, "Kx.Loop.B\\CurVer", "", std::string("Kx.Loop.A"));
  reg::SetValue(Hive::ClassesRoot, "Kx.Bad\\CLSID", "", std::string("not a guid"));
  // This entry holds a valid GUID, so the lookup further down can fail only because the backslash
  // in the name is refused.
  reg::SetValue(Hive::ClassesRoot, "CLSID\\CLSID", "", kx::com::FormatGuid(c));
  for (const char16_t* p : {u"Kx.Missing", u"Kx.Loop.A", u"Kx.Bad", u"CLSID\\CLSID", u""})
    EXPECT_EQ(CLSIDFromProgID(p, &got), CO_E_CLASSSTRING) << win::Utf16ToUtf8(p);
  EXPECT_EQ(CLSIDFromProgID(nullptr, &got), E_INVALIDARG);
}

TEST(Activation, ProcessClassObjectsComeFirst) {
  // An address that is plainly not an object shows that a failed creation sets the out pointer to
  // null and does not just leave it alone.
  IUnknown* none = reinterpret_cast<IUnknown*>(1);
  EXPECT_EQ(CoCreateInstance(kProbeClsid, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&none)),
            REGDB_E_CLASSNOTREG);
  EXPECT_EQ(none, nullptr);

  auto factory = kx::com::Make<kx::com::ClassFactory<Probe>>();
  DWORD cookie = 0;
  // The factory is registered only in this process, with no registry entry, so the creation that
  // follows must find it in the table of class objects.
  ASSERT_EQ(CoRegisterClassObject(kProbeClsid, factory.Get(), CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie), S_OK);
  EXPECT_NE(cookie, 0u);
  ComPtr<IProbe> probe;
  ASSERT_EQ(kx::com::CreateInstance(kProbeClsid, probe.Put()), S_OK);
  LONG v = 0;
  probe->Value(&v);
  EXPECT_EQ(v, 7);
  ComPtr<IUnknown> agg;
  // A non-null outer object asks for aggregation, which this factory refuses.
  EXPECT_EQ(CoCreateInstance(kProbeClsid, probe.Get(), CLSCTX_ALL, IID_IUnknown, agg.PutVoid()), CLASS_E_NOAGGREGATION);
  ComPtr<IDispatch> wrongIface;
  EXPECT_EQ(CoCreateInstance(kProbeClsid, nullptr, CLSCTX_ALL, IID_IDispatch, wrongIface.PutVoid()), E_NOINTERFACE);

  // Registered objects win over the registry, and suspended ones wait.
  reg::SetValue(Hive::ClassesRoot, ClsidKey(kProbeClsid) + "\\InprocServer32", "", std::string("/nonexistent.so"));
  ASSERT_EQ(kx::com::CreateInstance(kProbeClsid, probe.Put()), S_OK);
  EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
  // A cookie is spent after one revocation, so the second attempt has to say so.
  EXPECT_EQ(CoRevokeClassObject(cookie), CO_E_OBJNOTREG);
  EXPECT_EQ(kx::com::CreateInstance(kProbeClsid, probe.Put()), CO_E_DLLNOTFOUND);
  ASSERT_EQ(CoRegisterClassObject(kProbeClsid, factory.Get(), CLSCTX_LOCAL_SERVER, REGCLS_SUSPENDED, &cookie), S_OK);
  EXPECT_EQ(kx::com::CreateInstance(kProbeClsid, probe.Put()), CO_E_DLLNOTFOUND);
  CoResumeClassObjects();
  EXPECT_EQ(kx::com::CreateInstance(kProbeClsid, probe.Put()), S_OK);
  CoRevokeClassObject(cookie);
}

TEST(Activation, InprocServerFromTheRegistry) {
  // With RTLD_NOLOAD this returns a handle only if the library is already in the process. That
  // handle is a reference too and must be closed. The test needs to see the library unloaded,
  // which another user of it would prevent.
  if (void* already = dlopen(kxtest::WidgetLibraryPath(), RTLD_NOW | RTLD_NOLOAD)) {
    dlclose(already);
    GTEST_SKIP() << "the widget library is already loaded in this process (run one case per process)";
  }
  // The component writes its own keys.
  void* h = dlopen(kxtest::WidgetLibraryPath(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(h, nullptr);
  auto registerServer = reinterpret_cast<DllRegisterServerFn>(dlsym(h, "DllRegisterServer"));
  ASSERT_NE(registerServer, nullptr);
  ASSERT_EQ(registerServer(), S_OK);
  // Dropped before the activation, so that the library has to be found and loaded through the keys
  // it has just written.
  dlclose(h);
  ASSERT_EQ(dlopen(kxtest::WidgetLibraryPath(), RTLD_NOW | RTLD_NOLOAD), nullptr);  // really gone
  EXPECT_EQ(reg::GetString(Hive::ClassesRoot, ClsidKey(kxtest::kWidgetClsid) + "\\InprocServer32"),
            std::string(kxtest::WidgetLibraryPath()));

  ComPtr<IWidget> w;
  ASSERT_EQ(kx::com::CreateInstance(kxtest::kWidgetIndependentProgId, w.Put()), S_OK);
  LONG diff = 0;
  EXPECT_EQ(w->Sub(5, 2, &diff), S_OK);
  EXPECT_EQ(diff, 3);
  // Records registered by the library at load are there while it is loaded.
  ComPtr<IRecordInfo> ri;
  EXPECT_EQ(GetRecordInfoFromGuids(kxtest::kWidgetLib, 1, 0, 0, kxtest::kFrameGuid, ri.Put()), S_OK);
  ri = nullptr;

  // Still in use: stays loaded.
  CoFreeUnusedLibraries();
  // This probe adds a reference of its own; without the dlclose below, the library could not be
  // unloaded later in the test.
  void* probe = dlopen(kxtest::WidgetLibraryPath(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(probe, nullptr);
  dlclose(probe);
  LONG n = 0;
  EXPECT_EQ(w.As<IGadget>()->Ping(&n), S_OK);
  // The last object has to go first, because CoFreeUnusedLibraries unloads only what is no longer
  // in use.
  w = nullptr;
  CoFreeUnusedLibraries();
  EXPECT_EQ(dlopen(kxtest::WidgetLibraryPath(), RTLD_NOW | RTLD_NOLOAD), nullptr);
  EXPECT_EQ(GetRecordInfoFromGuids(kxtest::kWidgetLib, 1, 0, 0, kxtest::kFrameGuid, ri.Put()), TYPE_E_LIBNOTREGISTERED);
  // And comes back on the next activation.
  ASSERT_EQ(kx::com::CreateInstance(kxtest::kWidgetClsid, w.Put()), S_OK);
}

TEST(Activation, BadInprocServers) {
  // Each CLSID stands for one way to fail, so that no entry hides the error of another.
  const CLSID noEntry = kx::com::Guid("{7D7E3C52-2B0C-4E8A-9F0B-3C9A61F0D0B1}");
  const CLSID wrongClass = kx::com::Guid("{7D7E3C52-2B0C-4E8A-9F0B-3C9A61F0D0B2}");
  const CLSID emptyPath = kx::com::Guid("{7D7E3C52-2B0C-4E8A-9F0B-3C9A61F0D0B3}");
  // A library without DllGetClassObject (the COM layer itself).
  reg::SetValue(Hive::ClassesRoot, ClsidKey(noEntry) + "\\InprocServer32", "", std::string(KX_KXCOM_PATH));
  // The library loads and has the entry point but does not know this CLSID, so the refusal comes
  // from the library and not from the search.
  reg::SetValue(Hive::ClassesRoot, ClsidKey(wrongClass) + "\\InprocServer32", "",
                std::string(kxtest::WidgetLibraryPath()));
  reg::SetValue(Hive::ClassesRoot, ClsidKey(emptyPath) + "\\InprocServer32", "", std::string());
  // A key with no server below it counts as not registered, just like an empty path.
  reg::CreateKey(Hive::ClassesRoot, ClsidKey(kNowhere));
  void* p = nullptr;
  EXPECT_EQ(CoCreateInstance(noEntry, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &p), CO_E_ERRORINDLL);
  EXPECT_EQ(CoCreateInstance(wrongClass, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &p), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(CoCreateInstance(emptyPath, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &p), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(CoCreateInstance(kNowhere, nullptr, CLSCTX_ALL, IID_IUnknown, &p), REGDB_E_CLASSNOTREG);
  // The same class gave CO_E_ERRORINDLL above. Asking only for a local server skips the
  // InprocServer32 entry, so the library is not tried.
  EXPECT_EQ(CoCreateInstance(noEntry, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown, &p), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(p, nullptr);
  // With nowhere to put the result, the call must fail before it looks for a server.
  EXPECT_EQ(CoCreateInstance(noEntry, nullptr, CLSCTX_ALL, IID_IUnknown, nullptr), E_POINTER);
}

TEST(Activation, DamagedRegistryIsAnErrorCode) {
  // A good entry is written first, so the lookup below would succeed if the file were still
  // readable.
  reg::SetValue(Hive::ClassesRoot, "Kx.Some\\CLSID", "", std::string("{346C674D-AD89-45FB-9A59-A56AE9C8B5FE}"));
  kxtest::WriteFile(win::RegistryFile(), "this is not a registry file\n\x01\x02");
  CLSID c{};
  // The error must differ from the one for an unknown name, or a damaged file would look like a
  // component that is not installed.
  EXPECT_EQ(CLSIDFromProgID(u"Kx.Some", &c), REGDB_E_READREGDB);
  void* p = nullptr;
  EXPECT_EQ(CoCreateInstance(kNowhere, nullptr, CLSCTX_ALL, IID_IUnknown, &p), REGDB_E_READREGDB);
}

}  // namespace
