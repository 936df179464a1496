// The project file: what a save writes, what a load reads back, stored paths,
// the conversion of the older sectioned format and files that are neither.
#include <sys/stat.h>

#include "host/shell/structured_file_service.h"
#include "platform/vsip/persist_file.h"
#include "project_fixture.h"

namespace projtest {
namespace {

using kx::com::ComPtr;

// Follows project files through saving, loading and conversion, checking both the object in memory
// and the bytes on disk. Hand-written XML covers what a load accepts, drops or reports, and saved
// text is compared piece by piece before it is opened again. WriteLegacy produces sectioned files
// for the conversion, which must leave a backup and an XML file. Invalid and randomly damaged
// files close the set: a file that is refused must keep its exact contents. This GUID serves as
// the startup service in both formats.
constexpr char kGuidA[] = "{11111111-2222-3333-4444-555555555555}";

TEST_F(ProjectTest, ReadsTheFileAsWrittenByHandWithItsEdgeCases) {
  Touch("src/a.py");
  // The raw string is split so that the GUID constant can be inserted twice. The unknown attribute
  // and the extra element must not stop the load.
  std::string xml = std::string(R"(<?xml version="1.0"?>
<VisualStudioProject>
  <pythonproj Version="1.0" SccProjectName="" Unknown="x">
    <extra/>
    <configurations>
      <configuration name="Debug|Win32" RunInShell="True" Verbose="t" ListenerPort="" BuildCmdLine="old.py"
                     LaunchCmdLine="new.py" DebuggerName="gdb" BuildOutputs="out" UseCGIEnvironment="T"/>
      <configuration name="Release" ListenerPort="40000"/>
    </configurations>
    <files>
      <file name="src/a.py" ProjRelPath="T"/>
      <file name="/abs/b.py" ProjRelPath="F"/>
      <file name="skipped.py"/>
      <file name="src/a.py" ProjRelPath="True"/>
    </files>
    <ProjStartupServices>
      <ProjStartupService ID=")") + kGuidA + R"("/>
      <ProjStartupService ID=")" + kGuidA + R"("/>
      <ProjStartupService ID="not a guid"/>
    </ProjStartupServices>
  </pythonproj>
</VisualStudioProject>
)";
  kxtest::WriteFile(dir_ / "Hand.pythonproj", xml);
  auto p = Open(dir_ / "Hand.pythonproj");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->Version(), u"1.0");
  EXPECT_FALSE(p->IsDirty());
  // A relative entry is joined to the project folder and an absolute one is kept as written. The
  // entry without ProjRelPath is dropped, and so is the second src/a.py, although it spells the
  // flag differently.
  EXPECT_EQ(Files(p.Get()), (std::vector<std::string>{(dir_ / "src/a.py").string(), "/abs/b.py"}));
  EXPECT_NE(ErrorText(), "");  // the duplicate entry was reported
  // Of the three entries, the repeated GUID is dropped and the text that is no GUID is skipped,
  // which leaves one.
  ASSERT_EQ(p->StartupServices().size(), 1u);
  EXPECT_EQ(kx::com::FormatGuid(p->StartupServices()[0]), kGuidA);

  auto& configs = p->Provider()->Configs();
  ASSERT_EQ(configs.size(), 2u);
  auto& d = *configs[0];
  // The name is split at the bar: "Debug|Win32" gives the name Debug and the platform Win32. A
  // name without a bar leaves the platform empty, as Release shows below.
  EXPECT_EQ(d.Name(), u"Debug");
  EXPECT_EQ(d.Platform(), u"Win32");
  EXPECT_TRUE(d.Settings().runInShell);
  EXPECT_FALSE(d.Settings().verbose);
  // An attribute that is present but empty gives port 0, not the default of 9000.
  EXPECT_EQ(d.Settings().listenerPort, 0);
  // When the two command line attributes disagree, the value of LaunchCmdLine is the one kept.
  EXPECT_EQ(d.Settings().launchCmdLine, u"new.py");
  EXPECT_EQ(d.Settings().debuggerName, u"");  // written, never read
  // The port is cut to a signed 16-bit value: 40000 - 65536 = -25536.
  EXPECT_EQ(configs[1]->Settings().listenerPort, -25536);
  EXPECT_EQ(configs[1]->Platform(), u"");
}

