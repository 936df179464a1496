// `kestrix reg query|add|delete`: the registry of $KESTRIX_HOME, with the options,
// output and messages of the usual Windows registry tool.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "apps/kestrix/command.h"
#include "platform/win/registry.h"

namespace {

namespace reg = win::registry;
using kestrix::Args;
using win::Hive;

constexpr const char* kMissing = "ERROR: The system was unable to find the specified registry key or value.";
constexpr const char* kDone = "The operation completed successfully.";

// Filled in stages: Run sets the operation, ParseKey the hive, path and display name, ParseOptions
// the rest. Add may still set value afterwards, when only a type or data was given.
struct Options {
  std::string op;
  Hive hive{};
  std::string path;     // below the hive, without leading or trailing backslashes
  std::string display;  // full key name as printed
  std::optional<std::string> value;  // /v NAME, or "" for /ve
  bool all_values = false;           // /va
  bool recurse = false;              // /s
  bool force = false;                // /f
  std::optional<std::string> type;   // /t
  std::optional<std::string> data;   // /d
};

// Tells whether two strings are equal when case is ignored. The casts are needed because
// std::tolower is undefined for negative values, which bytes above 127 become where char is
// signed.
bool Lower(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// Returns the failure code so that callers can print and leave in one statement. Without an
// operation the hint shortens to "kestrix reg /?".
int Syntax(const std::string& op, const std::string& detail = {}) {
  std::cerr << "ERROR: Invalid syntax." << (detail.empty() ? "" : " " + detail) << "\n"
            << "Type \"kestrix reg " << (op.empty() ? "" : op + " ") << "/?\" for usage.\n";
  return kestrix::kExitFailure;
}

// Parses "HKLM\Software\X" into the options; false after printing the error.
bool ParseKey(const std::string& key, Options& o) {
  // Two leading backslashes name another computer. Without this check the hive name cut out below
  // would be empty and the message would blame the key name.
  if (key.rfind("\\\\", 0) == 0) {
    std::cerr << "ERROR: Remote registry access is not supported.\n";
    return false;
  }
  // A bare root such as "HKLM" has no backslash: find gives npos, substr then takes the whole
  // string, and the path stays empty, which stands for the hive itself. For "HKLM\Software\X\" the
  // path becomes "Software\X".
  std::size_t slash = key.find('\\');
  auto hive = win::ParseHive(key.substr(0, slash));
  if (!hive) {
    std::cerr << "ERROR: Invalid key name.\nType \"kestrix reg " << o.op << " /?\" for usage.\n";
    return false;
  }
  o.hive = *hive;
  std::string rest = slash == std::string::npos ? "" : key.substr(slash + 1);
  while (!rest.empty() && rest.front() == '\\') rest.erase(0, 1);
  while (!rest.empty() && rest.back() == '\\') rest.pop_back();
  o.path = rest;
  o.display = std::string(win::HiveName(o.hive)) + (rest.empty() ? "" : "\\" + rest);
  return true;
}

// Reads the options after KEY; the allowed ones depend on the operation.
std::optional<int> ParseOptions(const Args& args, Options& o, std::string_view allowed) {
  // Compares against whole words of the space-separated list, so with "v ve s" the option "ve"
  // matches the second word and "va" none.
  auto allows = [&](std::string_view opt) {
    std::size_t p = 0;
    while (p < allowed.size()) {
      std::size_t e = allowed.find(' ', p);
      if (e == std::string_view::npos) e = allowed.size();
      if (Lower(allowed.substr(p, e - p), opt)) return true;
      p = e + 1;
    }
    return false;
  };
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.size() < 2 || (a[0] != '/' && a[0] != '-')) return Syntax(o.op, "Unexpected argument '" + a + "'.");
    std::string opt = a.substr(1);
    for (auto& c : opt) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (!allows(opt)) return Syntax(o.op, "Unknown option '" + a + "'.");
    // Takes the next argument as the option's operand and advances i past it, so the loop doesn't
    // read it as an option; "/d /f" therefore stores the text "/f". Fails when the operand is
    // missing or the option was given before.
    auto need = [&](std::optional<std::string>& slot) -> bool {
      if (slot || i + 1 >= args.size()) return false;
      slot = args[++i];
      return true;
    };
    // Naming a value and asking for all of them exclude each other, and repeating either is a
    // syntax error too. Repeating /s or /f is harmless, as they only set a flag.
    if (opt == "v") {
      if (o.value || o.all_values || !need(o.value)) return Syntax(o.op);
    } else if (opt == "ve") {
      if (o.value || o.all_values) return Syntax(o.op);
      o.value = "";
    } else if (opt == "va") {
      if (o.value || o.all_values) return Syntax(o.op);
      o.all_values = true;
    } else if (opt == "s") {
      o.recurse = true;
    } else if (opt == "f") {
      o.force = true;
    } else if (opt == "t") {
      if (!need(o.type)) return Syntax(o.op);
    } else if (opt == "d") {
      if (!need(o.data)) return Syntax(o.op);
    }
  }
  // Empty means carry on; a number returned above is an exit code whose message is already
  // printed.
  return std::nullopt;
}

