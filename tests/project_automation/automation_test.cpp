// The browse objects, the automation objects of projects and items, the collection
// of all open projects and the automation events.
#include <ctime>

#include "platform/com/dispatch.h"
#include "platform/vsip/automation.h"
#include "platform/win/fileinfo.h"
#include "platform/win/registry.h"
#include "project/model/automation.h"
#include "project/model/browse_objects.h"
#include "project/model/type_library.h"
#include "project/model/ui_strings.h"
#include "common/paths.h"
#include "project/project_fixture.h"

namespace projtest {
namespace {

using kx::com::ComPtr;
using kx::com::Variant;

// A failed read only records a test failure and the code goes on. A property that holds no
// dispatch object comes back as an empty pointer, so callers that use the result directly rely on
// the property being an object.
ComPtr<IDispatch> Prop(IVsHierarchy* h, VSITEMID item, VSHPROPID prop) {
  Variant v;
  EXPECT_EQ(h->GetProperty(item, prop, &v), S_OK);
  return v.vt == VT_DISPATCH ? ComPtr<IDispatch>(v.pdispVal) : ComPtr<IDispatch>();
}

// A member's own failure reaches a late-bound caller as an exception with its code.
HRESULT Code(HRESULT hr, const kx::com::DispatchError& e) { return hr == DISP_E_EXCEPTION ? e.scode : hr; }

// Pass a third argument to expect a failure: the code compared is the member's own, unwrapped by
// Code. The name is streamed into the message because many checks share this line.
Variant Get(IDispatch* d, std::u16string_view name, HRESULT expect = S_OK) {
  Variant v;
  kx::com::DispatchError e;
  EXPECT_EQ(Code(kx::com::GetProperty(d, name, &v, &e), e), expect) << kx::WideToAnsi(name);
  return v;
}

// The pointer passed in must not be null, as QueryInterface is called on it at once. A refused
// interface is recorded and gives back an empty pointer.
template <class I>
ComPtr<I> As(IUnknown* u) {
  ComPtr<I> p;
  EXPECT_EQ(u->QueryInterface(I::iid, reinterpret_cast<void**>(p.Put())), S_OK);
  return p;
}

class AutomationTest : public ProjectTest {
 protected:
  ComPtr<kx::project::CPythonProject> Sited(const std::string& name) {
    auto p = NewProject(name);
    p->SetSite(env_->site());
    return p;
  }
  // The new file holds the six bytes of "x = 1\n", which the size check below counts on. The item
  // is looked up again by the same path to get its id, so the add must have worked before Id is
  // called.
  VSITEMID Add(kx::project::CPythonProject* p, const std::string& rel) {
    std::u16string path = W(Touch(rel, "x = 1\n"));
    EXPECT_EQ(p->AddExistingFile(path), S_OK);
    return p->FindByPath(path)->Id();
  }
};

TEST_F(AutomationTest, TheBrowseObjectsAnswerByTheTypeLibrarysNamesAndIds) {
  auto p = Sited("Demo.pythonproj");
  auto project = Prop(p.Get(), VSITEMID_ROOT, VSHPROPID_BrowseObject);
  auto file = Prop(p.Get(), Add(p.Get(), "src/a.py"), VSHPROPID_BrowseObject);
  for (auto [object, name] : {std::pair{project.Get(), "PythonProject"}, std::pair{file.Get(), "File"}}) {
    for (const auto& m : kx::project::FindTypeLibInterface(name)->members) {
      // Starts at a value no lookup is expected to give, so a call that reports success without
      // filling in the id shows up as a mismatch.
      DISPID id = -99;
      EXPECT_EQ(kx::com::GetDispId(object, kx::AnsiToWide(m.name), &id), S_OK) << m.name;
      EXPECT_EQ(id, m.dispid) << m.name;
    }
  }
  EXPECT_EQ(Get(project.Get(), u"Name").StrView(), u"Demo");
  // The path is the folder with a closing slash, without the project's file name. FilePath of a
  // file follows the same form.
  EXPECT_EQ(Get(project.Get(), u"ProjectPath").StrView(), W(dir_.string() + "/"));
  EXPECT_EQ(Get(file.Get(), u"FilePath").StrView(), W((dir_ / "src").string() + "/"));
  EXPECT_EQ(Get(file.Get(), u"IsOutput").boolVal, VARIANT_FALSE);
  // The size arrives as a double. Here it is 6: five characters and the line end.
  EXPECT_EQ(Get(file.Get(), u"Size").dblVal, 6.0);

  // IsDirty: true sets it, any other value clears it.
  EXPECT_EQ(kx::com::PutProperty(project.Get(), u"IsDirty", Variant(true)), S_OK);
  EXPECT_TRUE(p->IsDirty());
  EXPECT_EQ(kx::com::PutProperty(project.Get(), u"IsDirty", Variant(false)), S_OK);
  EXPECT_FALSE(p->IsDirty());

  // The configuration is itself an object, and the later lookup of ScriptArguments goes through
  // it, so a missing one must end the test here.
  ComPtr<IDispatch> config(Get(project.Get(), u"ProjectConfig").pdispVal);
  ASSERT_TRUE(config);
  Variant out;
  EXPECT_EQ(kx::com::GetProperty(config.Get(), u"ScriptArguments", &out), S_OK);
}

TEST_F(AutomationTest, FileAttributesComeFromTheDiskAndFailWhenItIsGone) {
  auto p = Sited("Demo.pythonproj");
  VSITEMID id = Add(p.Get(), "a.py");
  auto file = Prop(p.Get(), id, VSHPROPID_BrowseObject);
  // Written at 10:00:01 local time, read back in two-second steps.
  std::tm t{};
  // Years count from 1900 and months from 0, so 4 is May. The -1 lets mktime work out whether
  // daylight saving time applies on that day.
  t.tm_year = 2024 - 1900, t.tm_mon = 4, t.tm_mday = 17, t.tm_hour = 10, t.tm_min = 0, t.tm_sec = 1, t.tm_isdst = -1;
  fs::last_write_time(dir_ / "a.py", std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(std::mktime(&t))));
  // A DOS date keeps years since 1980 from bit 9, the month from bit 5 and the day below: 2024
  // gives 44, so the sum is 22528 + 160 + 17 = 22705. The hour starts at bit 11 of the time.
  // Seconds are stored halved, so the odd second written above is lost and 10:00:00 is expected.
  double expected = kx::project::DosToAutomationDate((44 << 9) | (5 << 5) | 17, 10 << 11);
  EXPECT_DOUBLE_EQ(Get(file.Get(), u"ModifiedDate").date, expected);
  // Checks the converter on its own, since the line above compares two values that may both come
  // from it. The fraction of an automation date is the part of the day gone by, here 10/24 or
  // about 0.4167.
  EXPECT_NEAR(expected - static_cast<long>(expected), 10.0 / 24, 1e-9);

