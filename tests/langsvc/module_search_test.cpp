// Go to imported module: the import lines the open-document command offers,
// the search path from the registry, the search and its messages.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "langsvc/module_search.h"
#include "platform/win/codepage.h"
#include "platform/win/registry.h"
#include "tests/langsvc/editor_fixture.h"

namespace {

using kxtest::EditorFixture;

// Turns import lines into opened files and checks which file wins. A test writes module files with
// Touch, which creates the directories first because a stream won't, and sets a search path in the
// registry. Go then puts the line in a view, gives the filter its current directory and runs the
// command; open_ tells what was shown and ui_ holds the messages. Status asks about the same
// command without running it.
void Touch(const std::filesystem::path& file) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file) << "# module\n";
}

class GoToModuleTest : public EditorFixture {
 protected:
  void SetUp() override {
    EditorFixture::SetUp();
    // Both keys that can supply a search path are removed, so a test has no path until it sets
    // one.
    win::registry::DeleteTree(win::Hive::LocalMachine, "SOFTWARE\\Mavrel\\Kestrix");
    win::registry::DeleteTree(win::Hive::LocalMachine, "SOFTWARE\\Python\\PythonCore");
  }
  // The command's state and text on the caret line.
  std::pair<DWORD, std::u16string> Status(const std::u16string& line) {
    auto* view = Open(line);
    // OLECMDTEXT ends in a one-character array that the callee writes beyond, so the room for the
    // text has to follow it directly. cwBuf must not promise more than that room.
    struct {
      OLECMDTEXT head;
      OLECHAR rest[100];
    } text{};
    text.head.cwBuf = 100;
    OLECMD cmd{ECMD_OPENFILE, 0};
    EXPECT_EQ(view->QueryStatus(&CMDSETID_StandardCommandSet2K, 1, &cmd, &text.head), S_OK);
    // The text counts only for an enabled command; otherwise an empty string is returned, whatever
    // the buffer holds.
    return {cmd.cmdf, (cmd.cmdf & OLECMDF_ENABLED) ? std::u16string(text.head.rgwz) : std::u16string()};
  }
  void SetInstallPath(const std::string& path) {
    win::registry::CreateKey(win::Hive::LocalMachine, "SOFTWARE\\Mavrel\\Kestrix");
    win::registry::SetValue(win::Hive::LocalMachine, "SOFTWARE\\Mavrel\\Kestrix", "TVKInstall", path);
  }
  void SetPythonPath(const std::string& version, const std::string& path) {
    // Each version has its own key, and the path is that key's default value, hence the empty name
    // below.
    const std::string key = "SOFTWARE\\Python\\PythonCore\\" + version + "\\PythonPath";
    win::registry::CreateKey(win::Hive::LocalMachine, key);
    win::registry::SetValue(win::Hive::LocalMachine, key, "", path);
  }
  // Runs the command on the line; what was opened.
  std::u16string Go(const std::u16string& line, const std::filesystem::path& current) {
    auto* view = Open(line);
    // Set after Open, on the filter that serves the line just opened, and before the command runs.
    Filter()->set_current_directory(current);
    OLECMD cmd{ECMD_OPENFILE, 0};
    view->QueryStatus(&CMDSETID_StandardCommandSet2K, 1, &cmd, nullptr);
    // Results of an earlier run are cleared just before Exec, so an empty return value means that
    // this run opened nothing.
    open_->ClearLastShown();
    open_->CloseAll();
    view->Exec(&CMDSETID_StandardCommandSet2K, ECMD_OPENFILE, 0, nullptr, nullptr);
    return open_->lastShown();
  }
};

