/*
 * Leads from an import line to the source file of the module it names. ImportedModule picks out
 * the dotted name, ModuleRelativePath makes it a path, BuildModuleSearchPath reads the directories
 * from the registry and FindModuleFile probes the disk; ModuleNotFoundMessage words a failure. The
 * functions keep no changing state between them, so the caller carries each result to the next
 * step.
 */
#include "langsvc/module_search.h"

#include "langsvc/pattern.h"
#include "platform/win/codepage.h"
#include "platform/win/registry.h"

namespace kx::langsvc {
namespace {

constexpr BYTE kIdentifierStyle = 11;

const Pattern& ImportPattern() {
  // The braces capture the name, which runs up to a blank or #. After it only blanks and a comment
  // may follow, so "import a # x" gives a, while "import a as b" does not match at all.
  static const Pattern p("^[ \t]*import[ \t]+{[^ \t#]+}[ \t]*(#.*)?$");
  return p;
}

const Pattern& FromPattern() {
  // The doubled backslash reaches the pattern as \#, a literal # inside the brackets. Something
  // other than a blank or a comment must follow the import word: "from a import # x" is refused.
  static const Pattern p("^[ \t]*from[ \t]+{[^ \t]+?}[ \t]+import[ \t]+[^ \\#].*$");
  return p;
}

// Registry texts are limited the way the fixed-size reads limit them.
std::optional<std::string> ReadString(win::Hive hive, const std::string& key, std::string_view name,
                                      std::size_t limit) {
  std::optional<std::string> v = win::registry::GetString(hive, key, name);
  // The limit counts a terminating null, so a limit of 260 keeps at most 259 bytes: a text of 300
  // is cut to 259 and one of 259 stays whole.
  if (v && v->size() >= limit) v->resize(limit - 1);
  return v;
}

}  // namespace

std::optional<std::u16string> ImportedModule(std::u16string_view line, const BYTE* styles, LONG styleCount) {
  auto m = ImportPattern().Search(line);
  if (!m) m = FromPattern().Search(line);
  if (!m || m->empty()) return std::nullopt;
  const Pattern::Capture& name = m->front();
  // Capture positions are UTF-16 columns, the same index the style array uses, and the bound is
  // tested before the array is read. The style test turns away text that only looks like an
  // import, such as a line inside a string.
  if (name.length == 0 || !styles || static_cast<LONG>(name.start) >= styleCount ||
      styles[name.start] != kIdentifierStyle)
    return std::nullopt;
  return std::u16string(line.substr(name.start, name.length));
}

HRESULT BuildModuleSearchPath(std::u16string* path) {
  if (!path) return E_POINTER;
  path->clear();
  try {
    const std::string product = std::string("SOFTWARE\\Mavrel\\") + "Kestrix";
    // The first non-empty value is used alone; paths are never joined. Python versions are tried
    // in the order SubKeys lists them, without sorting here.
    if (auto v = ReadString(win::Hive::LocalMachine, product, "TVKInstall", 260); v && !v->empty()) {
      *path = win::Utf8ToUtf16(*v);
      return S_OK;
    }
    const std::string pythons = "SOFTWARE\\Python\\PythonCore";
    for (const std::string& version : win::registry::SubKeys(win::Hive::LocalMachine, pythons)) {
      auto v = ReadString(win::Hive::LocalMachine, pythons + "\\" + version + "\\PythonPath", {}, 8192);
      if (v && !v->empty()) {
        *path = win::Utf8ToUtf16(*v);
        return S_OK;
      }
    }
  } catch (const std::exception&) {
    // An unreadable registry is a missing path.
  }
  return E_FAIL;
}

std::u16string ModuleRelativePath(std::u16string_view module) {
  std::u16string p(module);
  const char16_t sep = static_cast<char16_t>(std::filesystem::path::preferred_separator);
  for (char16_t& c : p)
    if (c == u'.') c = sep;
  return p;
}

ModuleSearch FindModuleFile(std::u16string_view relative, std::u16string_view searchPath,
                            const std::filesystem::path& current) {
  std::vector<std::filesystem::path> dirs{current};
  std::size_t start = 0;
  // Empty entries are skipped: "a;;b" yields a, then an empty piece at 2, then b, and start ends
  // at 5, past the size of 4.
  while (start <= searchPath.size()) {
    std::size_t end = searchPath.find(u';', start);
    if (end == std::u16string_view::npos) end = searchPath.size();
    if (end > start) dirs.emplace_back(win::Utf16ToUtf8(searchPath.substr(start, end - start)));
    start = end + 1;
  }
  const std::string rel = win::Utf16ToUtf8(relative);
  const std::filesystem::path candidates[] = {rel + ".py", rel + ".pyw", std::filesystem::path(rel) / "__init__.py"};
  ModuleSearch result;
  // File kinds form the outer loop, so p.py in the last directory wins over p/__init__.py in the
  // current one. Swapping the loops would change which file opens.
  for (const auto& candidate : candidates) {
    for (const auto& dir : dirs) {
      std::filesystem::path file = dir / candidate;
      result.tried.push_back(file);
      std::error_code ec;
      // The error_code form does not throw for a missing or unreachable directory; such a place
      // counts as not found and the search goes on. A found file is also the last entry in tried.
      if (std::filesystem::is_regular_file(file, ec)) {
        result.found = file;
        return result;
      }
    }
  }
  return result;
}

std::u16string ModuleNotFoundMessage(std::u16string_view relative, std::u16string_view searchPath) {
  std::u16string m = u"Cannot find file \"";
  m += relative;
  m += u".py\" in PYTHONPATH (";
  m += searchPath;
  m += u").";
  return m;
}

}  // namespace kx::langsvc
