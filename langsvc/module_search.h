#pragma once
// Go to imported module: the import line under the caret, the module search
// path from the registry, and the module's source file on it.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/types.h"

namespace kx::langsvc {

// The module an import line names ("import a.b" gives a.b, "from a.b import c"
// gives a.b), when the name starts with a character styled as an identifier.
std::optional<std::u16string> ImportedModule(std::u16string_view line, const BYTE* styles, LONG styleCount);

// The module search path: "TVKInstall" of the product key, else the first
// non-empty PythonPath of the installed Pythons; E_FAIL when neither is set.
HRESULT BuildModuleSearchPath(std::u16string* path);

// The module's relative path: its dots become the path separator.
std::u16string ModuleRelativePath(std::u16string_view module);

// Where a module was looked for and what was found.
struct ModuleSearch {
  std::vector<std::filesystem::path> tried;
  std::optional<std::filesystem::path> found;
};

// Looks for p.py, p.pyw and p/__init__.py in that order, each in `current`
// first and then in the directories of the ";"-separated search path. The
// search path is read from the argument: nothing process-wide is changed.
ModuleSearch FindModuleFile(std::u16string_view relative, std::u16string_view searchPath,
                            const std::filesystem::path& current);

// The message of a failed search: "Cannot find file "p.py" in PYTHONPATH (path)."
std::u16string ModuleNotFoundMessage(std::u16string_view relative, std::u16string_view searchPath);

}  // namespace kx::langsvc
