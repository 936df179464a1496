// The registry file: lookups, case rules, the HKCR view, enumeration, delete rules,
// the text format under odd data, damaged files and concurrent writers.
#include "platform/win/registry.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>

#include "tests/support/test_env.h"

namespace reg = win::registry;
using win::Hive;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Runs one key through its life: missing, created, read by type, overwritten. Missing keys and
// values are reported as false or nullopt, not by an exception.
TEST(Registry, SetGetAndMissing) {
  EXPECT_FALSE(reg::KeyExists(Hive::LocalMachine, "Software\\Mavrel"));
  EXPECT_EQ(reg::GetString(Hive::LocalMachine, "Software\\Mavrel", "X"), std::nullopt);

  // SetValue creates every missing key on the path, which is why Software\Mavrel exists below
  // without a CreateKey call.
  reg::SetValue(Hive::LocalMachine, "Software\\Mavrel\\Kestrix", "InstallDir", std::string("/opt/k"));
  reg::SetValue(Hive::LocalMachine, "Software\\Mavrel\\Kestrix", "RemotePort", 9000u);
  // An empty name means the default value of the key; GetString without a name reads the same one.
  reg::SetValue(Hive::LocalMachine, "Software\\Mavrel\\Kestrix", "", std::string("default text"));

  EXPECT_TRUE(reg::KeyExists(Hive::LocalMachine, "Software\\Mavrel"));
  EXPECT_EQ(reg::GetString(Hive::LocalMachine, "Software\\Mavrel\\Kestrix", "InstallDir"), "/opt/k");
  EXPECT_EQ(reg::GetNumber(Hive::LocalMachine, "Software\\Mavrel\\Kestrix", "RemotePort"), 9000u);
  EXPECT_EQ(reg::GetString(Hive::LocalMachine, "Software\\Mavrel\\Kestrix"), "default text");
  // Type mismatches give nothing rather than a converted value.
  EXPECT_EQ(reg::GetString(Hive::LocalMachine, "Software\\Mavrel\\Kestrix", "RemotePort"), std::nullopt);
  EXPECT_EQ(reg::GetNumber(Hive::LocalMachine, "Software\\Mavrel\\Kestrix", "InstallDir"), std::nullopt);
  // Hives are separate.
  EXPECT_FALSE(reg::KeyExists(Hive::CurrentUser, "Software\\Mavrel"));

  // Overwriting changes type and data in place.
  reg::SetValue(Hive::LocalMachine, "Software\\Mavrel\\Kestrix", "RemotePort", std::string("x"));
  EXPECT_EQ(reg::GetString(Hive::LocalMachine, "Software\\Mavrel\\Kestrix", "RemotePort"), "x");
  // Still InstallDir, RemotePort and the default value: the overwrite replaced an entry and did
  // not add a second one.
  EXPECT_EQ(reg::Values(Hive::LocalMachine, "Software\\Mavrel\\Kestrix").size(), 3u);
}

TEST(Registry, NamesIgnoreCaseButKeepSpelling) {
  reg::SetValue(Hive::CurrentUser, "Software\\MixedCase", "ValueName", std::string("a"));
  EXPECT_EQ(reg::GetString(Hive::CurrentUser, "SOFTWARE\\mixedcase", "VALUENAME"), "a");
  // Leading and trailing backslashes are ignored as well as case.
  EXPECT_EQ(reg::GetString(Hive::CurrentUser, "\\software\\MIXEDCASE\\", "valuename"), "a");

  // Writing under another spelling must find the existing key and value. Only the data changes;
  // the names keep the spelling they were created with.
  reg::SetValue(Hive::CurrentUser, "software\\MIXEDCASE", "valuename", std::string("b"));
  // An empty path stands for the root of the hive, so this lists its top-level keys.
  EXPECT_THAT(reg::SubKeys(Hive::CurrentUser, ""), ElementsAre("Software"));
  EXPECT_THAT(reg::SubKeys(Hive::CurrentUser, "Software"), ElementsAre("MixedCase"));
  auto values = reg::Values(Hive::CurrentUser, "Software\\MixedCase");
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(values[0].first, "ValueName");
  EXPECT_EQ(values[0].second, win::RegValue(std::string("b")));

  // Long and short root names are both taken in any case; a root that is not supported gives
  // nullopt.
  EXPECT_EQ(win::ParseHive("hkey_local_machine"), Hive::LocalMachine);
  EXPECT_EQ(win::ParseHive("hkcr"), Hive::ClassesRoot);
  EXPECT_EQ(win::ParseHive("HKU"), std::nullopt);
}

