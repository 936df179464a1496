// Registry scripts in both directions, and scripts that must change nothing.
#include "platform/win/registrar.h"

#include <gmock/gmock.h>

#include "platform/win/registry.h"
#include "tests/support/test_env.h"

namespace reg = win::registry;
namespace rgs = win::registrar;
using win::Hive;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// The same class id as in the script below, written as a path under HKEY_CLASSES_ROOT.
constexpr const char* kClsid = "CLSID\\{DC47EAA3-CFB8-438A-86D5-2776675C2FAB}";

// Brings the kinds of entry together: plain keys, a NoRemove key shared with other classes, a
// ForceRemove key owned by this one, a named value marked by val, and a quoted key name. An "="
// after a key name sets that key's default value.
constexpr const char* kRequesterScript = R"(
HKCR
{
  kxrequester.Requester.1 = s 'Requester Class'
  {
    CLSID = s '{DC47EAA3-CFB8-438A-86D5-2776675C2FAB}'
  }
  kxrequester.Requester = s 'Requester Class'
  {
    CLSID = s '{DC47EAA3-CFB8-438A-86D5-2776675C2FAB}'
    CurVer = s 'kxrequester.Requester.1'
  }
  NoRemove CLSID
  {
    ForceRemove {DC47EAA3-CFB8-438A-86D5-2776675C2FAB} = s 'Requester Class'
    {
      ProgID = s 'kxrequester.Requester.1'
      VersionIndependentProgID = s 'kxrequester.Requester'
      InprocServer32 = s '%MODULE%'
      {
        val ThreadingModel = s 'Apartment'
      }
      'TypeLib' = s '{346C674D-AD89-45FB-9A59-A56AE9C8B5FE}'
    }
  }
}
)";

TEST(Registrar, RegisterAndUnregisterRoundTrip) {
  // A second class under CLSID, so that removing too much would show.
  reg::SetValue(Hive::ClassesRoot, "CLSID\\{00000000-0000-0000-0000-000000000001}", "", std::string("Other"));
  const rgs::Replacements vars = {{"MODULE", "/opt/kx/lib/libkxrequester.so"}};

  auto changes = rgs::Register(kRequesterScript, vars);
  EXPECT_GT(changes.keys_created, 0);
  EXPECT_EQ(reg::GetString(Hive::ClassesRoot, std::string(kClsid) + "\\InprocServer32"),
            "/opt/kx/lib/libkxrequester.so");
  EXPECT_EQ(reg::GetString(Hive::ClassesRoot, std::string(kClsid) + "\\InprocServer32", "ThreadingModel"),
            "Apartment");
  // Written through HKEY_CLASSES_ROOT and read under Software\Classes of the local machine: both
  // names lead to the same keys.
  EXPECT_EQ(reg::GetString(Hive::LocalMachine, "Software\\Classes\\kxrequester.Requester\\CurVer"),
            "kxrequester.Requester.1");
  EXPECT_EQ(reg::GetString(Hive::ClassesRoot, std::string(kClsid) + "\\TypeLib"),
            "{346C674D-AD89-45FB-9A59-A56AE9C8B5FE}");

  // Registering again is idempotent.
  std::string once = kxtest::ReadFile(win::RegistryFile());
  // The comparison takes the whole registry file byte for byte, so a changed order of keys would
  // fail too, although ForceRemove drops and rebuilds its tree on this second run.
  rgs::Register(kRequesterScript, vars);
  EXPECT_EQ(kxtest::ReadFile(win::RegistryFile()), once);

  // The replacements are needed here as well, because the script is parsed again and an unknown
  // variable is an error.
  rgs::Unregister(kRequesterScript, vars);
  EXPECT_FALSE(reg::KeyExists(Hive::ClassesRoot, kClsid));
  EXPECT_FALSE(reg::KeyExists(Hive::ClassesRoot, "kxrequester.Requester"));
  EXPECT_FALSE(reg::KeyExists(Hive::ClassesRoot, "kxrequester.Requester.1"));
  // The NoRemove root and the other class stay.
  EXPECT_THAT(reg::SubKeys(Hive::ClassesRoot, "CLSID"), ElementsAre("{00000000-0000-0000-0000-000000000001}"));

  // With nothing else in it, a NoRemove key is still kept.
  reg::DeleteTree(Hive::ClassesRoot, "CLSID\\{00000000-0000-0000-0000-000000000001}");
  rgs::Register(kRequesterScript, vars);
  rgs::Unregister(kRequesterScript, vars);
  EXPECT_TRUE(reg::KeyExists(Hive::ClassesRoot, "CLSID"));
  EXPECT_TRUE(reg::SubKeys(Hive::ClassesRoot, "CLSID").empty());
}