std::string ValueName(const std::string& name) { return name.empty() ? "(Default)" : name; }

void PrintValue(const std::string& name, const win::RegValue& v) {
  std::cout << "    " << ValueName(name) << "    ";
  if (auto* s = std::get_if<std::string>(&v)) {
    std::cout << "REG_SZ    " << *s << "\n";
  } else {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%x", unsigned(std::get<std::uint32_t>(v)));
    std::cout << "REG_DWORD    " << buf << "\n";
  }
}

// The value with the name as stored, which may differ in case from the one asked for.
std::optional<std::pair<std::string, win::RegValue>> FindValue(Hive hive, const std::string& path,
                                                               const std::string& name) {
  if (!reg::GetValue(hive, path, name)) return std::nullopt;
  for (auto& v : reg::Values(hive, path))
    if (v.first.size() == name.size() && Lower(v.first, name)) return v;
  return std::nullopt;
}

// A key directly below the hive gets no leading backslash: joining an empty path and "Software"
// gives "Software".
std::string Join(const std::string& a, const std::string& b) { return a.empty() ? b : a + "\\" + b; }

// Prints each key's matching values under its name, the key before its subkeys;
// counts matches for /s searches. Walks with its own stack: keys may nest deeply.
void QueryTree(const Options& o, int& matches) {
  std::vector<std::pair<std::string, std::string>> todo{{o.path, o.display}};  // path, display
  while (!todo.empty()) {
    // The entry is moved out before pop_back destroys it. The pushes below may also reallocate the
    // vector, so no reference into it may be kept.
    auto [path, display] = std::move(todo.back());
    todo.pop_back();
    // With a value name, keys that lack it print nothing. Without one, each key's name is printed
    // even when it holds no values.
    if (o.value) {
      if (auto v = FindValue(o.hive, path, *o.value)) {
        std::cout << "\n" << display << "\n";
        PrintValue(v->first, v->second);
        ++matches;
      }
    } else {
      std::cout << "\n" << display << "\n";
      for (auto& [name, v] : reg::Values(o.hive, path)) PrintValue(name, v);
    }
    auto subs = reg::SubKeys(o.hive, path);
    // Pushed in reverse because the last entry is taken first: for subkeys A and B, B goes in
    // before A, so A and everything below it is printed before B.
    for (auto it = subs.rbegin(); it != subs.rend(); ++it)
      todo.emplace_back(Join(path, *it), display + "\\" + *it);
  }
}

// A hive always exists, even HKCR before anything was registered.
bool KeyExists(const Options& o) { return o.path.empty() || reg::KeyExists(o.hive, o.path); }

int Query(const Args& args, Options& o) {
  if (auto rc = ParseOptions(args, o, "v ve s")) return *rc;
  if (!KeyExists(o)) {
    std::cerr << kMissing << "\n";
    return kestrix::kExitFailure;
  }
  if (o.recurse) {
    int matches = 0;
    QueryTree(o, matches);
    if (o.value) {
      std::cout << "\nEnd of search: " << matches << " match(es) found.\n";
      if (matches == 0) {
        std::cerr << kMissing << "\n";
        return kestrix::kExitFailure;
      }
    }
    return kestrix::kExitOk;
  }
  if (o.value) {
    auto v = FindValue(o.hive, o.path, *o.value);
    if (!v) {
      std::cerr << kMissing << "\n";
      return kestrix::kExitFailure;
    }
    std::cout << "\n" << o.display << "\n";
    PrintValue(v->first, v->second);
    std::cout << "\n";
    return kestrix::kExitOk;
  }
  // Without /s only one level is shown: the key's own values, then the full names of its direct
  // subkeys, which aren't opened.
  std::cout << "\n" << o.display << "\n";
  for (auto& [name, v] : reg::Values(o.hive, o.path)) PrintValue(name, v);
  auto subs = reg::SubKeys(o.hive, o.path);
  std::cout << "\n";
  for (auto& sub : subs) std::cout << o.display << "\\" << sub << "\n";
  if (!subs.empty()) std::cout << "\n";
  return kestrix::kExitOk;
}