TEST(Registry, ClassesRootIsMachineSoftwareClasses) {
  // The view is checked in both directions: this value is written through HKCR and read through
  // HKLM, the next key is written through HKLM and listed through HKCR.
  reg::SetValue(Hive::ClassesRoot, "CLSID\\{DC47EAA3-CFB8-438A-86D5-2776675C2FAB}\\InprocServer32", "",
                std::string("/lib/libkxrequester.so"));
  EXPECT_EQ(reg::GetString(Hive::LocalMachine,
                           "SOFTWARE\\classes\\clsid\\{dc47eaa3-cfb8-438a-86d5-2776675c2fab}\\InprocServer32"),
            "/lib/libkxrequester.so");
  reg::SetValue(Hive::LocalMachine, "Software\\Classes\\kxrequester.Requester", "", std::string("Requester Class"));
  EXPECT_THAT(reg::SubKeys(Hive::ClassesRoot, ""), ElementsAre("CLSID", "kxrequester.Requester"));
  // The view's root is not a deletable key.
  EXPECT_FALSE(reg::DeleteTree(Hive::ClassesRoot, ""));
  // A lone backslash is trimmed to the empty path, so it names the root of the hive and is refused
  // like one.
  EXPECT_FALSE(reg::DeleteTree(Hive::LocalMachine, "\\"));
  EXPECT_TRUE(reg::KeyExists(Hive::ClassesRoot, "CLSID"));
}

TEST(Registry, EnumerationInStoredOrder) {
  // The names are neither in alphabetical order nor in one case, so a sorted listing could not
  // pass for the order of creation.
  for (auto name : {"Zeta", "alpha", "Mid"}) EXPECT_TRUE(reg::CreateKey(Hive::CurrentUser, std::string("E\\") + name));
  // CreateKey returns true for a key that is already there, so the result does not tell whether it
  // was new.
  EXPECT_TRUE(reg::CreateKey(Hive::CurrentUser, "e\\ALPHA"));  // existing: no new entry
  EXPECT_THAT(reg::SubKeys(Hive::CurrentUser, "E"), ElementsAre("Zeta", "alpha", "Mid"));
  EXPECT_EQ(reg::EnumKey(Hive::CurrentUser, "E", 0), "Zeta");
  EXPECT_EQ(reg::EnumKey(Hive::CurrentUser, "E", 2), "Mid");
  // Indexes start at 0, so with three subkeys 3 is the first one past the end. The end and a
  // missing parent both give nullopt, and a loop over EnumKey can stop on that.
  EXPECT_EQ(reg::EnumKey(Hive::CurrentUser, "E", 3), std::nullopt);
  EXPECT_EQ(reg::EnumKey(Hive::CurrentUser, "Missing", 0), std::nullopt);
  EXPECT_TRUE(reg::SubKeys(Hive::CurrentUser, "Missing").empty());
  // An empty key survives the file round trip.
  EXPECT_TRUE(reg::KeyExists(Hive::CurrentUser, "E\\Mid"));
}