TEST(Registrar, ForceRemoveReplacesTheWholeTree) {
  // Old content of both kinds, a subkey two levels deep and a value on the key itself. Registering
  // must clear both although the script mentions neither.
  reg::SetValue(Hive::ClassesRoot, std::string(kClsid) + "\\Stale\\Deep", "x", 1u);
  reg::SetValue(Hive::ClassesRoot, kClsid, "Stale", std::string("old"));
  rgs::Register(kRequesterScript, {{"MODULE", "/m.so"}});
  EXPECT_FALSE(reg::KeyExists(Hive::ClassesRoot, std::string(kClsid) + "\\Stale"));
  EXPECT_EQ(reg::GetString(Hive::ClassesRoot, kClsid, "Stale"), std::nullopt);
  // The keys come back in the order of the script. Sorted by name, InprocServer32 would come
  // first.
  EXPECT_THAT(reg::SubKeys(Hive::ClassesRoot, kClsid),
              ElementsAre("ProgID", "VersionIndependentProgID", "InprocServer32", "TypeLib"));

  // Unregistering removes a ForceRemove key whatever was added to it since.
  reg::SetValue(Hive::ClassesRoot, std::string(kClsid) + "\\AddedLater", "y", 2u);
  rgs::Unregister(kRequesterScript, {{"MODULE", "/m.so"}});
  EXPECT_FALSE(reg::KeyExists(Hive::ClassesRoot, kClsid));
}

TEST(Registrar, PlainKeysKeepWhatOthersPutThere) {
  // Mine is a value of Shared, while Sub and Gone are keys with a default value, the one of Gone
  // being a number.
  const char* script = R"(
HKLM { NoRemove Software { Shared { val Mine = s 'a' Sub = s 'x' } Gone = d 5 } })";
  rgs::Register(script);
  EXPECT_EQ(reg::GetNumber(Hive::LocalMachine, "Software\\Gone"), 5u);
  // A value the script knows nothing of, put into a key that the script made.
  reg::SetValue(Hive::LocalMachine, "Software\\Shared", "Theirs", std::string("b"));

  auto changes = rgs::Unregister(script);
  // Only Mine is counted. The default values of Sub and Gone went along with their keys.
  EXPECT_EQ(changes.values_removed, 1);
  EXPECT_FALSE(reg::KeyExists(Hive::LocalMachine, "Software\\Gone"));
  EXPECT_FALSE(reg::KeyExists(Hive::LocalMachine, "Software\\Shared\\Sub"));
  EXPECT_EQ(reg::GetString(Hive::LocalMachine, "Software\\Shared", "Mine"), std::nullopt);
  EXPECT_EQ(reg::GetString(Hive::LocalMachine, "Software\\Shared", "Theirs"), "b");  // so the key stays
  EXPECT_TRUE(reg::KeyExists(Hive::LocalMachine, "Software"));

  // Unregistering what is not there is no error.
  reg::DeleteTree(Hive::LocalMachine, "Software");
  EXPECT_NO_THROW(rgs::Unregister(script));
}