// Asks on the terminal; anything but yes (or end of input) declines.
bool Confirm(const std::string& question) {
  std::cout << question << " (Yes/No)? " << std::flush;
  std::string answer;
  if (!std::getline(std::cin, answer)) {
    std::cout << "\n";
    return false;
  }
  // Only the first character counts, so "Y" and "yes" both accept, while an empty line declines.
  return !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y');
}

int Cancelled() {
  std::cout << "The operation was cancelled by the user.\n";
  return kestrix::kExitFailure;
}

// Converts decimal or 0x-prefixed hexadecimal text. Gives nothing for empty text, a sign, a stray
// character or a number above 32 bits.
std::optional<std::uint32_t> ParseDword(const std::string& s) {
  if (s.empty()) return std::nullopt;
  std::size_t i = 0;
  unsigned base = 10;
  // At least one character must follow the prefix. A bare "0x" stays decimal and is then rejected
  // at the x.
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    i = 2;
  }
  std::uint64_t n = 0;
  for (; i < s.size(); ++i) {
    int d = std::isdigit(static_cast<unsigned char>(s[i])) ? s[i] - '0'
            : (base == 16 && std::isxdigit(static_cast<unsigned char>(s[i])))
                ? std::tolower(static_cast<unsigned char>(s[i])) - 'a' + 10
                : -1;
    if (d < 0) return std::nullopt;
    // For "0x1F" n goes from 0 to 1, then to 1 * 16 + 15 = 31.
    n = n * base + unsigned(d);
    // Checked after each digit, so n is at most 0xFFFFFFFF before the next step and the 64-bit
    // product can't overflow. 4294967295 passes, 4294967296 doesn't.
    if (n > 0xFFFFFFFFull) return std::nullopt;
  }
  return std::uint32_t(n);
}

int Add(const Args& args, Options& o) {
  if (auto rc = ParseOptions(args, o, "v ve t d f")) return *rc;
  if (o.all_values) return Syntax(o.op);
  // Type and data are checked before anything is asked or written, so a bad number leaves the
  // registry untouched. Missing data means an empty string or 0.
  std::string type = o.type.value_or("REG_SZ");
  for (auto& c : type) c = char(std::toupper(static_cast<unsigned char>(c)));
  win::RegValue value;
  if (type == "REG_SZ") {
    value = o.data.value_or("");
  } else if (type == "REG_DWORD") {
    auto n = ParseDword(o.data.value_or("0"));
    if (!n) return Syntax(o.op, "Specify a valid numeric value.");
    value = *n;
  } else {
    std::cerr << "ERROR: Unsupported value type " << type << "; REG_SZ and REG_DWORD are supported.\n";
    return kestrix::kExitFailure;
  }
  // Without /v or /ve, a type or data sets the default value; a bare key is just created.
  if (!o.value && (o.type || o.data)) o.value = "";
  if (!o.value) {
    reg::CreateKey(o.hive, o.path);
    std::cout << kDone << "\n";
    return kestrix::kExitOk;
  }
  // The order matters: /f skips both the lookup and the question, and a value that doesn't exist
  // yet is written without asking.
  if (!o.force && reg::GetValue(o.hive, o.path, *o.value) &&
      !Confirm("Value " + ValueName(*o.value) + " exists, overwrite"))
    return Cancelled();
  reg::SetValue(o.hive, o.path, *o.value, value);
  std::cout << kDone << "\n";
  return kestrix::kExitOk;
}