TEST(Registry, ManySubkeysKeepOrderAndLookups) {
  // Enough subkeys for the lookup index, with removals in the middle.
  reg::Edit([](reg::Transaction& t) {
    // All 40 keys go into one transaction, so they are stored together and not by 40 separate
    // edits.
    for (int i = 0; i < 40; ++i) t.CreateKey(Hive::ClassesRoot, "CLSID\\Key" + std::to_string(i));
  });
  reg::Edit([](reg::Transaction& t) {
    // Removes 0, 3, 6 and so on up to 39, which is 14 keys and leaves 26. The other spelling makes
    // each deletion go through the lookup that ignores case.
    for (int i = 0; i < 40; i += 3) EXPECT_TRUE(t.DeleteKey(Hive::ClassesRoot, "clsid\\KEY" + std::to_string(i)));
    t.CreateKey(Hive::ClassesRoot, "CLSID\\Last");
  });
  // The survivors in their old order, then Last, 27 names in all. Key0 and Key39 are among the
  // removed, so both ends of the list are covered too.
  std::vector<std::string> expected;
  for (int i = 0; i < 40; ++i)
    if (i % 3) expected.push_back("Key" + std::to_string(i));
  expected.push_back("Last");
  EXPECT_EQ(reg::SubKeys(Hive::ClassesRoot, "CLSID"), expected);
  // Asks for removed and kept keys alike. If the index fell out of step with the list, a removed
  // key would still be found or a kept one would be lost.
  for (int i = 0; i < 40; ++i) EXPECT_EQ(reg::KeyExists(Hive::ClassesRoot, "CLSID\\kEy" + std::to_string(i)), i % 3 != 0) << i;
  EXPECT_TRUE(reg::KeyExists(Hive::ClassesRoot, "CLSID\\LAST"));
  EXPECT_EQ(reg::EnumKey(Hive::ClassesRoot, "CLSID", expected.size() - 1), "Last");
}

// DeleteKey takes only a key without subkeys, DeleteTree takes the whole branch, and both return
// false when there is nothing to delete.
TEST(Registry, DeleteRules) {
  reg::SetValue(Hive::CurrentUser, "D\\Parent\\Child", "v", 1u);
  reg::SetValue(Hive::CurrentUser, "D\\Parent", "w", 2u);

  EXPECT_FALSE(reg::DeleteKey(Hive::CurrentUser, "D\\Parent"));  // has a subkey
  EXPECT_TRUE(reg::KeyExists(Hive::CurrentUser, "D\\Parent\\Child"));
  EXPECT_TRUE(reg::DeleteKey(Hive::CurrentUser, "d\\parent\\child"));  // its values go with it
  EXPECT_FALSE(reg::DeleteKey(Hive::CurrentUser, "D\\Parent\\Child"));
  // The parent still holds the value w. Values do not block a deletion, only subkeys do, and the
  // last of those is gone now.
  EXPECT_TRUE(reg::DeleteKey(Hive::CurrentUser, "D\\Parent"));

  reg::SetValue(Hive::CurrentUser, "T\\A\\B\\C", "v", 1u);
  reg::SetValue(Hive::CurrentUser, "T\\Keep", "v", 1u);
  EXPECT_TRUE(reg::DeleteTree(Hive::CurrentUser, "T\\A"));
  EXPECT_FALSE(reg::KeyExists(Hive::CurrentUser, "T\\A\\B"));
  // The second call finds no key and returns false, and the sibling Keep must have been left alone
  // by the first.
  EXPECT_FALSE(reg::DeleteTree(Hive::CurrentUser, "T\\A"));
  EXPECT_THAT(reg::SubKeys(Hive::CurrentUser, "T"), ElementsAre("Keep"));

  // Value names ignore case here too: V removes v, so the next call has nothing left to delete.
  EXPECT_TRUE(reg::DeleteValue(Hive::CurrentUser, "T\\Keep", "V"));
  EXPECT_FALSE(reg::DeleteValue(Hive::CurrentUser, "T\\Keep", "v"));
  EXPECT_FALSE(reg::DeleteValue(Hive::CurrentUser, "T\\Nothing", "v"));
  // The empty path is the root of the hive, which DeleteKey refuses just as DeleteTree does.
  EXPECT_FALSE(reg::DeleteKey(Hive::CurrentUser, ""));
}