  // Setting the attribute is checked twice, on the disk and through the property, so a value
  // merely remembered by the object would not pass.
  EXPECT_EQ(kx::com::PutProperty(file.Get(), u"ReadOnly", Variant(true)), S_OK);
  EXPECT_TRUE(win::IsReadOnly(dir_ / "a.py"));
  EXPECT_EQ(Get(file.Get(), u"ReadOnly").boolVal, VARIANT_TRUE);
  EXPECT_EQ(kx::com::PutProperty(file.Get(), u"ReadOnly", Variant(false)), S_OK);
  EXPECT_FALSE(win::IsReadOnly(dir_ / "a.py"));

  // The browse object outlives its file. Each read after this must fail instead of answering with
  // a value from before the removal.
  fs::remove(dir_ / "a.py");
  Get(file.Get(), u"Size", E_FAIL);
  Get(file.Get(), u"ModifiedDate", E_FAIL);
  Get(file.Get(), u"ReadOnly", E_FAIL);
}

TEST_F(AutomationTest, FileTypeTextFromTheClassesRootElseTheUiStrings) {
  // The lookup takes two steps: the default value of the extension's key names a class, and the
  // default value of that class's key is the text shown.
  win::registry::SetValue(win::Hive::ClassesRoot, ".kxdoc", "", std::string("KxDocFile"));
  win::registry::SetValue(win::Hive::ClassesRoot, "KxDocFile", "", std::string("Kestrix Document"));
  EXPECT_EQ(kx::project::FileTypeText(u"notes.kxdoc"), u"Kestrix Document");
  // Without an extension a fixed string is used. An extension that is not registered is put into
  // another string without its dot, so x.zzz passes on zzz.
  EXPECT_EQ(kx::project::FileTypeText(u"README"), kx::project::UiString(24));
  EXPECT_EQ(kx::project::FileTypeText(u"x.zzz"), kx::project::FormatUiString(25, u"zzz"));
  EXPECT_EQ(kx::project::FolderPart(u"C:\\Work\\src\\a.py"), u"C:\\Work\\src\\");
}

TEST_F(AutomationTest, ProjectNamePutsCaptionButBrowseNamePutsTheFile) {
  auto p = Sited("Demo.pythonproj");
  auto ext = As<Project>(Prop(p.Get(), VSITEMID_ROOT, VSHPROPID_ExtObject).Get());
  // On the automation object, Name changes only the caption in the tree. The project file keeps
  // its name, as the check of FileName two lines on shows.
  EXPECT_EQ(kx::com::PutProperty(ext.Get(), u"Name", Variant(u"Shown")), S_OK);
  EXPECT_EQ(p->Root()->Caption(), u"Shown");
  EXPECT_EQ(p->FileName(), W(dir_ / "Demo.pythonproj"));
  EXPECT_EQ(Get(ext.Get(), u"FileName").StrView(), W(dir_.string() + "/"));
  EXPECT_EQ(Get(ext.Get(), u"Kind").StrView(), u"{0B1F3FC9-716D-418d-B871-4EF44B2E8A35}");

  auto browse = Prop(p.Get(), VSITEMID_ROOT, VSHPROPID_BrowseObject);
  // The same property name on the browse object renames the project file. The extension is not
  // part of the value and is kept.
  EXPECT_EQ(kx::com::PutProperty(browse.Get(), u"Name", Variant(u"Renamed")), S_OK);
  EXPECT_EQ(p->FileName(), W(dir_ / "Renamed.pythonproj"));
  // The project item keeps its one automation object.
  EXPECT_TRUE(kx::com::SameObject(ext.Get(), Prop(p.Get(), VSITEMID_ROOT, VSHPROPID_ExtObject).Get()));
}

TEST_F(AutomationTest, ItemCollectionByNumberAndNameAndAddFromFile) {
  auto p = Sited("Demo.pythonproj");
  Add(p.Get(), "a.py");
  Add(p.Get(), "b.py");
  Add(p.Get(), "c.py");
  auto ext = As<Project>(Prop(p.Get(), VSITEMID_ROOT, VSHPROPID_ExtObject).Get());
  ComPtr<IDispatch> items(Get(ext.Get(), u"ProjectItems").pdispVal);
  EXPECT_EQ(Get(items.Get(), u"Count").lVal, 3);
  // Numbers start at 1, so 2 is b.py and 4 is past the end of three items. Names match without
  // regard to case. Both kinds of miss give E_FAIL, unlike the collection of projects.
  struct Case {
    Variant index;
    HRESULT hr;
    const char16_t* name;
  } cases[] = {{Variant(LONG(2)), S_OK, u"b.py"}, {Variant(u"A.PY"), S_OK, u"a.py"},
               {Variant(LONG(4)), E_FAIL, nullptr}, {Variant(u"zz.py"), E_FAIL, nullptr}};
  for (auto& c : cases) {
    Variant item;
    kx::com::DispatchError e;
    EXPECT_EQ(Code(kx::com::CallMethod(items.Get(), u"Item", {c.index}, &item, &e), e), c.hr);
    if (c.name) {
      EXPECT_EQ(Get(item.pdispVal, u"Name").StrView(), c.name);
    }
  }
  Variant added;
  std::u16string d = W(Touch("d.py"));
  ASSERT_EQ(kx::com::CallMethod(items.Get(), u"AddFromFile", {Variant(d)}, &added), S_OK);
  Variant name;
  // FileNames is a property that takes an argument, so it needs a property read with an index. An
  // item has one file: index 1 gives its full path and 2 is refused.
  EXPECT_EQ(kx::com::InvokeByName(added.pdispVal, u"FileNames", DISPATCH_PROPERTYGET, {Variant(SHORT(1))}, &name),
            S_OK);
  EXPECT_EQ(name.StrView(), d);
  kx::com::DispatchError e;
  EXPECT_EQ(Code(kx::com::InvokeByName(added.pdispVal, u"FileNames", DISPATCH_PROPERTYGET, {Variant(SHORT(2))}, &name, &e), e),
            E_INVALIDARG);
  EXPECT_EQ(Get(items.Get(), u"Count").lVal, 4);
  // The collection object was fetched before the add and the removal, yet its count goes 3, 4, 3,
  // so it follows the project and is no snapshot.
  EXPECT_EQ(kx::com::CallMethod(added.pdispVal, u"Remove"), S_OK);
  EXPECT_EQ(Get(items.Get(), u"Count").lVal, 3);
  EXPECT_TRUE(p->IsDirty());
}

TEST_F(AutomationTest, AllOpenProjectsNewestFirstByNumberAndExactName) {
  // The three variables keep the projects alive, and the exact count below needs every project of
  // earlier tests to be gone.
  auto first = Sited("One.pythonproj");
  auto second = Sited("Two.pythonproj");
  auto third = Sited("Three.pythonproj");
  ComPtr<Projects> all;
  ASSERT_EQ(kx::project::GetProjectsCollection(all.Put()), S_OK);
  LONG count = 0;
  all->get_Count(&count);
  ASSERT_EQ(count, 3);
  // Checks the result code and returns the name, or an empty string when no project came back, so
  // failing lookups can use it too.
  auto name_at = [&](Variant index, HRESULT expect) -> std::u16string {
    ComPtr<Project> p;
    EXPECT_EQ(all->Item(index, p.Put()), expect);
    kx::com::Bstr n;
    if (p) p->get_Name(n.Put());
    return std::u16string(kx::com::BstrView(n.Get()));
  };
  EXPECT_EQ(name_at(Variant(LONG(1)), S_OK), u"Three");
  EXPECT_EQ(name_at(Variant(LONG(3)), S_OK), u"One");
  // The valid numbers are 1 to 3; both neighbours are refused as bad arguments, while an unknown
  // name gives a different code.
  name_at(Variant(LONG(4)), E_INVALIDARG);
  name_at(Variant(LONG(0)), E_INVALIDARG);
  EXPECT_EQ(name_at(Variant(u"Two"), S_OK), u"Two");
  name_at(Variant(u"two"), E_NOTIMPL);  // case counts

  ComPtr<IUnknown> e;
  ASSERT_EQ(all->_NewEnum(e.Put()), S_OK);
  auto en = As<IEnumVARIANT>(e.Get());
  // One slot more than there are projects, so Next has to report a short read with S_FALSE and put
  // the true number in n.
  VARIANT got[4];
  ULONG n = 0;
  EXPECT_EQ(en->Next(4, got, &n), S_FALSE);
  ASSERT_EQ(n, 3u);
  std::vector<std::u16string> order;
  for (ULONG i = 0; i < n; ++i) {
    order.emplace_back(Get(got[i].pdispVal, u"Name").StrView());
    // These are plain VARIANTs that do not release themselves, so each filled one is cleared by
    // hand.
    VariantClear(&got[i]);
  }
  EXPECT_EQ(order, (std::vector<std::u16string>{u"Three", u"Two", u"One"}));
}

class RecordingSink final : public kx::com::Object<IKxAutomationEventSink> {
 public:
  HRESULT OnEvent(LONG code, IDispatch* object, BSTR old_name) override {
    Variant name;
    if (object) kx::com::GetProperty(object, u"Name", &name);
    // Writes one line per event, such as "3 b.py was a.py". An old name may be a full path and is
    // cut to its last part; a null or empty one adds nothing.
    events.push_back(std::to_string(code) + " " + kx::WideToAnsi(name.StrView()) +
                     (old_name && *old_name ? " was " + kx::WideToAnsi(kx::FileName(kx::com::BstrView(old_name))) : ""));
    return S_OK;
  }
  std::vector<std::string> events;
};

TEST_F(AutomationTest, EventsReachListenersOnlyWhileTheyListen) {
  auto quiet = Sited("Quiet.pythonproj");
  Add(quiet.Get(), "q.py");  // nobody listens: nothing to record
  ComPtr<IDispatch> projects_events, item_events;
  ASSERT_EQ(kx::project::GetPackageAutomationObject(u"ExtProjectsEvents", projects_events.Put()), S_OK);
  ASSERT_EQ(kx::project::GetPackageAutomationObject(u"ExtProjectItemsEvents", item_events.Put()), S_OK);
  auto sink = kx::com::Make<RecordingSink>();
  Variant cookie1, cookie2;
  // One sink listens to both sources, so project and item events land in a single list and their
  // order relative to each other is tested.
  ASSERT_EQ(kx::com::CallMethod(projects_events.Get(), u"Advise", {Variant(static_cast<IUnknown*>(sink.Get()))}, &cookie1), S_OK);
  ASSERT_EQ(kx::com::CallMethod(item_events.Get(), u"Advise", {Variant(static_cast<IUnknown*>(sink.Get()))}, &cookie2), S_OK);
  auto p = Sited("Demo.pythonproj");
  Add(p.Get(), "a.py");
  EXPECT_EQ(p->RenameFileItem(p->Root()->FirstChild(), u"b.py"), S_OK);
  EXPECT_EQ(p->RenameProject(u"Other"), S_OK);
  p->Close();
  // The old name of a renamed project includes its extension, while the new one is read from Name
  // without it. Closing reports the project alone, with no event for the file still in it.
  EXPECT_EQ(sink->events, (std::vector<std::string>{"1 Demo", "1 a.py", "3 b.py was a.py", "3 Other was Demo.pythonproj",
                                                    "2 Other"}));
}

}  // namespace
}  // namespace projtest