TEST_F(GoToModuleTest, TheCommandIsOfferedOnImportLinesOnly) {
  const DWORD shown = OLECMDF_SUPPORTED | OLECMDF_ENABLED;
  const DWORD hidden = OLECMDF_SUPPORTED | OLECMDF_INVISIBLE | 0x20;
  // One absolute module name is accepted, with a comment after it or names imported from it. A
  // list, a relative name, a missing import name and a commented-out line hide the command.
  struct Case {
    std::u16string line;
    DWORD state;
    std::u16string text;
  } cases[] = {
      {u"import os.path", shown, u"Open Document \"os.path\""},
      {u"  import os  # the os", shown, u"Open Document \"os\""},
      {u"from xml.dom import minidom", shown, u"Open Document \"xml.dom\""},
      {u"import os, sys", hidden, u""},
      {u"from .sibling import x", hidden, u""},
      {u"from xml import  # nothing", hidden, u""},
      {u"x = 1", hidden, u""},
      {u"# import os", hidden, u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(win::Utf16ToUtf8(c.line));
    auto [state, text] = Status(c.line);
    EXPECT_EQ(state, c.state);
    EXPECT_EQ(text, c.text);
  }
  // The text is cut to the caller's buffer, the full length reported.
  auto* view = Open(u"import os.path");
  struct {
    OLECMDTEXT head;
    OLECHAR rest[8];
  } small{};
  // Six characters hold "Open " and the terminator. The full text, Open Document "os.path", has 23
  // characters, and cwActual counts them without the terminator.
  small.head.cwBuf = 6;
  OLECMD cmd{ECMD_OPENFILE, 0};
  view->QueryStatus(&CMDSETID_StandardCommandSet2K, 1, &cmd, &small.head);
  EXPECT_EQ(std::u16string(small.head.rgwz), u"Open ");
  EXPECT_EQ(small.head.cwActual, 23u);
}

TEST_F(GoToModuleTest, FindsTheModuleInTheCurrentDirectoryFirstThenOnThePath) {
  auto root = kxtest::MakeTempDir();
  auto lib = root / "lib", other = root / "other", current = root / "work";
  // os/path.py exists under both lib and work, so the file opened tells which place was searched
  // first. The other modules exist once.
  Touch(lib / "os" / "path.py");
  Touch(lib / "pkg" / "__init__.py");
  Touch(lib / "tool.pyw");
  Touch(other / "late.py");
  Touch(current / "os" / "path.py");
  std::filesystem::create_directories(current);
  SetInstallPath(lib.string() + ";" + other.string());
  auto u = [](const std::filesystem::path& p) { return win::Utf8ToUtf16(p.string()); };

  EXPECT_EQ(Go(u"import os.path", current), u(current / "os" / "path.py"));
  // There is no os directory directly under root, so the search moves on to the path and finds the
  // copy in lib.
  EXPECT_EQ(Go(u"import os.path", root), u(lib / "os" / "path.py"));
  // A package opens its __init__.py, a .pyw file is found like a .py file, and late.py is reached
  // through the second path entry.
  EXPECT_EQ(Go(u"import pkg", root), u(lib / "pkg" / "__init__.py"));
  EXPECT_EQ(Go(u"from tool import x", root), u(lib / "tool.pyw"));
  EXPECT_EQ(Go(u"import late", root), u(other / "late.py"));
  EXPECT_TRUE(ui_->records().empty());
  // The search path is passed along, never through the process environment.
  EXPECT_EQ(std::getenv("TEMP_SEARCH_PATH"), nullptr);

  // Not found: the message names the .py file and the path.
  EXPECT_EQ(Go(u"import missing.mod", root), u"");
  ASSERT_EQ(ui_->records().size(), 1u);
  EXPECT_EQ(ui_->records()[0].text,
            "Cannot find file \"missing/mod.py\" in PYTHONPATH (" + lib.string() + ";" + other.string() + ").");
  EXPECT_EQ(std::getenv("TEMP_SEARCH_PATH"), nullptr);
}

TEST_F(GoToModuleTest, TheSearchPathComesFromTheProductKeyElseTheInstalledPythons) {
  std::u16string path;
  EXPECT_EQ(kx::langsvc::BuildModuleSearchPath(&path), E_FAIL);
  // 3.11 has an empty path, so it is passed over and the path of 3.12 is taken.
  SetPythonPath("3.11", "");
  SetPythonPath("3.12", "/py312/lib;/py312/site");
  ASSERT_EQ(kx::langsvc::BuildModuleSearchPath(&path), S_OK);
  EXPECT_EQ(path, u"/py312/lib;/py312/site");
  // With TVKInstall set, the Pythons are not consulted.
  SetInstallPath("/kestrix/lib");
  ASSERT_EQ(kx::langsvc::BuildModuleSearchPath(&path), S_OK);
  EXPECT_EQ(path, u"/kestrix/lib");

  // Without any path the command ends silently.
  win::registry::DeleteTree(win::Hive::LocalMachine, "SOFTWARE\\Mavrel\\Kestrix");
  win::registry::DeleteTree(win::Hive::LocalMachine, "SOFTWARE\\Python\\PythonCore");
  // Unlike a module that isn't found, a missing search path produces no message.
  EXPECT_EQ(Go(u"import os", kxtest::MakeTempDir()), u"");
  EXPECT_TRUE(ui_->records().empty());
  EXPECT_EQ(kx::langsvc::ModuleRelativePath(u"a.b.c"), u"a/b/c");
}

}  // namespace