TEST(Registry, OddTextRoundTrips) {
  // Each text holds something the file format uses itself or could lose: quotes, escapes, headers,
  // comments, blanks, control bytes, and bytes that are not UTF-8. The explicit length of 11 keeps
  // the part after the NUL.
  const std::vector<std::string> texts = {
      "",
      "quote \" and backslash \\ and \\\\ double",
      "line one\nline two\r\nthree\ttabbed",
      std::string("nul\0byte\x01\x1f\x7f", 11),
      "\\x41 is not an escape once stored",
      "[HKEY_LOCAL_MACHINE\\Fake]",
      "; not a comment",
      "@=\"not a value\"",
      "  leading and trailing blanks  ",
      "UTF-8: \xc3\xa9t\xc3\xa9 \xe2\x82\xac",
      "bad UTF-8 stays bytes: \xff\xfe",
  };
  for (std::size_t i = 0; i < texts.size(); ++i) {
    reg::SetValue(Hive::CurrentUser, "Odd", "v" + std::to_string(i), texts[i]);
    // The same text also serves as a value name. The suffix keeps it apart from v0, v1 and so on,
    // and keeps the empty text from naming the default value.
    reg::SetValue(Hive::CurrentUser, "Odd", texts[i] + "#name", std::uint32_t(i));
  }
  // Brackets, semicolon, quotes and trailing blanks must all stay part of the key name. The data
  // is the largest number 32 bits can hold.
  reg::SetValue(Hive::CurrentUser, "Odd\\] [weird] key ; \"name\"  ", "", 0xFFFFFFFFu);

  // Parse the file afresh, as another process would.
  std::string file = kxtest::ReadFile(win::RegistryFile());
  // Removing the file first makes the next one a new file, so the lookups below cannot be answered
  // from what this process already has in memory.
  std::filesystem::remove(win::RegistryFile());
  kxtest::WriteFile(win::RegistryFile(), file);

  for (std::size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(reg::GetString(Hive::CurrentUser, "Odd", "v" + std::to_string(i)), texts[i]) << i;
    EXPECT_EQ(reg::GetNumber(Hive::CurrentUser, "Odd", texts[i] + "#name"), i) << i;
  }
  EXPECT_EQ(reg::GetNumber(Hive::CurrentUser, "Odd\\] [weird] key ; \"name\"  "), 0xFFFFFFFFu);
  // One line per key or value: stored newlines are escaped.
  EXPECT_THAT(file, HasSubstr("\"v2\"=\"line one\\nline two\\r\\nthree\\ttabbed\"\n"));

  // Values may hold newlines because they are escaped, but a key name with a newline is refused as
  // a bad argument.
  EXPECT_THROW(reg::SetValue(Hive::CurrentUser, "Bad\nKey", "v", 1u), std::invalid_argument);
}

