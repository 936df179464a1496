// The automation bridge as its callers meet it: each Python object created by ProgID
// after the bridge registered itself, called through IDispatch (and the symbol
// component through its own interfaces), with a test object that hangs, dies and
// chatters to show that the caller never waits past the bound.
#include <dlfcn.h>
#include <gmock/gmock.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "automation/bridge_child.h"
#include "automation/interpreter_cache.h"
#include "automation/symbol_info.h"
#include "platform/com/activation.h"
#include "platform/com/bstr.h"
#include "platform/com/comptr.h"
#include "platform/com/dispatch.h"
#include "platform/com/errorinfo.h"
#include "platform/com/safearray.h"
#include "platform/win/registry.h"
#include "tests/support/test_env.h"

using kx::com::Bstr;
using kx::com::BstrView;
using kx::com::ComPtr;
using kx::com::Variant;
using testing::HasSubstr;
namespace fs = std::filesystem;

namespace {

// Registration writes this CLSID, and the last test builds the same key from it again to swap the
// module, so both have to use this constant.
constexpr char kTestClsid[] = "{0C8A5D4E-2B71-4F39-9E06-7A1D3C5B8F42}";
constexpr char kTestProgId[] = "Kestrix.BridgeTestObject";
// The tests write the bridge's own settings, AutomationTimeout and Interpreter, as values of this
// key under LocalMachine, apart from the class entries under ClassesRoot.
constexpr char kPackageKey[] = "SOFTWARE\\Mavrel\\Kestrix";

// Calls an export that takes no arguments, looked up by name. A library that does not load or a
// name it lacks gives E_FAIL, so the caller's check against S_OK reports it instead of a call
// through a null pointer.
HRESULT CallEntry(const char* name) {
  void* lib = dlopen((kxtest::LibDir() / "libkxautomation.so").c_str(), RTLD_NOW);
  if (!lib) return E_FAIL;
  auto fn = reinterpret_cast<DllRegisterServerFn>(dlsym(lib, name));
  return fn ? fn() : E_FAIL;
}

// HasSubstr and the failure messages here work on narrow strings. The temporary BSTR lives until
// the conversion has returned, so its raw pointer stays valid throughout.
std::string Utf8(std::u16string_view s) { return kx::com::BstrToUtf8(Bstr(s).Get()); }
// The view is copied into a string before the temporary BSTR dies; returning the view itself would
// leave it dangling.
std::u16string U16(const std::string& s) { return std::u16string(Bstr::FromUtf8(s).View()); }

constexpr char kSlowClsid[] = "{6F1B2C3D-4E5A-4B6C-8D7E-9F0A1B2C3D4E}";
constexpr char kSlowProgId[] = "Kestrix.BridgeTestSlowSymbols";

// A test object, registered as the shipped classes are, from a private copy of its
// module beside the bridge's server module.
void RegisterTestClass(const char* clsid, const char* prog_id, const char* source) {
  // The module gets the same file name whatever its source, so the directory is what keeps two
  // test classes apart.
  fs::path dir = kxtest::MakeTempDir("module");
  fs::copy_file(kxtest::ShareDir() / "python" / "automation" / "_bridge_server.py", dir / "_bridge_server.py");
  fs::copy_file(kxtest::SourceDir() / "tests" / "automation" / source, dir / "test_object.py");
  using win::Hive;
  namespace reg = win::registry;
  std::string key = std::string("CLSID\\") + clsid;
  // Creation goes through the ordinary InprocServer32 route to the bridge library, while
  // PythonModule on the same CLSID key names the Python file that sets this class apart. The path
  // is canonical, and canonical throws if the library has not been built.
  reg::SetValue(Hive::ClassesRoot, key + "\\InprocServer32", "",
                fs::canonical(kxtest::LibDir() / "libkxautomation.so").string());
  reg::SetValue(Hive::ClassesRoot, key, "PythonModule", (dir / "test_object.py").string());
  // The link is written both ways: creation by ProgID needs the CLSID under the ProgID's key, and
  // the ProgID under the CLSID's key answers the reverse lookup.
  reg::SetValue(Hive::ClassesRoot, key + "\\ProgID", "", std::string(prog_id));
  reg::SetValue(Hive::ClassesRoot, std::string(prog_id) + "\\CLSID", "", std::string(clsid));
}

void RegisterTestObject() { RegisterTestClass(kTestClsid, kTestProgId, "bridge_test_object.py"); }

// Registration is repeated before each test, so a test may unregister the classes or overwrite
// PythonModule without putting them back. The static helpers hold no state; what they share is the
// registry.
class BridgeTest : public testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here makes the test framework skip the test body, so no case runs against
    // classes that were not registered.
    ASSERT_EQ(CallEntry("DllRegisterServer"), S_OK);
    RegisterTestObject();
  }
  // A short bound keeps the hanging cases quick.
  static void ShortBound() {
    // The value is in milliseconds, so this bound is 2.5 seconds.
    win::registry::SetValue(win::Hive::LocalMachine, kPackageKey, "AutomationTimeout", 2500u);
  }

  // A failed creation is recorded but does not stop the test, and the pointer comes back null.
  // Callers therefore assert on it before the first call through it.
  static ComPtr<IDispatch> Create(const char* progId) {
    ComPtr<IDispatch> d;
    EXPECT_EQ(kx::com::CreateInstance(progId, d.Put()), S_OK) << progId;
    return d;
  }

  // One method call; on a failure *error says what the caller learnt.
  static HRESULT Call(IDispatch* d, std::u16string_view name, std::vector<Variant> args, Variant* result,
                      kx::com::DispatchError* error = nullptr) {
    // The arguments are taken by value and moved on, so a caller that wants to repeat a call must
    // pass a copy each time. The result may be null when the answer comes back through a
    // by-reference argument instead.
    return kx::com::CallMethod(d, name, std::move(args), result, error);
  }

  // Unpacks a one-dimensional array of variants. Anything else gives an empty vector, so a wrong
  // answer type shows up as a wrong size in the caller's assertion and not as a read of the wrong
  // union member.
  static std::vector<Variant> Elements(const Variant& v) {
    std::vector<Variant> out;
    if (v.vt != (VT_ARRAY | VT_VARIANT) || !v.parray) return out;
    // The upper bound is inclusive, so two elements have the bounds 0 and 1. Starting from 0 and
    // -1 makes the loop run zero times if neither bound is filled in.
    LONG lo = 0, hi = -1;
    SafeArrayGetLBound(v.parray, 1, &lo);
    SafeArrayGetUBound(v.parray, 1, &hi);
    for (LONG i = lo; i <= hi; ++i) {
      Variant e;
      SafeArrayGetElement(v.parray, &i, &e);
      out.push_back(std::move(e));
    }
    return out;
  }
};