TEST(Registrar, DeleteRemovesOnRegisterOnly) {
  reg::SetValue(Hive::CurrentUser, "Software\\Old\\Sub", "v", 1u);
  // The body after Delete is parsed but creates nothing, as the check for Ignored shows.
  const char* script = "HKCU { NoRemove Software { Delete Old { Ignored = s 'body' } New = s 'n' } }";
  rgs::Register(script);
  EXPECT_FALSE(reg::KeyExists(Hive::CurrentUser, "Software\\Old"));
  EXPECT_FALSE(reg::KeyExists(Hive::CurrentUser, "Software\\Old\\Ignored"));
  EXPECT_EQ(reg::GetString(Hive::CurrentUser, "Software\\New"), "n");
  // The key is made anew after registering. Unregistering has to leave it alone, since Delete acts
  // only in the other direction, while New is removed as usual.
  reg::SetValue(Hive::CurrentUser, "Software\\Old", "v", 2u);
  rgs::Unregister(script);
  EXPECT_EQ(reg::GetNumber(Hive::CurrentUser, "Software\\Old", "v"), 2u);
  EXPECT_FALSE(reg::KeyExists(Hive::CurrentUser, "Software\\New"));
}

TEST(Registrar, QuotingNumbersAndReplacements) {
  // Inside quotes, two quote marks stand for one and %% for a percent sign. A quoted ForceRemove
  // is a plain key name. Variables are also replaced in names without quotes, so %name%Key becomes
  // KxKey.
  const char* script = R"(HKEY_CURRENT_USER
{
  'It''s %NAME%' = s 'path ''%MODULE%'' at 100%%'
  {
    val 'Odd Name' = s ''
    val Dec = d 123
    val Hex = d '0x7B'
    val Max = d 4294967295
    val Minus = d -1
    'ForceRemove' = s 'a key named like a keyword'
    %name%Key
  }
})";
  // Replacement text is literal: quotes, braces and spaces in it do not become script.
  rgs::Register(script, {{"MODULE", "/a b/it's } { x"}, {"NAME", "Kx"}});
  const std::string key = "It's Kx";
  EXPECT_EQ(reg::GetString(Hive::CurrentUser, key), "path '/a b/it's } { x' at 100%");
  // Value names are found whatever their case, and an empty text is a value that exists, unlike
  // the nullopt of one that does not.
  EXPECT_EQ(reg::GetString(Hive::CurrentUser, key, "odd name"), "");
  EXPECT_EQ(reg::GetNumber(Hive::CurrentUser, key, "Dec"), 123u);
  // 0x7B is 7 * 16 + 11 = 123, the same number as Dec.
  EXPECT_EQ(reg::GetNumber(Hive::CurrentUser, key, "Hex"), 123u);
  EXPECT_EQ(reg::GetNumber(Hive::CurrentUser, key, "Max"), 0xFFFFFFFFu);
  // -1 wraps to 32 bits and is stored as 0xFFFFFFFF, the same as Max.
  EXPECT_EQ(reg::GetNumber(Hive::CurrentUser, key, "Minus"), 0xFFFFFFFFu);
  EXPECT_EQ(reg::GetString(Hive::CurrentUser, key + "\\ForceRemove"), "a key named like a keyword");
  EXPECT_TRUE(reg::KeyExists(Hive::CurrentUser, key + "\\KxKey"));  // variable names ignore case
}