TEST(Registry, KeyClassIsSetOnCreationAndKept) {
  // nullopt means that the key does not exist; an empty string means that it exists without a
  // class. Callers can tell the two apart.
  EXPECT_EQ(reg::KeyClass(Hive::LocalMachine, "C\\New"), std::nullopt);
  ASSERT_TRUE(reg::CreateKey(Hive::LocalMachine, "C\\New\\Leaf", "VS7"));
  EXPECT_EQ(reg::KeyClass(Hive::LocalMachine, "c\\new\\leaf"), "VS7");
  EXPECT_EQ(reg::KeyClass(Hive::LocalMachine, "C\\New"), "");  // parents made on the way have none
  EXPECT_EQ(reg::KeyClass(Hive::LocalMachine, ""), "");

  // Creating an existing key changes nothing, not even the file.
  std::string before = kxtest::ReadFile(win::RegistryFile());
  EXPECT_TRUE(reg::CreateKey(Hive::LocalMachine, "C\\New\\Leaf", "Other"));
  EXPECT_TRUE(reg::CreateKey(Hive::LocalMachine, "C\\New", "Other"));
  EXPECT_TRUE(reg::CreateKey(Hive::LocalMachine, "C\\New\\Leaf"));
  EXPECT_EQ(kxtest::ReadFile(win::RegistryFile()), before);
  EXPECT_EQ(reg::KeyClass(Hive::LocalMachine, "C\\New\\Leaf"), "VS7");
  EXPECT_EQ(reg::KeyClass(Hive::LocalMachine, "C\\New"), "");

  // Values and a new subkey leave the class alone; the HKCR view sees the same keys.
  reg::SetValue(Hive::LocalMachine, "C\\New\\Leaf", "v", 1u);
  reg::CreateKey(Hive::LocalMachine, "C\\New\\Leaf\\Sub");
  EXPECT_EQ(reg::KeyClass(Hive::LocalMachine, "C\\New\\Leaf"), "VS7");
  // Created through the view and read through HKLM, so the class belongs to the key itself and not
  // to the path that was used.
  reg::CreateKey(Hive::ClassesRoot, "Cls", "ViaView");
  EXPECT_EQ(reg::KeyClass(Hive::LocalMachine, "Software\\Classes\\Cls"), "ViaView");
  // The class stands after the closing bracket of the header, and a number is written as eight
  // hexadecimal digits.
  EXPECT_THAT(kxtest::ReadFile(win::RegistryFile()),
              HasSubstr("[HKEY_LOCAL_MACHINE\\C\\New\\Leaf] class=\"VS7\"\n\"v\"=dword:00000001\n"));

  // In a transaction the class is visible at once, and goes with an abandoned edit.
  reg::Edit([](reg::Transaction& t) {
    EXPECT_TRUE(t.CreateKey(Hive::CurrentUser, "T\\K", "tx"));
    EXPECT_EQ(t.KeyClass(Hive::CurrentUser, "T\\K"), "tx");
    EXPECT_EQ(t.KeyClass(Hive::CurrentUser, "T\\Missing"), std::nullopt);
  });
  EXPECT_EQ(reg::KeyClass(Hive::CurrentUser, "T\\K"), "tx");
  // An exception from the callback passes through Edit unchanged, and the key it had created is
  // dropped along with its class.
  EXPECT_THROW(reg::Edit([](reg::Transaction& t) {
                 t.CreateKey(Hive::CurrentUser, "T\\Gone", "x");
                 throw std::runtime_error("abandon");
               }),
               std::runtime_error);
  EXPECT_EQ(reg::KeyClass(Hive::CurrentUser, "T\\Gone"), std::nullopt);
}

TEST(Registry, OddKeyClassesRoundTrip) {
  // These classes try to mislead the search for the closing quote or for the header's end: a final
  // backslash, an escaped quote, a lone quote, even a whole inner class clause. The length of 10
  // keeps the bytes after the NUL.
  const std::vector<std::string> classes = {
      "VS7",
      "quote \" and backslash \\",
      "ends in a backslash \\",
      "ends in an escaped quote \\\"",
      "\"",
      "\\\"\\",
      "] class=\"inner\"",
      "line one\nline two\r\tx",
      std::string("nul\0byte\x01\x7f", 10),
      "  blanks  ",
      "UTF-8 \xc3\xa9 and bad \xff",
  };
  // Key names that look like the class syntax stay names.
  const std::vector<std::string> names = {"Plain", "a] class=\"b\"", "Odd] [weird] key ; \"name\"  ",
                                          "x] class=", "q\""};
  // Pairs every name with every class. K0 to K10 each stand for one class and hold all five names,
  // so a failure message shows which pair broke.
  for (std::size_t n = 0; n < names.size(); ++n)
    for (std::size_t i = 0; i < classes.size(); ++i)
      ASSERT_TRUE(reg::CreateKey(Hive::CurrentUser, "K" + std::to_string(i) + "\\" + names[n], classes[i]));
  // The reverse trap: the name ends like a class clause but the key has none, so the reader must
  // not cut the name short.
  reg::CreateKey(Hive::CurrentUser, "NoClass\\a] class=\"b\"");

  std::string file = kxtest::ReadFile(win::RegistryFile());
  std::filesystem::remove(win::RegistryFile());
  kxtest::WriteFile(win::RegistryFile(), file);

  for (std::size_t n = 0; n < names.size(); ++n)
    for (std::size_t i = 0; i < classes.size(); ++i) {
      std::string key = "K" + std::to_string(i) + "\\" + names[n];
      // The count catches a header that was split in the wrong place, which would merge two names
      // or add a new one.
      EXPECT_EQ(reg::SubKeys(Hive::CurrentUser, "K" + std::to_string(i)).size(), names.size()) << key;
      EXPECT_EQ(reg::KeyClass(Hive::CurrentUser, key), classes[i]) << key;
    }
  EXPECT_EQ(reg::KeyClass(Hive::CurrentUser, "NoClass\\a] class=\"b\""), "");
  EXPECT_THAT(reg::SubKeys(Hive::CurrentUser, "NoClass"), ElementsAre("a] class=\"b\""));
  // Rewriting the file gives the same text.
  reg::SetValue(Hive::CurrentUser, "Touch", "v", 1u);
  // Both calls rewrite the file, and together they cancel out. Equal text then shows that what was
  // read is written back byte for byte.
  reg::DeleteKey(Hive::CurrentUser, "Touch");
  EXPECT_EQ(kxtest::ReadFile(win::RegistryFile()), file);
}