// ---- registration ------------------------------------------------------------------

TEST_F(BridgeTest, RegistersEachClassWithTheBridgeAsItsServer) {
  // The comparison below is between plain strings, so this path must be in the same canonical form
  // as the one that registration wrote.
  std::string lib = fs::canonical(kxtest::LibDir() / "libkxautomation.so").string();
  for (const char* progId : {"Kestrix.SyntaxCheck", "Kestrix.ParseBufferCtrl", "ReVorariDozadi.PyScriptSymbolInfo"}) {
    CLSID clsid;
    // The CLSID is looked up through the ProgID and not written out here, so the check covers the
    // whole chain that an activation follows.
    ASSERT_EQ(kx::com::ClsidFromProgId(progId, &clsid), S_OK) << progId;
    std::string key = "CLSID\\" + kx::com::FormatGuid(clsid);
    EXPECT_EQ(win::registry::GetString(win::Hive::ClassesRoot, key + "\\InprocServer32"), lib) << progId;
    EXPECT_TRUE(win::registry::GetString(win::Hive::ClassesRoot, key, "PythonModule")) << progId;
  }
  // After unregistering, both the name lookup and the creation have to fail; a leftover key would
  // let one of them through.
  ASSERT_EQ(CallEntry("DllUnregisterServer"), S_OK);
  CLSID clsid;
  EXPECT_NE(kx::com::ClsidFromProgId("Kestrix.SyntaxCheck", &clsid), S_OK);
  ComPtr<IDispatch> d;
  EXPECT_NE(kx::com::CreateInstance("Kestrix.SyntaxCheck", d.Put()), S_OK);
}

// ---- Kestrix.SyntaxCheck -------------------------------------------------------------

TEST_F(BridgeTest, SyntaxCheckAnswersNothingForGoodTextAndLineColumnMessageForAnError) {
  ComPtr<IDispatch> check = Create("Kestrix.SyntaxCheck");
  ASSERT_TRUE(check);
  DISPID id = 0;
  // The id is looked up once and used for all the texts on one object, so an error found in one
  // text must not spoil the answer for the next.
  ASSERT_EQ(kx::com::GetDispId(check.Get(), u"SyntaxCheck", &id), S_OK);

  // The line counts only when error is true; the good texts carry 0 as a filler.
  struct Case {
    std::u16string text;
    bool error;
    LONG line;
  };
  // The seventh text is built with an explicit length, since a bare literal would end at its NUL.
  // Twelve characters are six for the first line, five up to the opening quote and the NUL itself,
  // so the closing quote is cut off.
  const std::vector<Case> cases = {
      {u"import os\nprint(os.name)\n", false, 0},
      {u"\n", false, 0},
      {u"s = '\u00e9t\u00e9'\n", false, 0},
      {u"x = 1\ndef f(:\n    pass\n", true, 2},
      {u"if True:\nprint(1)\n", true, 2},
      {u"x = (\n", true, 1},
      {std::u16string(u"a = 1\nb = '\0'\n", 12), true, 2},
      // Compiling is all: code that would fail or do harm when run is not an error.
      {u"import no_such_module_at_all\nraise SystemExit(3)\n", false, 0},
  };
  for (const auto& c : cases) {
    Variant result;
    ASSERT_EQ(kx::com::InvokeById(check.Get(), id, DISPATCH_METHOD, {Variant(c.text)}, &result), S_OK)
        << Utf8(c.text);
    if (!c.error) {
      // Callers tell good text from bad by whether an array comes back, so the test does not pin
      // what the other answer is.
      EXPECT_FALSE(result.vt & VT_ARRAY) << Utf8(c.text);
      continue;
    }
    ASSERT_EQ(result.vt, VT_ARRAY | VT_VARIANT) << Utf8(c.text);
    auto e = Elements(result);
    ASSERT_EQ(e.size(), 3u);
    // Line and column are copied and converted to VT_I4 first, because lVal may be read only once
    // the variant is known to hold that type.
    Variant line = e[0], column = e[1];
    ASSERT_EQ(line.ChangeType(VT_I4), S_OK);
    ASSERT_EQ(column.ChangeType(VT_I4), S_OK);
    EXPECT_EQ(line.lVal, c.line) << Utf8(c.text);
    // The column is checked only for not being negative, so its exact position is free to vary,
    // while the line must match.
    EXPECT_GE(column.lVal, 0);
    EXPECT_EQ(e[2].vt, VT_BSTR);
    EXPECT_FALSE(e[2].StrView().empty());
  }
}