TEST_F(ProjectTest, SaveWritesTheTreeInOrderAndReloadsIt) {
  auto p = NewProject();
  fs::create_directories(dir_ / "lib");
  ASSERT_EQ(p->AddExistingFile(W(Touch("main.py"))), S_OK);
  // The detour through the parent folder must be gone from the stored name, which is checked below
  // as lib/b.py.
  ASSERT_EQ(p->AddExistingFile(W(dir_ / "lib/../lib/b.py")), S_OK);
  ASSERT_EQ(p->AddExistingFile(u"/elsewhere/c.py"), S_OK);
  ASSERT_EQ(p->AddStartupService(*kx::com::ParseGuid(kGuidA)), S_OK);
  // Adding the same service again is not an error: S_FALSE says the call succeeded and had nothing
  // to add. The list still holds one entry after the reload.
  EXPECT_EQ(p->AddStartupService(*kx::com::ParseGuid(kGuidA)), S_FALSE);
  EXPECT_EQ(p->AddStartupService(GUID_NULL), E_INVALIDARG);
  auto* debug = p->Provider()->FindByName(u"Debug", u"");
  debug->Settings().useCGIEnvironment = true;
  debug->Settings().buildOutputs = u"out/app.py";
  debug->Settings().debuggerName = u"gdb";
  debug->Settings().launchCmdLine = u"main.py";
  // A null name saves to the file the project already has.
  ASSERT_EQ(p->Save(nullptr, TRUE, 0), S_OK);
  EXPECT_FALSE(p->IsDirty());

  std::string text = kxtest::ReadFile(dir_ / "Demo.pythonproj");
  auto at = [&](const char* s) { return text.find(s); };
  // The order of the sections is checked by their positions in the text.
  EXPECT_LT(at("<configurations>"), at("<files>"));
  EXPECT_LT(at("<files>"), at("<ProjStartupServices>"));
  EXPECT_NE(at(R"(<pythonproj Version="1.2.1" SccProjectName="" SccLocalPath="" SccAuxPath="" SccProvider="">)"),
            std::string::npos);
  // The text fixes the attribute order, the spacing and T or F for flags. The one launch command
  // line is written under two names, BuildCmdLine and LaunchCmdLine.
  EXPECT_NE(at(R"(<configuration name="Debug" LaunchArgs="" BuildCmdLine="main.py" BuildOutputs="out/app.py" )"
               R"(DebuggerName="gdb" ScriptArgs="" RunInShell="F" UseCGIEnvironment="T" DontImplyImportSite="F" )"
               R"(UnbufferedBinary="F" Verbose="F" DebugRemotely="F" ListenerPort="9000" LaunchCmdLine="main.py" />)"),
            std::string::npos)
      << text;
  EXPECT_NE(at(R"(<file name="main.py" ProjRelPath="T" />)"), std::string::npos);
  EXPECT_NE(at(R"(<file name="lib/b.py" ProjRelPath="T" />)"), std::string::npos);
  EXPECT_NE(at(R"(<file name="/elsewhere/c.py" ProjRelPath="F" />)"), std::string::npos);
  EXPECT_NE(at(R"(<ProjStartupService ID="{11111111-2222-3333-4444-555555555555}" />)"), std::string::npos);

  auto again = Open(dir_ / "Demo.pythonproj");
  ASSERT_TRUE(again);
  EXPECT_EQ(Files(again.Get()), Files(p.Get()));
  auto* d = again->Provider()->FindByName(u"Debug", u"");
  EXPECT_TRUE(d->Settings().useCGIEnvironment);
  EXPECT_EQ(d->Settings().buildOutputs, u"out/app.py");
  // The debugger name set above was written to the file, but loading ignores it, so it comes back
  // empty.
  EXPECT_EQ(d->Settings().debuggerName, u"");
  EXPECT_EQ(again->StartupServices().size(), 1u);
}

TEST_F(ProjectTest, SaveRulesAndAFailedWriteKeepsTheOldFile) {
  auto p = NewProject();
  ASSERT_EQ(p->Save(nullptr, TRUE, 0), S_OK);
  std::string before = kxtest::ReadFile(dir_ / "Demo.pythonproj");
  std::u16string elsewhere = W(kxtest::MakeTempDir("other") / "Demo.pythonproj");
  // Saving under a path in another folder is refused, and the project must go on using its old
  // name.
  EXPECT_EQ(p->Save(elsewhere.c_str(), TRUE, 0), E_FAIL);
  EXPECT_EQ(p->FileName(), W(dir_ / "Demo.pythonproj"));

  // This makes the project dirty and its contents differ from the saved text. The file has to be
  // created before the folder is locked.
  ASSERT_EQ(p->AddExistingFile(W(Touch("x.py"))), S_OK);
  // Mode 0500 forbids creating or renaming entries in the folder, while the old file itself stays
  // writable. The save fails because it needs a new file beside the old one; writing in place
  // would still work.
  ASSERT_EQ(::chmod(dir_.c_str(), 0500), 0);
  // The result is kept and checked later, so that the permissions are restored first even if a
  // check fails.
  HRESULT hr = p->Save(nullptr, TRUE, 0);
  ::chmod(dir_.c_str(), 0700);
  if (::geteuid() != 0) {  // root writes anyway
    EXPECT_TRUE(FAILED(hr));
    // A failed save must leave the project dirty, or the unsaved change could be lost without
    // notice.
    EXPECT_TRUE(p->IsDirty());
    EXPECT_EQ(kxtest::ReadFile(dir_ / "Demo.pythonproj"), before);
  }
  for (auto& e : fs::directory_iterator(dir_))  // no temporary file is left behind
    EXPECT_EQ(e.path().filename().string().rfind(".Demo", 0), std::string::npos) << e.path();

  BOOL dirty = FALSE;
  ComPtr<IPersistFileFormat> persist;
  ASSERT_EQ(p->QueryInterface(KX_IID_PPV_ARGS(persist.Put())), S_OK);
  EXPECT_EQ(persist->Load(W(dir_ / "Demo.pythonproj").c_str(), 1, FALSE), E_INVALIDARG);
  EXPECT_EQ(persist->IsDirty(nullptr), E_INVALIDARG);
  EXPECT_EQ(persist->IsDirty(&dirty), S_OK);
  CLSID id{};
  ASSERT_EQ(persist->GetClassID(&id), S_OK);
  EXPECT_EQ(id, kx::project::CLSID_PythonProject);
}

