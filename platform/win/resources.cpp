/*
 * Turns text files of numbered strings and dialog controls into lookup tables, which callers hold
 * either directly as a library object or through an opaque handle. Both routes end in one
 * line-by-line parser that throws ResourceError on the first malformed line, so a library is
 * complete or does not exist. The handle functions share one mutex-guarded table: a handle works
 * from its load until it is freed, and lookups return copies that outlive it.
 */
#include "platform/win/resources.h"

#include <cctype>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>

#include "platform/win/codepage.h"
#include "platform/win/module_file.h"

namespace win {
ResourceLibrary ResourceLibrary::FromText(std::string_view text, const std::string& origin) {
  ResourceLibrary lib;
  int lineNo = 0;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    std::size_t nl = text.find('\n', pos);
    std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    // Stepping one past the end stops the loop after a last line without a newline; text that ends
    // in a newline yields one more empty line, which is skipped.
    pos = nl == std::string_view::npos ? text.size() + 1 : nl + 1;
    ++lineNo;
    // Throws, so parsing never continues past a call to it. The message reads like "ui.txt:3: text
    // not closed".
    auto fail = [&](const char* what) {
      throw ResourceError(origin + ":" + std::to_string(lineNo) + ": " + what);
    };
    std::size_t i = 0;
    // Carriage returns count as blanks, so files with CRLF line ends parse the same way.
    auto skipBlanks = [&] {
      while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    };
    skipBlanks();
    if (i == line.size() || line[i] == '#') continue;
    if (line.substr(i, 7) == "control") {
      i += 7;
      unsigned long numbers[2] = {0, 0};
      for (auto& n : numbers) {
        skipBlanks();
        std::size_t start = i;
        while (i < line.size() && line[i] >= '0' && line[i] <= '9') {
          n = n * 10 + static_cast<unsigned>(line[i] - '0');
          // Checked after each digit, so n is at most 65535 before the next multiplication and a
          // long run of digits cannot overflow. For "65536", 6553 * 10 + 6 fails here.
          if (n > 0xFFFF) fail("control number above 65535");
          ++i;
        }
        if (i == start) fail("expected a dialog and a control number");
      }
      skipBlanks();
      std::size_t start = i;
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
      if (i == start) fail("expected a control class");
      std::string cls(line.substr(start, i - start));
      skipBlanks();
      if (i != line.size()) fail("text after the control class");
      // Controls keep file order and repeats are not rejected: "control 100 7 Button" then
      // "control 100 9 Edit" gives dialog 100 the list {7, Button}, {9, Edit}.
      lib.controls_[static_cast<unsigned>(numbers[0])].push_back({static_cast<int>(numbers[1]), cls});
      continue;
    }
    if (line.substr(i, 6) != "string") fail("expected 'string' or 'control'");
    i += 6;
    skipBlanks();
    std::size_t digits = i;
    unsigned long id = 0;
    while (i < line.size() && line[i] >= '0' && line[i] <= '9') {
      id = id * 10 + static_cast<unsigned>(line[i] - '0');
      if (id > 0xFFFF) fail("string number above 65535");
      ++i;
    }
    if (i == digits) fail("expected a string number");
    skipBlanks();
    if (i == line.size() || line[i] != '"') fail("expected a quoted text");
    ++i;
    std::string value;
    bool closed = false;
    while (i < line.size()) {
      char c = line[i++];
      if (c == '"') {
        closed = true;
        break;
      }
      if (c != '\\') {
        value += c;
        continue;
      }
      // A backslash as the last character leaves closed false, so the line is reported as text not
      // closed.
      if (i == line.size()) break;
      char e = line[i++];
      switch (e) {
        case 'n': value += '\n'; break;
        case 'r': value += '\r'; break;
        case 't': value += '\t'; break;
        case '"': value += '"'; break;
        case '\\': value += '\\'; break;
        default: fail("unknown escape");
      }
    }
    if (!closed) fail("text not closed");
    skipBlanks();
    if (i != line.size()) fail("text after the closing quote");
    // emplace does not replace an existing entry, so a repeated number is an error rather than a
    // silent override.
    if (!lib.strings_.emplace(static_cast<unsigned>(id), Utf8ToUtf16(value)).second)
      fail("string number used twice");
  }
  return lib;
}

