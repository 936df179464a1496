// The Options page over its controls: show, browse, apply and its message box.
#include <gtest/gtest.h>

#include "host/shell/property_page_frame.h"
#include "platform/win/codepage.h"
#include "platform/win/registry.h"
#include "platform/win/ui_capture.h"
#include "project/package/interpreter_settings.h"
#include "project/package/options_page.h"
#include "tests/support/test_env.h"

namespace {

using namespace kx::project;
namespace reg = win::registry;
using win::Hive;

// Opens the page on a small made-up dialog instead of the real library. PATH is replaced for the
// length of a test, so that an interpreter on the machine cannot appear in the fields. The frames
// are local to the tests and are gone before TearDown frees the library handle they were opened
// with.
class OptionsPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto dir = kxtest::MakeTempDir("ui");
    // The list gives the controls for dialog 10041, the same number Open asks for as its template.
    // It must exist before the library is loaded.
    kxtest::WriteFile(dir / "kxprojectui.txt",
                      "control 10041 205 Edit\ncontrol 10041 226 Button\ncontrol 10041 225 Edit\ncontrol 10041 227 Edit\n");
    ui_ = win::LoadResourceHandle(dir / "kxprojectui.Dll");
    ASSERT_NE(ui_, nullptr);
    // Discovery must find nothing of this machine.
    old_path_ = std::getenv("PATH");
    ::setenv("PATH", "/nonexistent", 1);
  }
  void TearDown() override {
    ::setenv("PATH", old_path_.c_str(), 1);
    win::FreeResourceHandle(ui_);
  }
  // Runs the product's own dialog procedure on the controls. The caller owns the frame, and the
  // page closes with it.
  std::unique_ptr<kx::host::PropertyPageFrame> Open() {
    VSPROPSHEETPAGE page{};
    page.hInstance = ui_;
    page.wTemplateId = 10041;
    page.pfnDlgProc = &OptionsPage::DialogProc;
    return kx::host::PropertyPageFrame::Open(page);
  }
  // "2.3.5" shortens to 2.3, so the module path has to lie under the 2.3 key for the page to find
  // it.
  void WithDistribution() {
    reg::SetValue(Hive::LocalMachine, kDistributionKey, "CurrentVersion", std::string("2.3.5"));
    reg::SetValue(Hive::LocalMachine, std::string(kPythonCoreKey) + "\\2.3\\PythonPath", "", std::string("C:\\Lib"));
  }
  HINSTANCE ui_ = nullptr;
  std::string old_path_;
};

// The port field shows 9000 although no port is stored, while the module path has no such default.
TEST_F(OptionsPageTest, ShowWithoutDistributionLeavesModulePathEmptyAndPortDefaults) {
  reg::SetValue(Hive::LocalMachine, kSettingsKey, "Interpreter", std::string("/opt/py/bin/python3"));
  auto page = Open();
  ASSERT_TRUE(page);
  EXPECT_EQ(page->Text(OptionsPage::kInterpreter), u"/opt/py/bin/python3");
  EXPECT_EQ(page->Text(OptionsPage::kModulePath), u"");
  EXPECT_EQ(page->Text(OptionsPage::kListenerPort), u"9000");
}

// Without a distribution there is no version key to write under, so the typed module path and port
// are dropped. Apply still reports success, and the last check makes sure that no key was created
// on the way.
TEST_F(OptionsPageTest, ApplyWithoutDistributionSavesOnlyTheInterpreter) {
  auto page = Open();
  page->SetText(OptionsPage::kInterpreter, u"/usr/bin/python3");
  page->SetText(OptionsPage::kModulePath, u"/lib");
  page->SetText(OptionsPage::kListenerPort, u"8123");
  EXPECT_TRUE(page->Apply());
  EXPECT_EQ(GetInterpreterLocation(), u"/usr/bin/python3");
  EXPECT_EQ(GetRemoteWatcherPort(), u"");
  EXPECT_FALSE(reg::KeyExists(Hive::LocalMachine, kPythonCoreKey));
}

TEST_F(OptionsPageTest, ApplyWithDistributionSavesAllThree) {
  WithDistribution();
  auto page = Open();
  EXPECT_EQ(page->Text(OptionsPage::kModulePath), u"C:\\Lib");
  page->SetText(OptionsPage::kModulePath, u"C:\\Lib;C:\\More");
  page->SetText(OptionsPage::kListenerPort, u"8123");
  page->Apply();
  // The read gives an optional, so a missing value fails the comparison as well as a wrong one.
  EXPECT_EQ(reg::GetString(Hive::LocalMachine, std::string(kPythonCoreKey) + "\\2.3\\PythonPath"), "C:\\Lib;C:\\More");
  EXPECT_EQ(GetRemoteWatcherPort(), u"8123");
}

TEST_F(OptionsPageTest, BrowseStartsInTheInterpretersFolderAndTakesTheChoice) {
  auto sink = std::make_shared<win::CapturingUiSink>();
  // Dialogs go to the sink while this object lives. The test keeps its own share of the sink to
  // read the records afterwards.
  win::ScopedUiSink scoped(sink);
  reg::SetValue(Hive::LocalMachine, kSettingsKey, "Interpreter", std::string("/opt/py/bin/python3"));
  auto page = Open();
  page->Click(OptionsPage::kBrowse);  // cancelled: nothing changes
  EXPECT_EQ(page->Text(OptionsPage::kInterpreter), u"/opt/py/bin/python3");
  // An answer must be queued before the click that uses it. The first click had none, which counts
  // as a cancelled dialog.
  sink->AnswerFile("/usr/local/bin/python3");
  page->Click(OptionsPage::kBrowse);
  EXPECT_EQ(page->Text(OptionsPage::kInterpreter), u"/usr/local/bin/python3");
  auto dialogs = sink->file_dialogs();
  ASSERT_EQ(dialogs.size(), 2u);
  EXPECT_EQ(dialogs[0].title, "Select file");
  // The start folder is the path in the interpreter field without its file name. It is checked for
  // the first dialog, when the field still held the stored path.
  EXPECT_EQ(dialogs[0].initial_folder, "/opt/py/bin");
  EXPECT_EQ(dialogs[0].buffer, 1040u);
  ASSERT_EQ(dialogs[0].filters.size(), 2u);
  EXPECT_EQ(dialogs[0].filters[0], (std::pair<std::string, std::string>{"Python Interpreter (*.exe)", "*.exe"}));
}

TEST_F(OptionsPageTest, AFailedWriteIsReportedInAMessageBox) {
  auto sink = std::make_shared<win::CapturingUiSink>();
  win::ScopedUiSink scoped(sink);
  auto page = Open();
  // A damaged registry file cannot be written (and is never overwritten).
  kxtest::WriteFile(win::RegistryFile(), "this is not a registry\n");
  page->SetText(OptionsPage::kInterpreter, u"/usr/bin/python3");
  page->Apply();
  // One failed Apply must lead to one box, not a box for each value.
  ASSERT_EQ(sink->count(), 1u);
  EXPECT_EQ(sink->records()[0].caption, "Failed to Write Registry");
  EXPECT_EQ(sink->records()[0].text, "An unknown error occurred saving the Python properties.");
}

}  // namespace