// Writes a sectioned project file with one Debug configuration, the given files and one startup
// service. It returns nothing because the fatal assertions inside leave the function by a plain
// return.
void WriteLegacy(const fs::path& file, const std::vector<std::string>& files_rel) {
  auto sfio = kx::host::MakeStructuredFileService();
  ComPtr<IVsSectionWriter> w;
  std::u16string f = W(file);
  // The 3 is the format index, which the conversion test expects to find again on the loaded
  // project.
  ASSERT_EQ(sfio->CreateForWrite(f.c_str(), 3, w.Put()), S_OK);
  w->BeginSection(u"General");
  w->WriteText(u"version", u"1.0");
  // This entry and the Unknown section at the end are extras that the conversion has to pass over
  // without failing.
  w->WriteText(u"Other", u"ignored");
  w->EndSection();
  w->BeginSection(u"Configurations");
  w->BeginSection(u"Debug");
  w->WriteText(u"LaunchCmdLine", u"main.py");
  w->WriteText(u"RunInShell", u"T");
  w->EndSection();
  w->EndSection();
  w->BeginSection(u"Files");
  for (auto& r : files_rel) {
    // In this format the relative path is the name of the section, and the flag is an entry inside
    // it.
    w->BeginSection(W(r).c_str());
    w->WriteText(u"ProjRelPath", u"T");
    w->EndSection();
  }
  w->EndSection();
  w->BeginSection(u"ProjStartupServices");
  w->WriteText(u"ID", W(kGuidA).c_str());
  w->EndSection();
  w->BeginSection(u"Unknown");
  w->WriteNumber(u"N", 5);
  w->EndSection();
  ASSERT_EQ(w->Close(), S_OK);
}

TEST_F(ProjectTest, LegacyFileIsConvertedOnceWithABackup) {
  Touch("main.py");
  fs::path file = dir_ / "Old.pythonproj";
  WriteLegacy(file, {"main.py"});
  // Taken before opening, because opening rewrites the file. The backup must match these bytes
  // exactly.
  std::string legacy = kxtest::ReadFile(file);
  auto p = Open(file);
  ASSERT_TRUE(p);
  EXPECT_EQ(kxtest::ReadFile(dir_ / "Old.pythonproj.bak"), legacy);
  // Searching backwards from position 0 can match only at the start, so this tests that the file
  // now begins as XML.
  EXPECT_EQ(kxtest::ReadFile(file).rfind("<?xml", 0), 0u);
  EXPECT_EQ(p->Version(), u"1.0");
  EXPECT_EQ(p->FormatIndex(), 3u);
  // The converted project has already been saved as part of opening, so nothing is left to write.
  EXPECT_FALSE(p->IsDirty());
  EXPECT_EQ(Files(p.Get()), (std::vector<std::string>{(dir_ / "main.py").string()}));
  auto* d = p->Provider()->FindByName(u"Debug", u"");
  ASSERT_TRUE(d);
  EXPECT_TRUE(d->Settings().runInShell);
  EXPECT_EQ(p->StartupServices().size(), 1u);
  auto boxes = ui_->records();
  // The user is told exactly once, and the message gives the full path of the backup.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Copying Project File");
  EXPECT_EQ(boxes[0].text, "Updating project file format. A copy of the original project file has been made in " +
                               (dir_ / "Old.pythonproj.bak").string());
}