TEST(Registry, FilesWithoutClassesStillRead) {
  // Text with no class clause, written by hand to hold a comment, blank lines, a name that looks
  // like a class clause, and blanks after the last header. The port, hexadecimal 2328, is 9000.
  const std::string old =
      "; Kestrix registry. Keys in [brackets], values as \"Name\"=\"text\" or dword:hex.\n\n"
      "[HKEY_LOCAL_MACHINE]\n\n"
      "[HKEY_LOCAL_MACHINE\\Software]\n\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Mavrel]\n"
      "@=\"default\"\n"
      "\"Port\"=dword:00002328\n\n"
      "[HKEY_LOCAL_MACHINE\\Software\\k] class=\"x\"]\n\n"
      "[HKEY_CURRENT_USER]   \n\n";
  kxtest::WriteFile(win::RegistryFile(), old);
  EXPECT_EQ(reg::GetString(Hive::LocalMachine, "Software\\Mavrel"), "default");
  EXPECT_EQ(reg::GetNumber(Hive::LocalMachine, "Software\\Mavrel", "Port"), 9000u);
  EXPECT_EQ(reg::KeyClass(Hive::LocalMachine, "Software\\Mavrel"), "");
  // A header ending in ']' holds no class, whatever its name looks like.
  EXPECT_EQ(reg::KeyClass(Hive::LocalMachine, "Software\\k] class=\"x\""), "");
  EXPECT_THAT(reg::SubKeys(Hive::LocalMachine, "Software"), ElementsAre("Mavrel", "k] class=\"x\""));

  // Keys without a class are written as before.
  reg::SetValue(Hive::CurrentUser, "New", "v", 1u);
  // The write above replaced the whole file, so the old keys are checked in the form the writer
  // gives them. A missing class must leave no empty class clause behind.
  std::string file = kxtest::ReadFile(win::RegistryFile());
  EXPECT_THAT(file, HasSubstr("[HKEY_LOCAL_MACHINE\\Software\\Mavrel]\n@=\"default\"\n"));
  EXPECT_THAT(file, HasSubstr("[HKEY_LOCAL_MACHINE\\Software\\k] class=\"x\"]\n"));
  EXPECT_THAT(file, Not(HasSubstr("] class=\"\"")));
}

TEST(Registry, FileIsPrivate) {
  reg::SetValue(Hive::CurrentUser, "P", "v", 1u);
  struct stat st {};
  ASSERT_EQ(stat(win::RegistryFile().c_str(), &st), 0);
  // The mask covers the rights of group and others, so the owner's bits may be anything but nobody
  // else may have access.
  EXPECT_EQ(st.st_mode & 077, 0u);
}