ResourceLibrary ResourceLibrary::FromFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw ResourceError("cannot read " + file.string());
  std::stringstream ss;
  ss << in.rdbuf();
  return FromText(ss.str(), file.string());
}

std::optional<std::u16string> ResourceLibrary::String(unsigned id) const {
  auto it = strings_.find(id);
  if (it == strings_.end()) return std::nullopt;
  return it->second;
}

std::vector<DialogControl> ResourceLibrary::Controls(unsigned dialog) const {
  auto it = controls_.find(dialog);
  return it == controls_.end() ? std::vector<DialogControl>() : it->second;
}

// Climbs from the module's folder to its parent: /opt/k/lib/a.so gives
// /opt/k/share/kestrix/resources.
std::filesystem::path ResourceFolderFor(const void* address) {
  std::filesystem::path module = ModuleFileOf(address);
  if (module.empty()) return {};
  return module.parent_path().parent_path() / "share" / "kestrix" / "resources";
}

// A missing file or a refused name gives nullopt, but a file that exists and is malformed throws
// ResourceError from the parser.
std::optional<ResourceLibrary> LoadResourceLibrary(std::string_view name, const void* address) {
  std::string base(name);
  if (base.size() > 4 && base.compare(base.size() - 4, 4, ".dll") == 0) base.resize(base.size() - 4);
  // The name must be a single path component, so it cannot lead out of the resource folder.
  if (base.empty() || base.find('/') != std::string::npos || base.find('\\') != std::string::npos ||
      base == "." || base == "..")
    return std::nullopt;
  std::filesystem::path file = ResourceFolderFor(address) / (base + ".txt");
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
  return ResourceLibrary::FromFile(file);
}

}  // namespace win

namespace win {
namespace {

struct HandleTable {
  std::mutex mu;
  std::map<std::uintptr_t, std::unique_ptr<ResourceLibrary>> libs;
  // Only ever counts up from a nonzero start, so a handle is never null and a freed one is not
  // reissued to a later library.
  std::uintptr_t next = 0x1000;
};

HandleTable& Handles() {
  // Never deleted, so handle calls made while static objects are being destroyed at exit still
  // find a live table and mutex.
  static HandleTable* t = new HandleTable;
  return *t;
}

}  // namespace

HINSTANCE LoadResourceHandle(const std::filesystem::path& file) {
  std::filesystem::path path = file;
  // Libraries are named as on the original platform ("kxprojectui.Dll"); ours are text.
  std::string ext = path.extension().string();
  // The cast matters: tolower is undefined for negative char values, which non-ASCII bytes can be.
  for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == ".dll") path.replace_extension(".txt");
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return nullptr;
  std::unique_ptr<ResourceLibrary> lib;
  try {
    // Parsing happens before the lock is taken, so slow file reads do not hold up other handle
    // users. Loading the same file twice gives two independent handles.
    lib = std::make_unique<ResourceLibrary>(ResourceLibrary::FromFile(path));
  } catch (const ResourceError&) {
    return nullptr;
  }
  auto& t = Handles();
  std::lock_guard lock(t.mu);
  auto id = t.next++;
  t.libs.emplace(id, std::move(lib));
  return reinterpret_cast<HINSTANCE>(id);
}

bool FreeResourceHandle(HINSTANCE handle) {
  auto& t = Handles();
  std::lock_guard lock(t.mu);
  // False for null, unknown or already freed handles.
  return t.libs.erase(reinterpret_cast<std::uintptr_t>(handle)) == 1;
}

std::optional<std::u16string> LoadString(HINSTANCE handle, unsigned id) {
  auto& t = Handles();
  std::lock_guard lock(t.mu);
  auto it = t.libs.find(reinterpret_cast<std::uintptr_t>(handle));
  if (it == t.libs.end()) return std::nullopt;
  // The copy is made while the lock is held, so a concurrent free cannot destroy the library
  // halfway through.
  return it->second->String(id);
}

}  // namespace win

namespace win {

// An unknown handle and a dialog without controls both give an empty list.
std::vector<DialogControl> LoadDialogControls(HINSTANCE handle, unsigned dialog) {
  auto& t = Handles();
  std::lock_guard lock(t.mu);
  auto it = t.libs.find(reinterpret_cast<std::uintptr_t>(handle));
  if (it == t.libs.end()) return {};
  return it->second->Controls(dialog);
}

}  // namespace win
