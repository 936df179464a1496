#pragma once
// The registry stand-in: one text file, $KESTRIX_HOME/registry, holding the hives
// HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER; HKEY_CLASSES_ROOT is a view of
// HKEY_LOCAL_MACHINE\Software\Classes. Key and value names compare without case.
// Every write re-reads the file under an exclusive lock and replaces it atomically,
// so concurrent processes lose nothing and a crash never leaves a half-written file.
// Text is UTF-8 (the "ANSI" code page of this platform).
#include <cstdint>
#include <functional>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace win {

enum class Hive { LocalMachine, CurrentUser, ClassesRoot };

// Parses "HKLM", "HKEY_LOCAL_MACHINE", "HKCU", "HKEY_CURRENT_USER", "HKCR",
// "HKEY_CLASSES_ROOT" (any case).
std::optional<Hive> ParseHive(std::string_view name);
std::string_view HiveName(Hive h);  // "HKEY_LOCAL_MACHINE", ...

// A value is text (REG_SZ) or a 32-bit number (REG_DWORD).
using RegValue = std::variant<std::string, std::uint32_t>;

// Thrown when the registry file is damaged or cannot be read or written.
// The message says which file and what is wrong; a damaged file is never overwritten.
class RegistryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// $KESTRIX_HOME, or ~/.local/share/kestrix when unset; created on first use.
std::filesystem::path KestrixHome();
std::filesystem::path RegistryFile();

// Paths use backslashes between key names ("CLSID\\{...}\\InprocServer32"); empty
// names between backslashes are ignored, and the empty path is the hive itself.
// Key names may not hold control characters (std::invalid_argument).
// The empty value name is the key's default value.
namespace registry {

bool KeyExists(Hive hive, std::string_view path);
std::optional<RegValue> GetValue(Hive hive, std::string_view path, std::string_view name = {});
// Text of a string value; a number value is not text and gives nullopt.
std::optional<std::string> GetString(Hive hive, std::string_view path, std::string_view name = {});
std::optional<std::uint32_t> GetNumber(Hive hive, std::string_view path, std::string_view name = {});

// Names of subkeys / values in stored order; EnumKey gives nullopt past the end.
std::vector<std::string> SubKeys(Hive hive, std::string_view path);
std::optional<std::string> EnumKey(Hive hive, std::string_view path, std::size_t index);
std::vector<std::pair<std::string, RegValue>> Values(Hive hive, std::string_view path);

// Creates the key and all its parents; false when the hive itself is invalid.
bool CreateKey(Hive hive, std::string_view path);
// The same, giving a key this call creates the class string keyClass (the parents it
// creates on the way get none). An existing key keeps the class it has.
bool CreateKey(Hive hive, std::string_view path, std::string_view keyClass);
// The key's class string, empty when it has none; nullopt when the key does not exist.
std::optional<std::string> KeyClass(Hive hive, std::string_view path);
// Creates the key if needed and sets the value.
void SetValue(Hive hive, std::string_view path, std::string_view name, const RegValue& value);
// Deleting returns false when nothing was there.
bool DeleteValue(Hive hive, std::string_view path, std::string_view name);
// Deletes a key only when it has no subkeys (values go with it).
bool DeleteKey(Hive hive, std::string_view path);
// Deletes a key with everything below it.
bool DeleteTree(Hive hive, std::string_view path);

namespace detail {
struct Tree;
}

// One atomic edit: the operations of the free functions above, applied to a private
// copy of the registry that Edit writes back in one replacement. Reads see the
// edits made so far. Valid only inside the Edit callback.
class Transaction {
 public:
  bool KeyExists(Hive hive, std::string_view path) const;
  std::optional<RegValue> GetValue(Hive hive, std::string_view path, std::string_view name = {}) const;
  std::optional<std::string> GetString(Hive hive, std::string_view path, std::string_view name = {}) const;
  std::optional<std::uint32_t> GetNumber(Hive hive, std::string_view path, std::string_view name = {}) const;
  std::vector<std::string> SubKeys(Hive hive, std::string_view path) const;
  std::optional<std::string> EnumKey(Hive hive, std::string_view path, std::size_t index) const;
  std::vector<std::pair<std::string, RegValue>> Values(Hive hive, std::string_view path) const;
  std::optional<std::string> KeyClass(Hive hive, std::string_view path) const;

  bool CreateKey(Hive hive, std::string_view path);
  bool CreateKey(Hive hive, std::string_view path, std::string_view keyClass);
  void SetValue(Hive hive, std::string_view path, std::string_view name, const RegValue& value);
  bool DeleteValue(Hive hive, std::string_view path, std::string_view name);
  bool DeleteKey(Hive hive, std::string_view path);
  bool DeleteTree(Hive hive, std::string_view path);

  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

 private:
  friend void Edit(const std::function<void(Transaction&)>& edits);
  explicit Transaction(detail::Tree& tree) : tree_(tree) {}
  detail::Tree& tree_;
  bool changed_ = false;
};

// Runs several edits as one atomic write under one lock: the file is re-read, the
// callback edits it, and the result replaces the file only when something changed.
// If the callback throws, nothing is written.
void Edit(const std::function<void(Transaction&)>& edits);

}  // namespace registry
}  // namespace win
