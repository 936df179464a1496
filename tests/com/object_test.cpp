// IUnknown, ComPtr and Object: the QueryInterface chain, identity, reference counts.
#include <gtest/gtest.h>

#include "platform/com/comptr.h"
#include "platform/com/object.h"
#include "tests/com/com_test_support.h"

namespace {

using kx::com::ComPtr;
using kxtest::IProbe;
using kxtest::Probe;

// Checks the object model beneath the COM classes: interface ids and their inheritance at compile
// time, then QueryInterface, reference counting and module counts at run time. Widgets come from
// the separately loaded library and Probe objects from this program, so the tests can tell the two
// module counts apart. Probe reports its destruction through an int and its current count through
// Refs.
static_assert(kx::com::IidOf<IUnknown>() == kx::com::Guid("00000000-0000-0000-C000-000000000046"));
static_assert(kx::com::IidOf<IDispatch>() == kx::com::Guid("00020400-0000-0000-C000-000000000046"));
static_assert(kx::com::ChainHasIid<IWidget>(IID_IDispatch));
static_assert(!kx::com::ChainHasIid<IGadget>(IID_IDispatch));
static_assert(kx::com::Interface<IWidget>);

// An interface that forgot its own IID is not an interface of its own.
struct IForgetful : IWidget {};
// IForgetful inherits kx_interface_self from IWidget, so the returned pointer type does not name
// IForgetful.
static_assert(!std::is_same_v<std::remove_pointer_t<decltype(std::declval<IForgetful&>().kx_interface_self())>,
                              IForgetful>);

TEST(Object, QueryInterfaceWalksEachInterfaceChain) {
  ComPtr<IWidget> w = kxtest::NewWidget();
  ASSERT_TRUE(w);
  ComPtr<IUnknown> viaWidget, viaGadget;
  ComPtr<IDispatch> disp;
  ComPtr<IGadget> gadget;
  EXPECT_EQ(w->QueryInterface(IID_IUnknown, viaWidget.PutVoid()), S_OK);
  EXPECT_EQ(w.As(&disp), S_OK);
  EXPECT_EQ(w.As(&gadget), S_OK);
  EXPECT_EQ(gadget->QueryInterface(IID_IUnknown, viaGadget.PutVoid()), S_OK);
  // One identity, whichever interface asked; IDispatch is the dual's own pointer.
  EXPECT_EQ(viaWidget.Get(), viaGadget.Get());
  EXPECT_EQ(static_cast<void*>(disp.Get()), static_cast<void*>(w.Get()));
  // The gadget interface is a separate part of the same object with another address, so comparing
  // raw pointers is no identity test; SameObject is.
  EXPECT_NE(static_cast<void*>(gadget.Get()), static_cast<void*>(w.Get()));
  EXPECT_TRUE(kx::com::SameObject(gadget.Get(), disp.Get()));
  // Round trip back from the second interface.
  ComPtr<IWidget> back = gadget.As<IWidget>();
  EXPECT_EQ(back.Get(), w.Get());

  // The non-null dummy shows that a failed query clears the out pointer.
  void* p = reinterpret_cast<void*>(1);
  EXPECT_EQ(w->QueryInterface(kx::com::IidOf<IProbe>(), &p), E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(w->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
  EXPECT_FALSE(w.As<IProbe>());
}

TEST(Object, LastReleaseDestroysAndModuleCountFollows) {
  int destroyed = 0;
  // Compared relative to this value, since other objects of this program may be alive.
  long before = kx::com::ModuleLock::Count();
  auto* raw = new Probe(&destroyed);  // starts with the caller's one reference
  EXPECT_EQ(kx::com::ModuleLock::Count(), before + 1);
  EXPECT_EQ(kx::com::ModuleLock::CanUnloadNow(), S_FALSE);
  // This second reference stays with raw and keeps the probe alive after the block below.
  EXPECT_EQ(raw->AddRef(), 2u);
  {
    ComPtr<IProbe> a = kx::com::AttachPtr<IProbe>(raw);  // takes one reference
    ComPtr<IProbe> b = a;                               // copy adds one
    // One reference each for raw, a and b.
    EXPECT_EQ(raw->Refs(), 3u);
    ComPtr<IProbe> c = std::move(b);                     // move adds none
    EXPECT_FALSE(b);
    EXPECT_EQ(raw->Refs(), 3u);
    ComPtr<IUnknown> u = c;                              // converting copy
    EXPECT_EQ(raw->Refs(), 4u);
    // Detach empties c without releasing, so the count stays at 4: raw, a, u and detached.
    IProbe* detached = c.Detach();
    EXPECT_EQ(raw->Refs(), 4u);
    detached->Release();
    ComPtr<IProbe> d;
    a.CopyTo(d.Put());
    // Releasing detached brought the count to 3, and the copy into d makes it 4 again.
    EXPECT_EQ(raw->Refs(), 4u);
    d = nullptr;
  }
  // a and u have let go at the end of the block, leaving raw's one reference.
  EXPECT_EQ(destroyed, 0);
  EXPECT_EQ(raw->Release(), 0u);
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(kx::com::ModuleLock::Count(), before);
}

TEST(Object, PutReleasesWhatWasHeldBeforeAnOutCall) {
  int destroyed = 0;
  ComPtr<IProbe> p = kx::com::Make<Probe>(&destroyed);
  ComPtr<IProbe> other = kx::com::Make<Probe>();
  IProbe** slot = p.Put();
  // p held the sole reference, so Put has already destroyed the first probe.
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(*slot, nullptr);
  other.CopyTo(slot);
  EXPECT_EQ(p.Get(), other.Get());
  LONG v = 0;
  EXPECT_EQ(p->Value(&v), S_OK);
  EXPECT_EQ(v, 7);
}

TEST(Object, EachLibraryCountsOnlyItsOwnObjects) {
  auto count = kxtest::WidgetSymbol<long (*)()>("KxTestWidgetModuleCount");
  auto canUnload = kxtest::WidgetSymbol<DllCanUnloadNowFn>("DllCanUnloadNow");
  ASSERT_TRUE(count && canUnload);
  long mine = kx::com::ModuleLock::Count();
  // Our objects, including an Object<IClassFactory> like the library's own factory.
  ComPtr<IProbe> probe = kx::com::Make<Probe>();
  // This uses the same Object<IClassFactory> template as the library. If the two modules shared
  // its counter, the library's count would rise here.
  struct Factory : kx::com::Object<IClassFactory> {
    HRESULT CreateInstance(IUnknown*, REFIID, void**) override { return E_NOTIMPL; }
    HRESULT LockServer(BOOL) override { return S_OK; }
  };
  ComPtr<IClassFactory> factory = kx::com::AttachPtr<IClassFactory>(new Factory);
  EXPECT_EQ(count(), 0);
  EXPECT_EQ(canUnload(), S_OK);

  ComPtr<IWidget> w = kxtest::NewWidget();
  ASSERT_TRUE(w);
  EXPECT_EQ(count(), 1);
  EXPECT_EQ(canUnload(), S_FALSE);
  // The two are probe and factory; the widget is counted in its own library.
  EXPECT_EQ(kx::com::ModuleLock::Count(), mine + 2);
  w = nullptr;
  EXPECT_EQ(count(), 0);

  // LockServer keeps a library loaded without objects.
  auto get = kxtest::WidgetSymbol<DllGetClassObjectFn>("DllGetClassObject");
  ComPtr<IClassFactory> wf;
  ASSERT_EQ(get(kxtest::kWidgetClsid, IID_IClassFactory, wf.PutVoid()), S_OK);
  // The lock belongs to the library, not to this factory object: it outlasts wf and can be undone
  // through a newly obtained factory.
  wf->LockServer(TRUE);
  wf = nullptr;
  EXPECT_EQ(canUnload(), S_FALSE);
  ASSERT_EQ(get(kxtest::kWidgetClsid, IID_IClassFactory, wf.PutVoid()), S_OK);
  wf->LockServer(FALSE);
  wf = nullptr;
  EXPECT_EQ(canUnload(), S_OK);
  void* none = nullptr;
  EXPECT_EQ(get(kx::com::Guid("{00000000-0000-0000-0000-0000000000AA}"), IID_IClassFactory, &none),
            CLASS_E_CLASSNOTAVAILABLE);
}

}  // namespace
