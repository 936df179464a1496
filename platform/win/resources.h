#pragma once
// UI resource libraries: the numbered texts a component loads by number, as it
// would load them from a satellite library. Each library is a small text file
// named after it (kxlangui -> kxlangui.txt) in the installation's resource
// folder:
//
//   # comment
//   string 111 "Python"
//   string 118 ".py"
//   control 10041 205 Edit     (dialog 10041 has an "Edit" control number 205)
//
// Texts take the escapes \n, \r, \t, \" and \\; everything else stands for
// itself. Files are UTF-8.
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// A loaded UI library, as the system's library loader hands one out.
struct HINSTANCE__;
using HINSTANCE = HINSTANCE__*;

namespace win {

class ResourceError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct DialogControl {
  int id = 0;
  std::string class_name;
};

class ResourceLibrary {
 public:
  // Parses one resource file; throws ResourceError naming the file and line.
  static ResourceLibrary FromFile(const std::filesystem::path& file);
  static ResourceLibrary FromText(std::string_view text, const std::string& origin = "text");

  // The string with that number, or nothing.
  std::optional<std::u16string> String(unsigned id) const;
  // The controls of a dialog template, in the file's order.
  std::vector<DialogControl> Controls(unsigned dialog) const;

 private:
  std::map<unsigned, std::u16string> strings_;
  std::map<unsigned, std::vector<DialogControl>> controls_;
};

// The resource folder of the installation that holds the module at
// `address`: <module dir>/../share/kestrix/resources.
std::filesystem::path ResourceFolderFor(const void* address);

// Loads a library by name ("kxlangui" or "kxlangui.dll") from the resource
// folder of the module holding `address`; nothing when there is no such file.
// Throws ResourceError when the file exists but is malformed.
std::optional<ResourceLibrary> LoadResourceLibrary(std::string_view name, const void* address);

// Loads a library file and keeps it until FreeLibrary; null when the file is
// missing or malformed.
HINSTANCE LoadResourceHandle(const std::filesystem::path& file);
bool FreeResourceHandle(HINSTANCE handle);
// The string of a loaded library; nothing for an unknown handle or number.
std::optional<std::u16string> LoadString(HINSTANCE handle, unsigned id);
std::vector<DialogControl> LoadDialogControls(HINSTANCE handle, unsigned dialog);

}  // namespace win