TEST(Registrar, MalformedScriptsChangeNothing) {
  struct Case {
    const char* script;
    // Counted within the case's own script. The loop adds one for the line it puts in front. Line
    // numbers inside a message are not adjusted and have to include that line already.
    int line;
    const char* message;
  };
  // Messages are matched as parts of the full text, so a case gives only what sets it apart. The
  // number 4294967296 is one more than the largest accepted above.
  const Case cases[] = {
      {"HKCR { A = s 'x' ", 1, "expected '}' to close the root key HKCR"},
      {"HKCR\n{\n  A\n  {\n    B = s 'x'\n", 6, "'}' to close the key 'A' opened on line 5"},  // lines count the prefix below
      {"HKXX { A }", 1, "expected a root key (HKCR, HKCU or HKLM), found 'HKXX'"},
      {"HKCU A { }", 1, "expected '{' after the root key HKCU, found 'A'"},
      {"HKCU { A = s x }", 1, "expected quoted text after 's', found 'x'"},
      {"HKCU { A = q 'x' }", 1, "expected a value type"},
      {"HKCU { A = b '00' }", 1, "value type 'b' is not supported"},
      {"HKCU {\n A = d 'ten' }", 2, "expected a 32-bit number after 'd', found 'ten'"},
      {"HKCU { A = d 4294967296 }", 1, "32-bit number"},
      {"HKCU { A { val = s 'x' } }", 1, "expected a value name after 'val', found '='"},
      {"HKCU { A { val V s 'x' } }", 1, "expected '=' after the value name 'V', found 's'"},
      {"HKCU { val V = s 'x' }", 1, "a root key cannot hold values"},
      {"HKCU { ForceRemove NoRemove A }", 1, "only one of ForceRemove, NoRemove and Delete"},
      {"HKCU { ForceRemove }", 1, "expected a key name, found '}'"},
      {"HKCU { A = s 'unterminated }", 1, "quoted text is not closed"},
      {"HKCU { A = s '%MISSING%' }", 1, "unknown replacement variable %MISSING%"},
      {"HKCU { A = s '50% off' }", 1, "not closed (write %% for a percent sign)"},
      {"HKCU { 'a\\b' }", 1, "contains a backslash"},
      {"HKCU { '' }", 1, "key name cannot be empty"},
      {"HKCU { A } }", 1, "expected a root key (HKCR, HKCU or HKLM), found '}'"},
  };
  reg::SetValue(Hive::CurrentUser, "Existing", "v", 1u);
  // Taken after Existing is written, because the valid first line of each script would remove that
  // key.
  const std::string before = kxtest::ReadFile(win::RegistryFile());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    // Each bad script starts with a valid edit, so a partial run would show.
    std::string script = std::string("HKCU { ForceRemove Existing Added = s 'x' }\n") + c.script;
    // Both directions must refuse the script, and before the first change: the whole script is
    // checked ahead of any edit.
    for (bool do_register : {true, false}) {
      try {
        do_register ? rgs::Register(script, {{"MODULE", "/m"}}) : rgs::Unregister(script, {{"MODULE", "/m"}});
        // Reached only if nothing was thrown. An exception of another type is not caught here and
        // fails the test as well.
        ADD_FAILURE() << "no error";
      } catch (const rgs::ScriptError& e) {
        EXPECT_EQ(e.line(), c.line + 1);
        EXPECT_THAT(e.what(), HasSubstr("line " + std::to_string(c.line + 1) + ": "));
        EXPECT_THAT(e.what(), HasSubstr(c.message));
      }
      // Compared after each run, so a change is pinned to the script and direction that made it.
      EXPECT_EQ(kxtest::ReadFile(win::RegistryFile()), before);
    }
  }
}

TEST(Registrar, DamagedRegistryIsReportedNotOverwritten) {
  // In the file the value reads "bad \q", and \q is not an escape that can be read.
  kxtest::WriteFile(win::RegistryFile(), "[HKEY_CURRENT_USER]\n\"v\"=\"bad \\q\"\n");
  // The script itself is sound, so the error is about the registry and not a ScriptError. Going on
  // would have meant writing the file back without the part that could not be read.
  EXPECT_THROW(rgs::Register("HKCU { A }"), win::RegistryError);
  EXPECT_EQ(kxtest::ReadFile(win::RegistryFile()), "[HKEY_CURRENT_USER]\n\"v\"=\"bad \\q\"\n");
}

}  // namespace