// ---- Kestrix.ParseBufferCtrl ---------------------------------------------------------

TEST_F(BridgeTest, ParseBufferCtrlResolvesAllNineteenNamesInOrder) {
  ComPtr<IDispatch> ctrl = Create("Kestrix.ParseBufferCtrl");
  ASSERT_TRUE(ctrl);
  const char16_t* names[] = {u"init", u"addLine", u"clear", u"recalcInfo", u"getVars", u"getMethods",
                             u"getProperties", u"getFileList", u"getArgNames", u"getSubPaths",
                             u"getTopLevelUseDirs", u"getExistingTopLevelNamespaces", u"getChainedMethods",
                             u"getChainedProperties", u"getChainedArgs", u"getModuleMethods", u"quit",
                             u"cleanCache", u"quitBP"};
  // The ids run from 1 to 19 in the order of the list: init is 1 and quitBP is 19. Inserting a
  // name in the middle would shift every id after it and break a caller that holds on to ids.
  DISPID expected = 1;
  for (const char16_t* n : names) {
    DISPID id = 0;
    EXPECT_EQ(kx::com::GetDispId(ctrl.Get(), n, &id), S_OK) << Utf8(n);
    EXPECT_EQ(id, expected++) << Utf8(n);
  }
  // The id starts at 0, which is DISPID_VALUE, the default member. The failed lookup has to
  // replace it with DISPID_UNKNOWN, or a caller that ignored the error would invoke the wrong
  // thing.
  DISPID id = 0;
  EXPECT_EQ(kx::com::GetDispId(ctrl.Get(), u"noSuchName", &id), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(id, DISPID_UNKNOWN);
}

TEST_F(BridgeTest, ParseBufferCtrlListsModulesAndMembersWithoutRunningTheUsersCode) {
  // A project folder whose module would leave a mark if anything imported it.
  fs::path project = kxtest::MakeTempDir("project");
  // The trap code writes this file as its first statement, so any import in any process leaves
  // evidence. The function after it gives the analyser something to find by reading alone.
  fs::path mark = project / "imported.mark";
  std::string trap = "open(r'" + mark.string() + "', 'w').write('ran')\ndef helper(): pass\n";
  kxtest::WriteFile(project / "usermod.py", trap);
  kxtest::WriteFile(project / "userpkg" / "__init__.py", trap);
  kxtest::WriteFile(project / "userpkg" / "part.py", trap);

  ComPtr<IDispatch> ctrl = Create("Kestrix.ParseBufferCtrl");
  ASSERT_TRUE(ctrl);
  Variant ignored;
  // The order matters: init starts the buffer, addLine fills it with line numbers counted from 0,
  // and recalcInfo comes after the last line. The text imports os and usermod and declares Shape,
  // which the queries below look for.
  ASSERT_EQ(Call(ctrl.Get(), u"init", {Variant(LONG(0))}, &ignored), S_OK);
  ASSERT_EQ(Call(ctrl.Get(), u"addLine", {Variant(LONG(0)), Variant(u"import os, usermod")}, &ignored), S_OK);
  ASSERT_EQ(Call(ctrl.Get(), u"addLine", {Variant(LONG(1)), Variant(u"class Shape:")}, &ignored), S_OK);
  ASSERT_EQ(Call(ctrl.Get(), u"addLine", {Variant(LONG(2)), Variant(u"    pass")}, &ignored), S_OK);
  ASSERT_EQ(Call(ctrl.Get(), u"recalcInfo", {}, &ignored), S_OK);

  // An analysis that overran its budget (the analyser's first start on a busy
  // machine) answers empty, by design; asking again gets the answer.
  auto answer = [&](std::u16string_view name, std::vector<Variant> args) {
    // The variant starts out empty, so at least one call is made and at most five. The arguments
    // are copied for each attempt, since moving them would leave the second one with none.
    Variant r;
    for (int attempt = 0; attempt < 5 && r.StrView().empty(); ++attempt) {
      EXPECT_EQ(Call(ctrl.Get(), name, args, &r), S_OK) << Utf8(name);
      EXPECT_EQ(r.vt, VT_BSTR) << Utf8(name);
    }
    // The added colons let the first and last entries match like the others and make each match a
    // whole entry: a module called usermod2 would not satisfy :m!usermod:. Five empty answers give
    // two bare colons, which match nothing.
    return ":" + Utf8(r.StrView()) + ":";
  };
  // The first argument is the separator wanted in the answer, the second the project folder. The
  // prefix gives the kind: m! for usermod, a single file, and d! for userpkg and json, which are
  // packages in folders.
  std::string dirs = answer(u"getTopLevelUseDirs", {Variant(u":"), Variant(U16(project.string()))});
  EXPECT_THAT(dirs, HasSubstr(":m!usermod:"));
  EXPECT_THAT(dirs, HasSubstr(":d!userpkg:"));
  EXPECT_THAT(dirs, HasSubstr(":d!json:"));
  EXPECT_THAT(dirs, HasSubstr(":m!sys:"));  // built into the interpreter, in no folder

  Variant files;
  ASSERT_EQ(Call(ctrl.Get(), u"getFileList", {Variant(u"userpkg."), Variant(U16(project.string()))}, &files), S_OK);
  // The comparison is exact, so it also shows that the package's __init__.py is left out of the
  // list.
  EXPECT_EQ(Utf8(files.StrView()), "part.py");
  // This list is separated by semicolons, hence the different wrapping. With no project folder
  // given, the package comes from the interpreter's own library, and etree, being a folder, is
  // listed without an extension.
  std::string xml = ";" + Utf8([&] {
    Variant r;
    Call(ctrl.Get(), u"getFileList", {Variant(u"xml."), Variant(u"")}, &r);
    return std::u16string(r.StrView());
  }()) + ";";
  EXPECT_THAT(xml, HasSubstr(";etree;"));

  EXPECT_THAT(answer(u"getSubPaths", {Variant(u":"), Variant(u"os.")}), HasSubstr(":m!path:"));
  // The helper is found although its module must not run, so the answer has to come from reading
  // the source.
  EXPECT_THAT(answer(u"getSubPaths", {Variant(u":"), Variant(u"usermod.")}), HasSubstr(":f!helper:"));
  std::string top = answer(u"getExistingTopLevelNamespaces", {Variant(u":")});
  EXPECT_THAT(top, HasSubstr(":c!Shape:"));
  EXPECT_THAT(top, HasSubstr(":m!os:"));

  // This check has to follow the queries above, because an import by any one of them would have
  // left the mark.
  EXPECT_FALSE(fs::exists(mark)) << "a user's module was run";
  EXPECT_EQ(Call(ctrl.Get(), u"cleanCache", {}, &ignored), S_OK);
  EXPECT_EQ(Call(ctrl.Get(), u"quitBP", {}, &ignored), S_OK);
}

// ---- ReVorariDozadi.PyScriptSymbolInfo -----------------------------------------------

TEST_F(BridgeTest, SymbolInfoThroughItsInterfaces) {
  using namespace kx::automation;
  ComPtr<IScriptSymbolInfo> info;
  ASSERT_EQ(kx::com::CreateInstance("ReVorariDozadi.PyScriptSymbolInfo", info.Put()), S_OK);
  Bstr path(u"/work/shapes.py");
  Bstr text(u"import os\n\nclass Shape:\n    \"\"\"A shape.\"\"\"\n    def area(self):\n        pass\n\n"
            u"    async def grow(self): pass\n\ndef main():\n    pass\n");
  ASSERT_EQ(info->Parse(path, text), S_OK);

  // Collections and their items are handed out as IDispatch, and a caller that wants the typed
  // interface has to query for it, as is done at each level below.
  ComPtr<IDispatch> classes_d;
  ASSERT_EQ(info->Classes(classes_d.Put()), S_OK);
  ComPtr<IScriptClassCollection> classes;
  ASSERT_EQ(classes_d->QueryInterface(IScriptClassCollection::iid, classes.PutVoid()), S_OK);
  // Starting from -1 means that a call which succeeds without writing its result fails the next
  // check.
  SHORT count = -1;
  ASSERT_EQ(classes->Count(&count), S_OK);
  ASSERT_EQ(count, 1);
  ComPtr<IDispatch> cls_d;
  ASSERT_EQ(classes->Item(0, cls_d.Put()), S_OK);
  ComPtr<IScriptClass> cls;
  ASSERT_EQ(cls_d->QueryInterface(IScriptClass::iid, cls.PutVoid()), S_OK);
  Bstr name, doc;
  LONG line = -1;
  ASSERT_EQ(cls->Name(name.Put()), S_OK);
  ASSERT_EQ(cls->Doc(doc.Put()), S_OK);
  ASSERT_EQ(cls->Line(&line), S_OK);
  EXPECT_EQ(name.View(), u"Shape");
  EXPECT_EQ(doc.View(), u"A shape.");
  EXPECT_EQ(line, 3);  // 1-based: the browser goes to line - 1

  ComPtr<IDispatch> methods_d;
  ASSERT_EQ(cls->Methods(methods_d.Put()), S_OK);
  ComPtr<IScriptFunctionCollection> methods;
  ASSERT_EQ(methods_d->QueryInterface(IScriptFunctionCollection::iid, methods.PutVoid()), S_OK);
  ASSERT_EQ(methods->Count(&count), S_OK);
  ASSERT_EQ(count, 2);
  std::vector<std::pair<std::u16string, LONG>> got;
  for (SHORT i = 0; i < count; ++i) {
    ComPtr<IDispatch> f_d;
    ASSERT_EQ(methods->Item(i, f_d.Put()), S_OK);
    ComPtr<IScriptFunction> f;
    ASSERT_EQ(f_d->QueryInterface(IScriptFunction::iid, f.PutVoid()), S_OK);
    Bstr n;
    LONG l = -1;
    ASSERT_EQ(f->Name(n.Put()), S_OK);
    ASSERT_EQ(f->Line(&l), S_OK);
    got.emplace_back(n.Str(), l);
  }
  // 0-based: the browser goes to a function's line as reported.
  EXPECT_EQ(got, (std::vector<std::pair<std::u16string, LONG>>{{u"area", 4}, {u"grow", 7}}));
  // Two methods have the indexes 0 and 1, so 2 is the first one past the end. The out pointer must
  // also stay null, or the caller would release something it was not given.
  ComPtr<IDispatch> bad;
  EXPECT_EQ(methods->Item(2, bad.Put()), E_INVALIDARG);
  EXPECT_FALSE(bad);

  // The text has three functions in all, but area and grow belong to the class, so only main
  // counts here.
  ComPtr<IDispatch> functions_d;
  ASSERT_EQ(info->Functions(functions_d.Put()), S_OK);
  ComPtr<IScriptFunctionCollection> functions;
  ASSERT_EQ(functions_d->QueryInterface(IScriptFunctionCollection::iid, functions.PutVoid()), S_OK);
  ASSERT_EQ(functions->Count(&count), S_OK);
  EXPECT_EQ(count, 1);

  // The same object late-bound, as a script would use it.
  Variant n;
  ASSERT_EQ(kx::com::GetProperty(functions_d.Get(), u"Count", &n), S_OK);
  EXPECT_EQ(n.lVal, 1);
}

TEST_F(BridgeTest, SymbolInfoFailsTheParseOfBrokenTextAndKeepsWorking) {
  using namespace kx::automation;
  ComPtr<IScriptSymbolInfo> info;
  ASSERT_EQ(kx::com::CreateInstance("ReVorariDozadi.PyScriptSymbolInfo", info.Put()), S_OK);
  Bstr path(u"broken.py");
  // The first text breaks the grammar and the second only the indentation, and both must be
  // reported in the same way.
  for (const char16_t* broken : {u"class A(:\n    pass\n", u"def f():\n  return 1\n    x\n"}) {
    EXPECT_EQ(info->Parse(path, Bstr(broken)), E_FAIL);
    // The error text is fetched straight after the failing call, before another call can replace
    // it. It has to contain the name given to Parse, so that the user learns which file is meant.
    auto err = kx::com::TakeErrorText();
    ASSERT_TRUE(err);
    EXPECT_THAT(Utf8(err->description), HasSubstr("broken.py"));
    // After a failed parse the collections are still available and merely empty, so a caller can
    // walk them without a special case.
    ComPtr<IDispatch> classes_d;
    ASSERT_EQ(info->Classes(classes_d.Put()), S_OK);
    ComPtr<IScriptClassCollection> classes;
    ASSERT_EQ(classes_d->QueryInterface(IScriptClassCollection::iid, classes.PutVoid()), S_OK);
    SHORT count = -1;
    ASSERT_EQ(classes->Count(&count), S_OK);
    EXPECT_EQ(count, 0);
  }
  // The same object parses good text after two failures, which shows that a failure leaves nothing
  // behind.
  EXPECT_EQ(info->Parse(path, Bstr(u"class A:\n    pass\n")), S_OK);
}

// ---- values, failures and bounds, with the test object -------------------------------

TEST_F(BridgeTest, ValuesCrossBothWays) {
  ComPtr<IDispatch> obj = Create(kTestProgId);
  ASSERT_TRUE(obj);
  // BSTR, integers, booleans and arrays of variants, nested.
  SAFEARRAY* inner = SafeArrayCreateVector(VT_VARIANT, 0, 2);
  LONG i0 = 0, i1 = 1;
  Variant a(LONG(7)), b(u"x");
  SafeArrayPutElement(inner, &i0, &a);
  SafeArrayPutElement(inner, &i1, &b);
  Variant array;
  // The type must name both the array and its element type, because readers such as Elements test
  // for exactly this pair.
  array.vt = VT_ARRAY | VT_VARIANT;
  array.parray = inner;

  Variant result;
  ASSERT_EQ(Call(obj.Get(), u"Echo",
                 {Variant(u"caf\u00e9 \u2713"), Variant(LONG(-5)), Variant(true), Variant(LONGLONG(1) << 40),
                  Variant(2.5), array},
                 &result),
            S_OK);
  // The answer holds the arguments in their order. The types matter as much as the values: -5 fits
  // 32 bits and stays VT_I4, 2 to the power 40 needs VT_I8, and true must not turn into a number.
  auto e = Elements(result);
  ASSERT_EQ(e.size(), 6u);
  EXPECT_EQ(e[0].StrView(), u"caf\u00e9 \u2713");
  EXPECT_EQ(e[1].vt, VT_I4);
  EXPECT_EQ(e[1].lVal, -5);
  EXPECT_EQ(e[2].vt, VT_BOOL);
  EXPECT_EQ(e[2].boolVal, VARIANT_TRUE);
  EXPECT_EQ(e[3].vt, VT_I8);
  EXPECT_EQ(e[3].llVal, LONGLONG(1) << 40);
  EXPECT_EQ(e[4].dblVal, 2.5);
  auto nested = Elements(e[5]);
  ASSERT_EQ(nested.size(), 2u);
  EXPECT_EQ(nested[0].lVal, 7);
  EXPECT_EQ(nested[1].StrView(), u"x");

  // An [out] argument passed by reference receives the result.
  LONG out = 0;
  // The extra argument is not counted as one for the member, because it is a reference waiting for
  // the answer. Two plain values in the same call are rejected as too many, as a later test shows.
  ASSERT_EQ(Call(obj.Get(), u"Twice", {Variant(LONG(21)), Variant::ByRef(&out)}, nullptr), S_OK);
  EXPECT_EQ(out, 42);

  // Objects stay in the child and keep their state between calls.
  Variant counter;
  // What comes back is a reference to an object that lives in the child. The variant owns that
  // reference, so it has to outlive the calls made through it.
  ASSERT_EQ(Call(obj.Get(), u"NewCounter", {}, &counter), S_OK);
  ASSERT_EQ(counter.vt, VT_DISPATCH);
  Variant n;
  ASSERT_EQ(Call(counter.pdispVal, u"Next", {}, &n), S_OK);
  ASSERT_EQ(Call(counter.pdispVal, u"Next", {}, &n), S_OK);
  // The second answer overwrites the first; 2 can only come from a counter that remembered the
  // earlier call.
  EXPECT_EQ(n.lVal, 2);
}

TEST_F(BridgeTest, AMembersExceptionIsAFailedCallWithItsText) {
  ComPtr<IDispatch> obj = Create(kTestProgId);
  ASSERT_TRUE(obj);
  kx::com::DispatchError error;
  Variant result;
  // The call itself reports only that there was an exception; the reason travels in the error
  // structure, with the Python type and message in the description and the ProgID as the source.
  EXPECT_EQ(Call(obj.Get(), u"Fail", {}, &result, &error), DISP_E_EXCEPTION);
  EXPECT_EQ(error.scode, E_FAIL);
  EXPECT_THAT(Utf8(error.description), HasSubstr("ValueError: broken on purpose"));
  EXPECT_EQ(Utf8(error.source), kTestProgId);
  // Too many or too few arguments, or a member it lacks, are binding errors, not exceptions.
  EXPECT_EQ(Call(obj.Get(), u"Twice", {Variant(LONG(1)), Variant(LONG(2))}, &result), DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(Call(obj.Get(), u"Twice", {}, &result), DISP_E_BADPARAMCOUNT);
  // Invoking by number skips the name lookup, so this reaches the check for an id that no member
  // has.
  EXPECT_EQ(kx::com::InvokeById(obj.Get(), 99, DISPATCH_METHOD, {}, &result), DISP_E_MEMBERNOTFOUND);
  // The child is still there.
  ASSERT_EQ(Call(obj.Get(), u"Twice", {Variant(LONG(4))}, &result), S_OK);
  EXPECT_EQ(result.lVal, 8);
}

TEST_F(BridgeTest, AnswersJsonCannotCarryFailOrAreMendedWithoutLosingTheChild) {
  ComPtr<IDispatch> obj = Create(kTestProgId);
  ASSERT_TRUE(obj);
  Variant result;
  // JSON has no form for a NaN, so the call fails, yet the same object must answer the calls that
  // follow.
  EXPECT_EQ(Call(obj.Get(), u"Odd", {Variant(u"nan")}, &result), DISP_E_TYPEMISMATCH);
  ASSERT_EQ(Call(obj.Get(), u"Odd", {Variant(u"surrogate")}, &result), S_OK);
  // A lone surrogate cannot be encoded as UTF-8, so it is replaced by a question mark and the rest
  // of the text survives.
  EXPECT_EQ(result.StrView(), u"a?b");
  ASSERT_EQ(Call(obj.Get(), u"Odd", {Variant(u"huge")}, &result), S_OK);
  EXPECT_EQ(result.vt, VT_R8);
  // This is 2 to the power 70, too large for a 64-bit integer, so it arrives as a double. Powers
  // of two are exact in a double, which is why plain equality works.
  EXPECT_EQ(result.dblVal, 1180591620717411303424.0);
  ASSERT_EQ(Call(obj.Get(), u"Twice", {Variant(LONG(3))}, &result), S_OK);
  EXPECT_EQ(result.lVal, 6);
}

TEST_F(BridgeTest, ChatterOnTheChildsStreamsNeitherBreaksNorBlocksTheProtocol) {
  ComPtr<IDispatch> obj = Create(kTestProgId);
  ASSERT_TRUE(obj);
  // One call would not be enough: output left over from the first could be taken for the answer to
  // the second.
  for (int i = 0; i < 3; ++i) {
    Variant result;
    ASSERT_EQ(Call(obj.Get(), u"Noisy", {}, &result), S_OK);
    EXPECT_EQ(result.StrView(), u"still talking");
  }
}

TEST_F(BridgeTest, AHangingChildFailsTheCallWithinTheBoundAndTheNextCreationStartsAfresh) {
  // The bound is shortened before the object is created, so creation and calls both run under it.
  ShortBound();
  ComPtr<IDispatch> obj = Create(kTestProgId);
  ASSERT_TRUE(obj);
  Variant result;
  EXPECT_EQ(Call(obj.Get(), u"Sleep", {}, &result), kx::automation::kTimedOut);
  // The hung child was ended: later calls fail at once.
  EXPECT_EQ(Call(obj.Get(), u"Twice", {Variant(LONG(1))}, &result), kx::automation::kChildGone);
  // A name lookup on a dead child fails with the same code as a call, so a caller sees one reason
  // whichever it tries first.
  DISPID id;
  EXPECT_EQ(kx::com::GetDispId(obj.Get(), u"Twice", &id), kx::automation::kChildGone);

  // The first object is still held here, so a new creation must not depend on the failed one being
  // released.
  ComPtr<IDispatch> again = Create(kTestProgId);
  ASSERT_TRUE(again);
  ASSERT_EQ(Call(again.Get(), u"Twice", {Variant(LONG(5))}, &result), S_OK);
  EXPECT_EQ(result.lVal, 10);
}

TEST_F(BridgeTest, AParseOfABigTextIsGivenTimeForItsSizeAndASmallOneIsNot) {
  using namespace kx::automation;
  ShortBound();  // 2.5 s, and as much again for each 256K characters
  RegisterTestClass(kSlowClsid, kSlowProgId, "slow_symbols.py");
  // This goes in where a path belongs and gives the delay. Three seconds lie between the small
  // text's 2.5 and the big text's 12.5, so only the allowance for size decides which call
  // succeeds.
  const Bstr three_seconds(u"3");
  ComPtr<IScriptSymbolInfo> small;
  ASSERT_EQ(kx::com::CreateInstance(kSlowProgId, small.Put()), S_OK);
  Variant answer;
  EXPECT_EQ(small->Symbols(three_seconds, Bstr(u"x = 1\n"), &answer), kTimedOut);
  EXPECT_EQ(small->Parse(three_seconds, Bstr(u"x = 1\n")), kChildGone);

  ComPtr<IScriptSymbolInfo> big;
  ASSERT_EQ(kx::com::CreateInstance(kSlowProgId, big.Put()), S_OK);
  // The text has 1,048,576 characters, four times 256K, so the bound is 2.5 seconds plus four
  // times 2.5.
  const std::u16string text(1024 * 1024, u'#');  // a bound of 12.5 s
  ASSERT_EQ(big->Symbols(three_seconds, Bstr(text), &answer), S_OK);
  // The second part lists the functions, and the one in it carries the length of the text as its
  // second element. A match with text.size() shows that the whole text reached the child.
  auto parts = Elements(answer);
  ASSERT_EQ(parts.size(), 2u);
  auto functions = Elements(parts[1]);
  ASSERT_EQ(functions.size(), 1u);
  EXPECT_EQ(Elements(functions[0])[1].lVal, LONG(text.size()));
}

TEST_F(BridgeTest, ADyingChildFailsTheCallAndSaysWhatItLastWrote) {
  ShortBound();
  ComPtr<IDispatch> obj = Create(kTestProgId);
  ASSERT_TRUE(obj);
  Variant result;
  // Drops any error text left by earlier calls, so that what is read below can only come from the
  // dying child.
  kx::com::TakeErrorText();
  EXPECT_EQ(Call(obj.Get(), u"Die", {}, &result), kx::automation::kChildGone);
  auto err = kx::com::TakeErrorText();
  ASSERT_TRUE(err);
  EXPECT_THAT(Utf8(err->description), HasSubstr("last words before dying"));
  EXPECT_EQ(Call(obj.Get(), u"Twice", {Variant(LONG(1))}, &result), kx::automation::kChildGone);

  ComPtr<IDispatch> again = Create(kTestProgId);
  ASSERT_TRUE(again);
  EXPECT_EQ(Call(again.Get(), u"Twice", {Variant(LONG(2))}, &result), S_OK);
}

TEST_F(BridgeTest, AReleasedObjectsHealthyChildServesTheNextCreationWithAFreshObject) {
  auto pid_of = [](IDispatch* d) {
    Variant pid;
    EXPECT_EQ(Call(d, u"Pid", {}, &pid), S_OK);
    return pid.lVal;
  };
  // Kept outside the block because the comparison with the second object needs it after the helper
  // has returned.
  LONG first_pid = 0;
  {
    ComPtr<IDispatch> first = Create(kTestProgId);
    ASSERT_TRUE(first);
    // Leaves something in the first object's state that a later object would reveal if that state
    // were carried over.
    ASSERT_EQ(Call(first.Get(), u"Remember", {Variant(u"secret of the first")}, nullptr), S_OK);
    first_pid = pid_of(first.Get());
    // Two live objects never share a child.
    ComPtr<IDispatch> second = Create(kTestProgId);
    // The first object is still alive at this point; both are released when the block ends, before
    // the next creation.
    EXPECT_NE(pid_of(second.Get()), first_pid);
  }
  ComPtr<IDispatch> next = Create(kTestProgId);
  ASSERT_TRUE(next);
  Variant kept;
  ASSERT_EQ(Call(next.Get(), u"Recall", {}, &kept), S_OK);
  // Whichever process serves this object, an empty answer shows that the remembered text did not
  // come along.
  EXPECT_EQ(kept.StrView(), u"");  // nothing of an earlier object's state
  EXPECT_EQ(Call(next.Get(), u"Twice", {Variant(LONG(2))}, &kept), S_OK);

  // A child that died is not handed out again.
  LONG pid = pid_of(next.Get());
  ShortBound();
  EXPECT_EQ(Call(next.Get(), u"Die", {}, &kept), kx::automation::kChildGone);
  // The dead child's object is released before the next creation, so this is the moment at which
  // it could wrongly be kept for reuse.
  next = nullptr;
  ComPtr<IDispatch> after = Create(kTestProgId);
  ASSERT_TRUE(after);
  EXPECT_NE(pid_of(after.Get()), pid);
}

TEST_F(BridgeTest, AWrapperScriptIsPassedOnceItsInterpreterIsKnownUntilEitherFileChanges) {
  using win::Hive;
  const fs::path dir = kxtest::MakeTempDir("wrapper");
  const fs::path wrapper = dir / "python-wrapper", starts = dir / "starts";
  // Each start adds one newline to the file. The exec replaces the shell with the interpreter, so
  // the process and its streams stay the same ones that the bridge started.
  const std::string body = "#!/bin/sh\necho >> '" + starts.string() + "'\nexec python3 \"$@\"\n";
  kxtest::WriteFile(wrapper, body);
  // A freshly written file is not executable, and without this the wrapper could not be started at
  // all.
  fs::permissions(wrapper, fs::perms::owner_all);
  win::registry::SetValue(Hive::LocalMachine, kPackageKey, "Interpreter", wrapper.string());
  // Counting newlines gives the number of starts; a file that does not exist yet reads as empty
  // and gives 0.
  auto wrapperStarts = [&] {
    std::ifstream in(starts);
    return std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n');
  };
  // Each run creates and releases its own object. The lambda returns nothing because ASSERT_TRUE
  // can be used only in a void function.
  auto check = [&] {
    ComPtr<IDispatch> d = Create("Kestrix.SyntaxCheck");
    ASSERT_TRUE(d);
    Variant result;
    EXPECT_EQ(Call(d.Get(), u"SyntaxCheck", {Variant(u"x = 1\n")}, &result), S_OK);
  };
  check();
  // The first creation has to go through the wrapper, which is how the interpreter behind it
  // becomes known. The two after it must leave the count at 1.
  EXPECT_EQ(wrapperStarts(), 1);
  check();
  check();
  EXPECT_EQ(wrapperStarts(), 1);  // the interpreter it ran is started directly

  // The lookup gives back the wrapper itself when it has nothing valid to offer, so a different
  // path means that an interpreter is remembered.
  const fs::path real = kx::automation::RememberedInterpreter(wrapper);
  EXPECT_NE(real, wrapper);
  // One added comment line changes nothing in what the wrapper does, but the file is no longer the
  // one the memory was based on, so the entry must not be used.
  kxtest::WriteFile(wrapper, body + "# changed\n");
  EXPECT_EQ(kx::automation::RememberedInterpreter(wrapper), wrapper);

  // A remembered interpreter that no longer starts is dropped for the wrapper.
  const fs::path broken = dir / "false";
  // This program exits at once without speaking the protocol, so it starts as a process but cannot
  // serve as an interpreter.
  fs::copy_file("/bin/false", broken);
  kx::automation::RememberInterpreter(wrapper, broken.string());
  // Makes sure that the planted entry is in force; otherwise the next check would pass without
  // having met the broken interpreter.
  ASSERT_EQ(kx::automation::RememberedInterpreter(wrapper), broken);
  check();
  EXPECT_NE(kx::automation::RememberedInterpreter(wrapper), broken);
  win::registry::DeleteValue(Hive::LocalMachine, kPackageKey, "Interpreter");
}

TEST_F(BridgeTest, CreationFailsCleanlyWhenTheInterpreterOrModuleIsMissing) {
  using win::Hive;
  win::registry::SetValue(Hive::LocalMachine, kPackageKey, "Interpreter", std::string("/no/such/python3"));
  ComPtr<IDispatch> d;
  EXPECT_EQ(kx::com::CreateInstance("Kestrix.SyntaxCheck", d.Put()), kx::automation::kStartFailed);
  EXPECT_FALSE(d);
  // The setting is removed before the next case, so that the failure below is due to the module
  // alone.
  win::registry::DeleteValue(Hive::LocalMachine, kPackageKey, "Interpreter");

  std::string key = std::string("CLSID\\") + kTestClsid;
  // Only the module path is replaced, so the lookup by ProgID and the loading of the bridge still
  // work and the failure comes from the start of the child.
  win::registry::SetValue(Hive::ClassesRoot, key, "PythonModule", std::string("/no/such/module.py"));
  EXPECT_EQ(kx::com::CreateInstance(kTestProgId, d.Put()), kx::automation::kStartFailed);
  auto err = kx::com::TakeErrorText();
  ASSERT_TRUE(err);
  EXPECT_FALSE(err->description.empty());

  // A module that never announces itself fails the creation within the bound.
  ShortBound();
  fs::path sleeper = kxtest::MakeTempDir("sleeper") / "sleeper.py";
  // The interpreter starts normally and then sleeps for an hour, far beyond the 2.5 seconds, so
  // only the bound can end the wait.
  kxtest::WriteFile(sleeper, "import time\ntime.sleep(3600)\n");
  win::registry::SetValue(Hive::ClassesRoot, key, "PythonModule", sleeper.string());
  EXPECT_EQ(kx::com::CreateInstance(kTestProgId, d.Put()), kx::automation::kStartFailed);
  err = kx::com::TakeErrorText();
  ASSERT_TRUE(err);
  // The code is the same as for a missing module, so the text is what tells a timeout from the
  // other failures.
  EXPECT_THAT(Utf8(err->description), HasSubstr("did not start within"));
}

}  // namespace