TEST(Registry, HomeDirectoryIsCreatedPrivate) {
  // Neither a nor b exists yet, so the first write has to create the home directory and its
  // parent.
  auto home = kxtest::MakeTempDir("home") / "a" / "b";
  // The variable is changed while the process runs, so the home directory must be looked up again
  // and not remembered from earlier tests.
  setenv("KESTRIX_HOME", home.c_str(), 1);
  reg::SetValue(Hive::CurrentUser, "P", "v", 1u);
  struct stat st {};
  ASSERT_EQ(stat(home.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(std::filesystem::exists(home / "registry"));
  // Points back to the shared test home, because the variable would otherwise stay changed for the
  // tests that run later in this process.
  setenv("KESTRIX_HOME", kxtest::Home().c_str(), 1);
}

TEST(Registry, DamagedFileGivesClearErrorAndIsKept) {
  struct Case {
    const char* text;
    int line;
    const char* what;
  };
  const Case cases[] = {
      {"[HKEY_LOCAL_MACHINE\\A]\n\"v\"=\"unterminated\n", 2, "missing closing quote"},
      {"[HKEY_LOCAL_MACHINE\\A]\n\"v\"=\"bad \\q escape\"\n", 2, "bad escape"},
      {"[HKEY_LOCAL_MACHINE\\A]\n\"v\"=\"bad \\x4 hex\"\n", 2, "\\x needs two"},
      {"; c\n\n[HKEY_LOCAL_MACHINE\\A\n", 3, "must end with ']'"},
      {"\"v\"=\"x\"\n", 1, "before the first [key]"},
      {"[HKEY_USERS\\A]\n", 1, "unknown root key"},
      {"[HKEY_CURRENT_USER]\n\"v\"=dword:123456789\n", 2, "1 to 8 hexadecimal"},
      {"[HKEY_CURRENT_USER]\n\"v\"=word:1\n", 2, "expected a quoted string"},
      {"[HKEY_CURRENT_USER]\n\"v\" \"x\"\n", 2, "expected '='"},
      {"[HKEY_CURRENT_USER]\n\"v\"=\"x\" trailing\n", 2, "unexpected text"},
      {"[HKEY_CURRENT_USER]\ngarbage\n", 2, "expected a [key] line"},
      {"[HKEY_LOCAL_MACHINE\\A] class=\"VS7\n", 1, "class must be a quoted string"},
      {"[HKEY_LOCAL_MACHINE\\A] class=VS7\n", 1, "class must be a quoted string"},
      {"[HKEY_LOCAL_MACHINE\\A] class=\"a\\\"\n", 1, "class must be a quoted string"},
      {"[HKEY_LOCAL_MACHINE\\A] class=\"a\" \"b\"\n", 1, "class must be a quoted string"},
      {"[HKEY_LOCAL_MACHINE\\A] class=\"bad \\q\"\n", 1, "bad escape"},
      {"[HKEY_LOCAL_MACHINE\\A] class=\"\\x4\"\n", 1, "\\x needs two"},
      {"[HKEY_LOCAL_MACHINE\\A] klass=\"VS7\"\n", 1, "must end with ']'"},
      {"[HKEY_LOCAL_MACHINE\\A] class=\"ok\"\n[HKEY_USERS] class=\"x\"\n", 2, "unknown root key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Each case starts from a new file, so no result of the case before can answer for it.
    std::filesystem::remove(win::RegistryFile());
    kxtest::WriteFile(win::RegistryFile(), c.text);
    try {
      // The key asked for need not be near the damage: several cases break only the HKCU part and
      // this HKLM lookup must still fail.
      reg::GetString(Hive::LocalMachine, "A", "v");
      ADD_FAILURE() << "no error";
    } catch (const win::RegistryError& e) {
      EXPECT_THAT(e.what(), HasSubstr(win::RegistryFile().string()));
      EXPECT_THAT(e.what(), HasSubstr("line " + std::to_string(c.line) + ":"));
      EXPECT_THAT(e.what(), HasSubstr(c.what));
    }
    // Writing has to fail the same way. Storing what could be read would throw away the rest of a
    // file that someone might still repair by hand.
    EXPECT_THROW(reg::SetValue(Hive::LocalMachine, "A", "v", 1u), win::RegistryError);
    EXPECT_THROW(reg::Edit([](reg::Transaction& t) { t.DeleteTree(Hive::LocalMachine, "A"); }),
                 win::RegistryError);
    EXPECT_EQ(kxtest::ReadFile(win::RegistryFile()), c.text);
  }
}

TEST(Registry, TransactionIsAtomic) {
  reg::SetValue(Hive::CurrentUser, "Tx", "before", 1u);
  reg::Edit([](reg::Transaction& t) {
    t.SetValue(Hive::CurrentUser, "Tx\\A", "x", 1u);
    // Reads through the transaction see its own edits, and ignore case as usual, before anything
    // has reached the file.
    EXPECT_TRUE(t.KeyExists(Hive::CurrentUser, "tx\\a"));  // reads see earlier edits
    EXPECT_EQ(t.GetNumber(Hive::CurrentUser, "Tx\\A", "X"), 1u);
    t.DeleteValue(Hive::CurrentUser, "Tx", "before");
  });
  EXPECT_EQ(reg::GetNumber(Hive::CurrentUser, "Tx\\A", "x"), 1u);
  EXPECT_EQ(reg::GetNumber(Hive::CurrentUser, "Tx", "before"), std::nullopt);

  std::string before = kxtest::ReadFile(win::RegistryFile());
  // Leaving by an exception discards the edit. The comparison of the bytes shows that B was never
  // stored, not merely removed again.
  EXPECT_THROW(reg::Edit([](reg::Transaction& t) {
                 t.SetValue(Hive::CurrentUser, "Tx\\B", "y", 2u);
                 throw std::runtime_error("abandon");
               }),
               std::runtime_error);
  EXPECT_FALSE(reg::KeyExists(Hive::CurrentUser, "Tx\\B"));
  EXPECT_EQ(kxtest::ReadFile(win::RegistryFile()), before);
}

TEST(Registry, SeesWritesOfOtherProcesses) {
  reg::SetValue(Hive::CurrentUser, "X", "v", 1u);
  // Loads the file into this process, so every later round starts with a copy that the child has
  // made stale.
  EXPECT_EQ(reg::GetNumber(Hive::CurrentUser, "X", "v"), 1u);  // now cached
  // Rounds 2 to 5 change one digit of an eight-digit number, so the file keeps its length and a
  // check of the size alone would miss the write.
  for (std::uint32_t round = 2; round < 6; ++round) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Same size of file, written right after the cached one.
      try {
        reg::SetValue(Hive::CurrentUser, "X", "v", round);
      } catch (...) {
        // _exit ends the child at once, so it neither runs the remaining tests nor flushes output
        // buffers copied from the parent.
        _exit(1);
      }
      _exit(0);
    }
    int status = 0;
    // Waiting first guarantees that the write is finished, so an old value below can only come
    // from a stale cache.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(reg::GetNumber(Hive::CurrentUser, "X", "v"), round);
  }
}

TEST(Registry, ConcurrentWritersLoseNothing) {
  // Two processes make 400 separate edits of one file. Each edit reads, changes and replaces the
  // whole, so without a lock around all three steps one writer would undo the other's work.
  constexpr int kWriters = 2, kValues = 200;
  std::vector<pid_t> pids;
  for (int w = 0; w < kWriters; ++w) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      try {
        for (int i = 0; i < kValues; ++i)
          reg::SetValue(Hive::CurrentUser, "Software\\Race\\W" + std::to_string(w), "v" + std::to_string(i),
                        std::uint32_t(i));
      } catch (...) {
        _exit(1);
      }
      _exit(0);
    }
    pids.push_back(pid);
  }
  // Both children must have ended before the count, and an exception in either shows up here as
  // exit status 1.
  for (pid_t pid : pids) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  for (int w = 0; w < kWriters; ++w) {
    auto values = reg::Values(Hive::CurrentUser, "Software\\Race\\W" + std::to_string(w));
    // Each writer has its own key under a shared parent, so a lost update shows as fewer than 200
    // values under one of them.
    ASSERT_EQ(values.size(), std::size_t(kValues)) << w;
    // Only one process writes each key, so its values must stand in the order of that loop: the
    // entry at index i holds i.
    for (int i = 0; i < kValues; ++i) EXPECT_EQ(values[i].second, win::RegValue(std::uint32_t(i)));
  }
  // No temporary file is left behind.
  for (auto& e : std::filesystem::directory_iterator(win::KestrixHome()))
    EXPECT_THAT(e.path().filename().string(), ::testing::Not(HasSubstr(".tmp-")));
}

}  // namespace
