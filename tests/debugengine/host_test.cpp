// The host process shell: switches, registration and metrics, the wait dialog text.
#include <gmock/gmock.h>

#include "debughost/host/registration.h"
#include "debughost/host/switches.h"
#include "debughost/host/wait_dialog.h"
#include "platform/win/registry.h"

namespace kxtest {
namespace {

using debughost::HostSwitch;
using win::Hive;
namespace reg = win::registry;

// A switch is accepted only when nothing follows it: "/RegServer now" falls back to Server, while
// "/x/RegServer" still gives RegServer, so an earlier slash in the line does not end the search.
// Either "/" or "-" may lead, and case is ignored. The multi-line row is a launch text whose paths
// and "-u -O" line must not be taken for switches.
TEST(HostTest, SwitchMatchesTheWholeRestOfTheLine) {
  struct Case {
    const char* line;
    HostSwitch result;
  } cases[] = {
      {"/usr/bin/kxdebughost /RegServer", HostSwitch::RegServer},
      {"kxdebughost /regserver", HostSwitch::RegServer},
      {"kxdebughost -UNREGSERVER", HostSwitch::UnregServer},
      {"kxdebughost /RegServer now", HostSwitch::Server},
      {"kxdebughost\n/w\n/usr/bin/python3\n-u -O \n/w/a.py\n \n \n \n \nshell\nDebugRemote=0\n7000\n",
       HostSwitch::Server},
      {"kxdebughost /x/RegServer", HostSwitch::RegServer},
      {"kxdebughost", HostSwitch::Server},
  };
  for (const Case& c : cases) EXPECT_EQ(c.result, debughost::ParseHostSwitch(c.line)) << c.line;
  // The arguments are joined with single spaces and the newline inside "a\nb" survives. Launch
  // texts hold one token a line, so turning newlines into spaces would lose the token boundaries.
  const char* argv[] = {"/b/kxdebughost", "a\nb", "c"};
  EXPECT_EQ("/b/kxdebughost a\nb c", debughost::JoinHostCommandLine(3, argv));
}

// The last part is the same GUID as the "Engine Class" CLSID checked below, so the metrics key and
// the class registration must change together.
constexpr char kEngineMetrics[] =
    "Software\\Microsoft\\AD7Metrics\\Engine\\{361FE217-AEA6-446D-BFDE-0D731E628DF8}";

TEST(HostTest, RegistrationWritesTheKeysAndUnregistrationRemovesThem) {
  // The full path is expected back in LocalServer32 and InprocServer32, while the AppID's default
  // value is just the file name, "kxdebughost".
  const std::string module = "/opt/kx/bin/kxdebughost";
  ASSERT_EQ(S_OK, debughost::RegisterHost(module));
  struct Value {
    Hive hive;
    const char* key;
    const char* name;
    const char* data;
  } values[] = {
      {Hive::ClassesRoot, "AppID\\{C087113F-EDE3-4D0E-B4F4-9AD3A5FC9F59}", "", "kxdebughost"},
      {Hive::ClassesRoot, "AppID\\{C087113F-EDE3-4D0E-B4F4-9AD3A5FC9F59}", "InprocServer32",
       "/opt/kx/bin/kxdebughost"},
      {Hive::ClassesRoot, "AppID\\kxdebughost.EXE", "AppID", "{C087113F-EDE3-4D0E-B4F4-9AD3A5FC9F59}"},
      {Hive::ClassesRoot, "CLSID\\{361FE217-AEA6-446D-BFDE-0D731E628DF8}", "", "Engine Class"},
      {Hive::ClassesRoot, "CLSID\\{361FE217-AEA6-446D-BFDE-0D731E628DF8}\\LocalServer32", "",
       "/opt/kx/bin/kxdebughost"},
      {Hive::ClassesRoot, "CLSID\\{CD961655-3EF3-4638-970E-5875D1CE2A0E}\\ProgID", "", "Program.Program.1"},
      {Hive::ClassesRoot, "CLSID\\{CD961655-3EF3-4638-970E-5875D1CE2A0E}\\TypeLib", "",
       "{310085E5-1D27-411D-84C7-66F3B77F1676}"},
      {Hive::ClassesRoot, "Engine.Engine\\CurVer", "", "Engine.Engine.1"},
      {Hive::ClassesRoot, "Program.Program.1\\CLSID", "", "{CD961655-3EF3-4638-970E-5875D1CE2A0E}"},
      {Hive::ClassesRoot, "TypeLib\\{310085E5-1D27-411D-84C7-66F3B77F1676}\\1.0", "",
       "Python Debugger 1.0 Type Library"},
      {Hive::LocalMachine, kEngineMetrics, "Name", "Python CODE"},
      {Hive::LocalMachine, kEngineMetrics, "CLSID", "{361FE217-AEA6-446D-BFDE-0D731E628DF8}"},
  };
  // GetString gives an empty optional for an absent value; the "<missing>" fallback turns that
  // into a readable mismatch that names the key.
  for (const Value& v : values)
    EXPECT_EQ(v.data, reg::GetString(v.hive, v.key, v.name).value_or("<missing>")) << v.key;
  // The keys the metrics writer creates carry the class "VS7"; the root above them does not.
  for (const char* key : {"Software\\Microsoft\\AD7Metrics", "Software\\Microsoft\\AD7Metrics\\Engine", kEngineMetrics})
    EXPECT_EQ("VS7", reg::KeyClass(Hive::LocalMachine, key).value_or("<missing>")) << key;
  EXPECT_EQ("", reg::KeyClass(Hive::LocalMachine, "Software\\Microsoft").value_or("<missing>"));

  // Unregistration is checked by key, not by value: a key that stays behind without its values
  // also fails here.
  ASSERT_EQ(S_OK, debughost::UnregisterHost(module));
  for (const Value& v : values) EXPECT_FALSE(reg::KeyExists(v.hive, v.key)) << v.key;
  EXPECT_FALSE(reg::KeyExists(Hive::LocalMachine, "Software\\Microsoft\\AD7Metrics"));
  EXPECT_FALSE(reg::KeyExists(Hive::ClassesRoot, "Engine.Engine"));
  EXPECT_TRUE(reg::KeyExists(Hive::ClassesRoot, "CLSID"));  // NoRemove
}

TEST(HostTest, MetricsRemovalKeepsKeysOtherEnginesStillUse) {
  // This key is made before ours, so AD7Metrics and Engine already exist when WriteEngineMetrics
  // runs, and both must outlive the removal.
  const char* other = "Software\\Microsoft\\AD7Metrics\\Engine\\{00000000-1111-2222-3333-444444444444}";
  reg::SetValue(Hive::LocalMachine, other, "Name", std::string("Other"));
  // The per-user key is planted by the test itself, to show that RemoveEngineMetrics clears
  // CurrentUser as well as LocalMachine.
  reg::SetValue(Hive::CurrentUser, kEngineMetrics, "Name", std::string("Python CODE"));
  ASSERT_TRUE(debughost::WriteEngineMetrics());
  // Keys another engine made first keep their (empty) class.
  EXPECT_EQ("", reg::KeyClass(Hive::LocalMachine, "Software\\Microsoft\\AD7Metrics\\Engine"));
  EXPECT_EQ("VS7", reg::KeyClass(Hive::LocalMachine, kEngineMetrics));
  // In LocalMachine only our own key goes, because the other engine's key still hangs under
  // Engine. In CurrentUser nothing else is left, so the removal climbs up to AD7Metrics itself.
  ASSERT_TRUE(debughost::RemoveEngineMetrics());
  EXPECT_FALSE(reg::KeyExists(Hive::LocalMachine, kEngineMetrics));
  EXPECT_TRUE(reg::KeyExists(Hive::LocalMachine, other));
  EXPECT_FALSE(reg::KeyExists(Hive::CurrentUser, "Software\\Microsoft\\AD7Metrics"));

  // A value left in our key keeps it, and so its parents.
  ASSERT_TRUE(debughost::WriteEngineMetrics());
  // Removal takes out our own values first and drops the key only if it is then empty. With
  // "Extra" present, Name disappears, the key remains, and the call still reports success.
  reg::SetValue(Hive::LocalMachine, kEngineMetrics, "Extra", std::uint32_t{1});
  ASSERT_TRUE(debughost::RemoveEngineMetrics());
  EXPECT_TRUE(reg::KeyExists(Hive::LocalMachine, kEngineMetrics));
  EXPECT_FALSE(reg::GetString(Hive::LocalMachine, kEngineMetrics, "Name"));
}

TEST(HostTest, WaitDialogTextCarriesThePort) {
  EXPECT_EQ(
      "Waiting for the Python debugger session to start, at port 7000, Please press the Cancel "
      "button to stop waiting.",
      debughost::WaitDialogText(7000));
  // The port appears in the text only; id, caption and buttons are checked without it. ElementsAre
  // demands exactly one button, so adding an OK button would fail here.
  auto request = debughost::WaitDialogRequest(51234);
  EXPECT_EQ(116, request.id);
  EXPECT_EQ("Python Wait Dialog", request.caption);
  EXPECT_THAT(request.buttons, ::testing::ElementsAre(win::IDCANCEL));
}

}  // namespace
}  // namespace kxtest