TEST_F(ProjectTest, AFileThatIsNeitherIsRefusedAndLeftAsItIs) {
  // The first text is neither format. The second is well-formed XML with the wrong root element,
  // so parsing alone is not enough to accept a file.
  for (std::string text : {std::string("garbage \x01\x02 not a project"),
                           std::string("<?xml version=\"1.0\"?><Other/>")}) {
    fs::path file = dir_ / "Bad.pythonproj";
    kxtest::WriteFile(file, text);
    // Starts as success so that the check below shows that Open set a failure code.
    HRESULT hr = S_OK;
    EXPECT_FALSE(Open(file, nullptr, &hr));
    EXPECT_TRUE(FAILED(hr));
    EXPECT_EQ(kxtest::ReadFile(file), text);
    auto boxes = ui_->records();
    ASSERT_FALSE(boxes.empty());
    // The recorded messages may add up over both rounds, so the last one is examined.
    EXPECT_EQ(boxes.back().caption, "Kestrix");
    EXPECT_EQ(boxes.back().text, "Invalid Project File Format ");
  }
}

TEST_F(ProjectTest, LegacyEntriesOfTheWrongKindFailTheConversion) {
  fs::path file = dir_ / "Odd.pythonproj";
  auto sfio = kx::host::MakeStructuredFileService();
  ComPtr<IVsSectionWriter> w;
  ASSERT_EQ(sfio->CreateForWrite(W(file).c_str(), 0, w.Put()), S_OK);
  // The file itself is valid in the sectioned format, so it gets past the parser. A text entry at
  // the top level, where the project expects sections, is what makes the conversion fail.
  w->WriteText(u"TopLevel", u"not a section");
  ASSERT_EQ(w->Close(), S_OK);
  std::string text = kxtest::ReadFile(file);
  HRESULT hr = S_OK;
  EXPECT_FALSE(Open(file, nullptr, &hr));
  // The refusal must come before anything is written, so the old file is still there unchanged.
  EXPECT_EQ(kxtest::ReadFile(file), text);
}

}  // namespace
}  // namespace projtest

namespace projtest {
namespace {

// The suffix goes on the end of the whole path whatever the extension is. A folder that is itself
// named pythonproj must come through unchanged.
TEST(LegacyBackup, NameFollowsEveryProjectExtension) {
  EXPECT_EQ(kx::project::LegacyBackupName(u"/Work/Demo.pythonproj"), u"/Work/Demo.pythonproj.bak");
  EXPECT_EQ(kx::project::LegacyBackupName(u"/w/pythonproj/a.pythonproj"), u"/w/pythonproj/a.pythonproj.bak");
  EXPECT_EQ(kx::project::LegacyBackupName(u"/w/old.proj"), u"/w/old.proj.bak");
}

}  // namespace
}  // namespace projtest

namespace projtest {
namespace {

// Damaged project files of every kind: truncated, bytes flipped or dropped. Each one
// either loads or is refused, and a refused one is left exactly as it was.
TEST_F(ProjectTest, DamagedFilesLoadOrAreRefusedUntouched) {
  auto p = NewProject();
  // Files, startup services and the project's own configurations give the random damage several
  // kinds of content to hit.
  for (auto n : {"a.py", "sub/b.py"}) ASSERT_EQ(p->AddExistingFile(W(Touch(n))), S_OK);
  ASSERT_EQ(p->AddStartupService(*kx::com::ParseGuid(kGuidA)), S_OK);
  ASSERT_EQ(p->Save(nullptr, TRUE, 0), S_OK);
  const std::string good = kxtest::ReadFile(dir_ / "Demo.pythonproj");
  std::uint32_t seed = 12345;
  // The fixed seed makes the damage repeatable. The low 8 bits are dropped because they vary least
  // in this kind of generator.
  auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xFFFFFF; };
  for (int round = 0; round < 120; ++round) {
    std::string bad = good;
    // Rounds take turns: cut the file short, overwrite four randomly chosen positions, or remove a
    // run of 1 to 40 bytes. The start of that run lies inside the text, and erase stops at the end
    // if the run is longer than what remains.
    switch (round % 3) {
      case 0: bad.resize(next() % bad.size()); break;
      case 1:
        for (int k = 0; k < 4; ++k) bad[next() % bad.size()] = static_cast<char>(next() & 0xFF);
        break;
      default: bad.erase(next() % bad.size(), 1 + next() % 40); break;
    }
    // Each round has its own file name, so a file or backup left by one round can't affect
    // another.
    fs::path file = dir_ / ("Bad" + std::to_string(round) + ".pythonproj");
    kxtest::WriteFile(file, bad);
    HRESULT hr = S_OK;
    auto q = Open(file, nullptr, &hr);
    // Only refused files are compared. One that loads may rightly be rewritten, as the conversion
    // of older files does.
    if (!q) {
      EXPECT_EQ(kxtest::ReadFile(file), bad) << "round " << round;
    }
  }
}

}  // namespace
}  // namespace projtest