int Delete(const Args& args, Options& o) {
  if (auto rc = ParseOptions(args, o, "v ve va f")) return *rc;
  // A whole hive can't be deleted, not even with /f; a bare root is accepted only together with
  // /v, /ve or /va.
  if (!o.value && !o.all_values && o.path.empty()) {
    std::cerr << "ERROR: Invalid key name.\nType \"kestrix reg delete /?\" for usage.\n";
    return kestrix::kExitFailure;
  }
  bool missing = !KeyExists(o) || (o.value && !reg::GetValue(o.hive, o.path, *o.value));
  if (missing) {
    std::cerr << kMissing << "\n";
    return kestrix::kExitFailure;
  }
  std::string question = o.value        ? "Delete the registry value " + ValueName(*o.value)
                         : o.all_values ? "Delete all values under the registry key " + o.display
                                        : "Permanently delete the registry key " + o.display;
  if (!o.force && !Confirm(question)) return Cancelled();
  bool done = true;
  if (o.value) {
    done = reg::DeleteValue(o.hive, o.path, *o.value);
  } else if (o.all_values) {
    // The key is looked up again inside the same edit that deletes its values, since it may have
    // gone while the question was open. Only values are deleted here, not the key.
    reg::Edit([&](reg::Transaction& t) {
      done = t.KeyExists(o.hive, o.path);
      for (auto& [name, v] : t.Values(o.hive, o.path)) t.DeleteValue(o.hive, o.path, name);
    });
  } else {
    done = reg::DeleteTree(o.hive, o.path);
  }
  if (!done) {  // removed by someone else while we asked
    std::cerr << kMissing << "\n";
    return kestrix::kExitFailure;
  }
  std::cout << kDone << "\n";
  return kestrix::kExitOk;
}

int Run(const Args& args) {
  if (args.empty()) return Syntax("");
  Options o;
  o.op = args[0];
  for (auto& c : o.op) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (o.op != "query" && o.op != "add" && o.op != "delete") return Syntax("", "Unknown operation '" + args[0] + "'.");
  Args rest(args.begin() + 1, args.end());
  // Help is recognised only as the sole argument after the operation. It needs no key, so it is
  // handled before ParseKey.
  if (rest.size() == 1 && (rest[0] == "/?" || rest[0] == "-?" || rest[0] == "--help" || rest[0] == "-h")) {
    std::cout << kestrix::FindCommand("reg")->usage;
    return kestrix::kExitOk;
  }
  if (rest.empty()) return Syntax(o.op, "A key name is required.");
  if (!ParseKey(rest[0], o)) return kestrix::kExitFailure;
  try {
    if (o.op == "query") return Query(rest, o);
    if (o.op == "add") return Add(rest, o);
    return Delete(rest, o);
  } catch (const std::invalid_argument& e) {
    // A key name or path past the registry's limits.
    std::string what = e.what();
    if (what.rfind("registry: ", 0) == 0) what.erase(0, 10);
    std::cerr << "ERROR: Invalid key name: " << what << ".\n";
    return kestrix::kExitFailure;
  }
}

// Run's help looks this entry up by the name "reg" to print the usage text, so the two must change
// together.
const kestrix::CommandRegistration registration{{
    "reg",
    "Query, add and delete registry keys and values.",
    "Usage:\n"
    "  kestrix reg query KEY [/v NAME | /ve] [/s]\n"
    "  kestrix reg add KEY [/v NAME | /ve] [/t REG_SZ|REG_DWORD] [/d DATA] [/f]\n"
    "  kestrix reg delete KEY [/v NAME | /ve | /va] [/f]\n"
    "\n"
    "KEY is ROOT\\Subkey with ROOT one of HKLM, HKCU, HKCR (or HKEY_LOCAL_MACHINE,\n"
    "HKEY_CURRENT_USER, HKEY_CLASSES_ROOT). The registry is $KESTRIX_HOME/registry.\n"
    "\n"
    "  /v NAME  the value NAME          /ve  the key's default value (empty name)\n"
    "  /va      all values of the key   /s   every subkey too (query)\n"
    "  /t TYPE  REG_SZ (default) or REG_DWORD (decimal or 0x hex data)\n"
    "  /d DATA  the data to store       /f   do not ask before overwriting or deleting\n"
    "\n"
    "Options may also start with '-'. Exit code 0 on success, 1 on failure.\n",
    &Run}};

}  // namespace
