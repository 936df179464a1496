// The registry file, $KESTRIX_HOME/registry, is line-based UTF-8 text in the manner
// of an exported registry file:
//
//   ; comment lines start with a semicolon; blank lines are ignored
//   [HKEY_LOCAL_MACHINE\Software\Classes\CLSID\{DC47EAA3-...}]
//   @="Requester Class"                       the key's default value
//   "ThreadingModel"="Apartment"              a string value (REG_SZ)
//   "Port"=dword:00002328                     a number value (REG_DWORD), hex
//
// A key is a header line "[" full path "]"; the values below it belong to it.
// A key with a class string carries it after the closing bracket, quoted like
// value data:
//
//   [HKEY_LOCAL_MACHINE\Software\Microsoft\AD7Metrics] class="VS7"
//
// A header that ends with "]" has no class, so files written before classes
// existed read as they are, and a key name that itself holds '] class="' stays
// a name: the class is the quoted string that ends the line.
// Every key is written, parents before children, in stored order, so empty keys
// and the order of subkeys survive. Key names hold no backslash (it separates
// them) and no control character. Value names and string data are quoted, with
// the escapes \\ \" \n \r \t and \xHH (any other byte below 0x20, and 0x7F);
// every other byte stands for itself, so any text survives a round trip.
//
// Writers take an exclusive flock on "registry.lock" beside the file, re-read
// the file, apply the edit, write "registry.tmp-XXXXXX" in the same directory,
// fsync it and rename it over the file. Readers take a shared lock, so they
// never see a file between two writers' edits, and keep a parsed copy keyed by
// the file's identity (inode, size, modification time) for repeated lookups.
#include "platform/win/registry.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace win {
namespace registry::detail {

inline char Lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// Names compare without ASCII case; other bytes compare exactly.
inline bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

struct NameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const {
    std::size_t h = 1469598103934665603ull;
    for (char c : s) h = (h ^ static_cast<unsigned char>(Lower(c))) * 1099511628211ull;
    return h;
  }
};
struct NameEqual {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return SameName(a, b); }
};

struct Key {
  std::string name;
  std::vector<std::pair<std::string, RegValue>> values;
  std::vector<Key> subkeys;
  std::string keyClass;  // set when the key is created; empty for none
  // Subkey positions by name, kept only for keys with many subkeys (CLSID, TypeLib, ...).
  std::unordered_map<std::string, std::size_t, NameHash, NameEqual> index{};
};

struct Tree {
  Key machine{"HKEY_LOCAL_MACHINE", {}, {}, {}, {}};
  Key user{"HKEY_CURRENT_USER", {}, {}, {}, {}};
};

}  // namespace registry::detail

namespace {

using registry::detail::Key;
using registry::detail::Lower;
using registry::detail::SameName;
using registry::detail::Tree;

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

// Splits a key path at backslashes, dropping empty names.
std::vector<std::string_view> SplitPath(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('\\', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// The platform's own limits: a key name holds at most 255 characters and keys
// nest at most 512 levels below their hive. They also bound the file (every key
// line repeats its whole path) and the depth of every walk over the tree.
constexpr std::size_t kMaxKeyName = 255;
constexpr std::size_t kMaxDepth = 512;

// A name as error messages show it: long ones cut.
std::string Shown(std::string_view name) {
  if (name.size() <= 40) return std::string(name);
  std::size_t cut = 40;
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;  // whole characters
  return std::string(name.substr(0, cut)) + "...";
}

// Characters of UTF-8 text: every byte but continuation bytes.
std::size_t CharacterCount(std::string_view text) {
  std::size_t n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

// What is wrong with a key path, or empty.
std::string KeyPathProblem(const std::vector<std::string_view>& parts) {
  if (parts.size() > kMaxDepth)
    return "a key path may be at most " + std::to_string(kMaxDepth) + " levels deep (this one has " +
           std::to_string(parts.size()) + ")";
  for (auto part : parts) {
    if (part.size() > kMaxKeyName && CharacterCount(part) > kMaxKeyName)
      return "a key name may be at most " + std::to_string(kMaxKeyName) + " characters long (" +
             Shown(part) + " has " + std::to_string(CharacterCount(part)) + ")";
    for (unsigned char c : part)
      if (IsControl(c)) return "key name contains a control character: " + Shown(part);
  }
  return {};
}

void CheckKeyNames(const std::vector<std::string_view>& parts) {
  if (auto problem = KeyPathProblem(parts); !problem.empty())
    throw std::invalid_argument("registry: " + problem);
}

// The hive root and the names below it; HKCR is HKLM\Software\Classes.
std::vector<std::string_view> Resolve(Hive hive, std::string_view path, Key*& root, Tree& tree) {
  auto parts = SplitPath(path);
  switch (hive) {
    case Hive::LocalMachine: root = &tree.machine; break;
    case Hive::CurrentUser: root = &tree.user; break;
    case Hive::ClassesRoot:
      root = &tree.machine;
      parts.insert(parts.begin(), {"Software", "Classes"});
      break;
    default: root = nullptr;
  }
  return parts;
}

constexpr std::size_t kIndexFrom = 16;

void Reindex(Key& k) {
  k.index.clear();
  if (k.subkeys.size() < kIndexFrom) return;
  for (std::size_t i = 0; i < k.subkeys.size(); ++i) k.index.emplace(k.subkeys[i].name, i);
}

std::optional<std::size_t> ChildIndex(const Key& k, std::string_view name) {
  if (!k.index.empty()) {
    auto it = k.index.find(name);
    if (it == k.index.end()) return std::nullopt;
    return it->second;
  }
  for (std::size_t i = 0; i < k.subkeys.size(); ++i)
    if (SameName(k.subkeys[i].name, name)) return i;
  return std::nullopt;
}

Key* FindChild(Key& k, std::string_view name) {
  auto i = ChildIndex(k, name);
  return i ? &k.subkeys[*i] : nullptr;
}

Key* AddChild(Key& k, std::string_view name) {
  k.subkeys.push_back(Key{std::string(name), {}, {}, {}, {}});
  if (!k.index.empty())
    k.index.emplace(k.subkeys.back().name, k.subkeys.size() - 1);
  else if (k.subkeys.size() >= kIndexFrom)
    Reindex(k);
  return &k.subkeys.back();
}

void RemoveChild(Key& k, std::size_t i) {
  k.subkeys.erase(k.subkeys.begin() + std::ptrdiff_t(i));
  Reindex(k);
}

Key* Find(Tree& tree, Hive hive, std::string_view path) {
  Key* k = nullptr;
  auto parts = Resolve(hive, path, k, tree);
  for (auto part : parts) {
    if (!k) break;
    k = FindChild(*k, part);
  }
  return k;
}

const Key* Find(const Tree& tree, Hive hive, std::string_view path) {
  return Find(const_cast<Tree&>(tree), hive, path);
}

// Finds or creates the key; sets *created when anything was added. The key
// itself, when this call creates it, gets keyClass; its new parents get none.
Key* Create(Tree& tree, Hive hive, std::string_view path, bool* created, std::string_view keyClass = {}) {
  Key* k = nullptr;
  auto parts = Resolve(hive, path, k, tree);
  if (!k) return nullptr;
  CheckKeyNames(parts);
  bool last_new = false;
  for (auto part : parts) {
    Key* child = FindChild(*k, part);
    last_new = !child;
    if (!child) {
      child = AddChild(*k, part);
      if (created) *created = true;
    }
    k = child;
  }
  if (last_new) k->keyClass = std::string(keyClass);
  return k;
}

// The parent of a key below a hive root, and the key's index in it.
Key* FindParent(Tree& tree, Hive hive, std::string_view path, std::size_t& index) {
  if (SplitPath(path).empty()) return nullptr;  // a hive (or the HKCR view) is never deleted
  Key* k = nullptr;
  auto parts = Resolve(hive, path, k, tree);
  if (!k) return nullptr;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    k = FindChild(*k, parts[i]);
    if (!k) return nullptr;
  }
  auto i = ChildIndex(*k, parts.back());
  if (!i) return nullptr;
  index = *i;
  return k;
}

const RegValue* FindValue(const Key& k, std::string_view name) {
  for (auto& [n, v] : k.values)
    if (SameName(n, name)) return &v;
  return nullptr;
}

// ---- the text format ----

void Quote(std::string& out, std::string_view text) {
  static const char hex[] = "0123456789ABCDEF";
  out += '"';
  for (unsigned char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (IsControl(c)) {
          out += "\\x";
          out += hex[c >> 4];
          out += hex[c & 15];
        } else {
          out += char(c);
        }
    }
  }
  out += '"';
}

void WriteOneKey(std::string& out, const Key& k, const std::string& path) {
  out += '[';
  out += path;
  out += ']';
  if (!k.keyClass.empty()) {
    out += " class=";
    Quote(out, k.keyClass);
  }
  out += '\n';
  for (auto& [name, value] : k.values) {
    if (name.empty())
      out += '@';
    else
      Quote(out, name);
    out += '=';
    if (auto* s = std::get_if<std::string>(&value)) {
      Quote(out, *s);
    } else {
      char buf[20];
      std::snprintf(buf, sizeof buf, "dword:%08x", unsigned(std::get<std::uint32_t>(value)));
      out += buf;
    }
    out += '\n';
  }
  out += '\n';
}

// Parents before children, in stored order; a walk with its own stack, so that
// no depth of keys can exhaust the thread's.
void WriteKey(std::string& out, const Key& root) {
  struct Step {
    const Key* key;
    std::size_t next = 0;   // the next subkey to write
    std::size_t mark = 0;   // path length before this key's name
  };
  std::string path = root.name;
  WriteOneKey(out, root, path);
  std::vector<Step> stack{{&root, 0, 0}};
  while (!stack.empty()) {
    Step& top = stack.back();
    if (top.next == top.key->subkeys.size()) {
      path.resize(top.mark);
      stack.pop_back();
      continue;
    }
    const Key& child = top.key->subkeys[top.next++];
    std::size_t mark = path.size();
    path += '\\';
    path += child.name;
    WriteOneKey(out, child, path);
    stack.push_back({&child, 0, mark});
  }
}

std::string Serialize(const Tree& tree) {
  std::string out = "; Kestrix registry. Keys in [brackets], values as \"Name\"=\"text\" or dword:hex.\n\n";
  WriteKey(out, tree.machine);
  WriteKey(out, tree.user);
  return out;
}

class Parser {
 public:
  Parser(const std::filesystem::path& file, std::string_view text) : file_(file), text_(text) {}

  Tree Parse() {
    Tree tree;
    Key* current = nullptr;
    std::size_t pos = 0;
    // A byte-order mark, as editors on the platform write one, is not text.
    if (text_.substr(0, 3) == "\xEF\xBB\xBF") pos = 3;
    while (pos < text_.size()) {
      ++line_;
      std::size_t end = text_.find('\n', pos);
      if (end == std::string_view::npos) end = text_.size();
      std::string_view line = text_.substr(pos, end - pos);
      pos = end + 1;
      while (!line.empty() && IsSpace(line.back())) line.remove_suffix(1);
      if (line.empty() || line[0] == ';') continue;
      if (line[0] == '[') {
        current = Header(tree, line);
      } else {
        if (!current) Fail("a value before the first [key] line");
        ValueLine(*current, line);
      }
    }
    return tree;
  }

 private:
  static bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r'; }

  [[noreturn]] void Fail(const std::string& what) {
    throw RegistryError("registry file " + file_.string() + " is damaged at line " +
                        std::to_string(line_) + ": " + what +
                        " (the file was left unchanged; repair or remove it)");
  }

  Key* Header(Tree& tree, std::string_view line) {
    std::string keyClass;
    if (line.back() != ']') {
      std::size_t close = ClassStart(line);
      if (close == std::string_view::npos) {
        if (line.find("] class") != std::string_view::npos || line.find("]class") != std::string_view::npos)
          Fail("a key's class must be a quoted string: [key] class=\"text\"");
        Fail("a key line must end with ']'");
      }
      std::size_t i = line.find('"', close);
      keyClass = Unquote(line, i);
      if (i != line.size()) Fail("unexpected text after the key's class");
      line = line.substr(0, close + 1);
    }
    if (line.size() < 2) Fail("a key line must end with ']'");
    std::string_view path = line.substr(1, line.size() - 2);
    for (unsigned char c : path)
      if (IsControl(c)) Fail("control character in a key name");
    auto parts = SplitPath(path);
    if (parts.empty()) Fail("empty key name");
    auto hive = ParseHive(parts[0]);
    if (!hive) Fail("unknown root key '" + Shown(parts[0]) + "'");
    Key* k = nullptr;
    auto names = Resolve(*hive, path.substr(std::size_t(parts[0].data() - path.data()) + parts[0].size()), k, tree);
    if (auto problem = KeyPathProblem(names); !problem.empty()) Fail(problem);
    for (std::size_t i = 0; i < names.size(); ++i) {
      Key* child = FindChild(*k, names[i]);
      if (!child) child = AddChild(*k, names[i]);
      k = child;
    }
    if (!keyClass.empty()) k->keyClass = std::move(keyClass);
    return k;
  }

  // For a header line that ends in a class, `[path] class="text"`, the position
  // of the ']' that closes the path; npos when the line does not end that way.
  // The class is the quoted string that ends the line: its closing quote has an
  // even run of backslashes before it, and its opening quote is the first quote
  // to the left with an even run too (inside the text every quote is escaped).
  static std::size_t ClassStart(std::string_view line) {
    constexpr auto npos = std::string_view::npos;
    auto escaped = [&](std::size_t q) {
      std::size_t n = 0;
      while (q > n && line[q - n - 1] == '\\') ++n;
      return n % 2 == 1;
    };
    if (line.size() < 2 || line.back() != '"' || escaped(line.size() - 1)) return npos;
    std::size_t open = line.size() - 1;
    do {
      open = open == 0 ? npos : line.rfind('"', open - 1);
    } while (open != npos && escaped(open));
    if (open == npos) return npos;
    std::size_t i = open;
    auto skip_back = [&] {
      while (i > 0 && IsSpace(line[i - 1])) --i;
    };
    skip_back();
    if (i == 0 || line[i - 1] != '=') return npos;
    --i;
    skip_back();
    if (i < 5 || line.substr(i - 5, 5) != "class") return npos;
    i -= 5;
    skip_back();
    if (i < 2 || line[i - 1] != ']') return npos;
    return i - 1;
  }

  void ValueLine(Key& key, std::string_view line) {
    std::size_t i = 0;
    std::string name;
    if (line[0] == '@') {
      i = 1;
    } else if (line[0] == '"') {
      name = Unquote(line, i);
    } else {
      Fail("expected a [key] line, a value line (\"Name\"=... or @=...) or a ; comment");
    }
    SkipSpace(line, i);
    if (i >= line.size() || line[i] != '=') Fail("expected '=' after the value name");
    ++i;
    SkipSpace(line, i);
    RegValue value;
    if (i < line.size() && line[i] == '"') {
      value = Unquote(line, i);
    } else if (line.substr(i, 6) == "dword:") {
      i += 6;
      std::size_t start = i;
      std::uint32_t n = 0;
      while (i < line.size() && HexDigit(line[i]) >= 0) {
        n = n * 16 + std::uint32_t(HexDigit(line[i]));
        ++i;
      }
      if (i == start || i - start > 8) Fail("dword: needs 1 to 8 hexadecimal digits");
      value = n;
    } else {
      Fail("expected a quoted string or dword:hex after '='");
    }
    SkipSpace(line, i);
    if (i != line.size()) Fail("unexpected text after the value");
    for (auto& [n, v] : key.values)
      if (SameName(n, name)) {
        v = std::move(value);
        return;
      }
    key.values.emplace_back(std::move(name), std::move(value));
  }

  static void SkipSpace(std::string_view line, std::size_t& i) {
    while (i < line.size() && IsSpace(line[i])) ++i;
  }

  static int HexDigit(char c) {
    c = Lower(c);
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  }

  // Reads a quoted string starting at line[i] == '"'; leaves i after the closing quote.
  std::string Unquote(std::string_view line, std::size_t& i) {
    std::string out;
    ++i;
    while (true) {
      if (i >= line.size()) Fail("missing closing quote");
      char c = line[i++];
      if (c == '"') return out;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (i >= line.size()) Fail("missing closing quote");
      char e = line[i++];
      switch (e) {
        case '\\': out += '\\'; break;
        case '"': out += '"'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'x': {
          int hi = i < line.size() ? HexDigit(line[i]) : -1;
          int lo = i + 1 < line.size() ? HexDigit(line[i + 1]) : -1;
          if (hi < 0 || lo < 0) Fail("bad escape: \\x needs two hexadecimal digits");
          out += char(hi * 16 + lo);
          i += 2;
          break;
        }
        default: Fail(std::string("bad escape \\") + e);
      }
    }
  }

  const std::filesystem::path& file_;
  std::string_view text_;
  int line_ = 0;
};

// ---- the file, its lock and the cache ----

[[noreturn]] void IoFail(const std::string& what, const std::filesystem::path& p) {
  throw RegistryError("registry: cannot " + what + " " + p.string() + ": " + std::strerror(errno));
}

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Holds flock on the lock file beside the registry file for its lifetime.
class FileLock {
 public:
  FileLock(const std::filesystem::path& file, bool exclusive) {
    auto lock = file;
    lock += ".lock";
    fd_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0 && !exclusive && (errno == EACCES || errno == EROFS)) {
      // A registry we may only read: lock if the lock file exists, else rely on
      // the writers' atomic rename for a whole file.
      fd_ = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd_ < 0) return;
    }
    if (fd_ < 0) IoFail("open the lock file", lock);
    while (::flock(fd_, exclusive ? LOCK_EX : LOCK_SH) != 0) {
      if (errno != EINTR) {
        int e = errno;
        ::close(fd_);
        errno = e;
        IoFail("lock", lock);
      }
    }
  }
  ~FileLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  }
  bool locked() const { return fd_ >= 0; }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_ = -1;
};

struct Identity {
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  timespec mtime{};
  timespec ctime{};
  bool operator==(const Identity& o) const {
    return exists == o.exists && dev == o.dev && ino == o.ino && size == o.size &&
           mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec &&
           ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
  }
};

Identity IdentityOf(const struct stat& st) {
  return Identity{true, st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

// A parsed file. `trusted` means its identity alone proves the content: it was
// read under the lock when the file was already older than the file system's
// timestamp granularity, so any later version carries a later time. A fresh
// entry is confirmed by comparing the bytes instead.
struct Snapshot {
  std::filesystem::path file;
  Identity id;
  bool trusted = false;
  std::string text;
  std::shared_ptr<const Tree> tree;
};

std::mutex g_cache_mutex;
std::shared_ptr<const Snapshot> g_cache;

bool OldEnough(const Identity& id) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  long long age_ns = (now.tv_sec - id.mtime.tv_sec) * 1000000000LL + (now.tv_nsec - id.mtime.tv_nsec);
  long long cage_ns = (now.tv_sec - id.ctime.tv_sec) * 1000000000LL + (now.tv_nsec - id.ctime.tv_nsec);
  return age_ns > 100000000LL && cage_ns > 100000000LL;  // 100 ms
}

std::shared_ptr<const Tree> EmptyTree() {
  static const auto empty = std::make_shared<const Tree>();
  return empty;
}

// Reads the current file, normally under the lock (shared or exclusive).
std::shared_ptr<const Snapshot> Load(const std::filesystem::path& file, bool locked) {
  std::shared_ptr<const Snapshot> cached;
  {
    std::lock_guard<std::mutex> g(g_cache_mutex);
    cached = g_cache;
  }
  if (cached && cached->file != file) cached.reset();

  Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno != ENOENT) IoFail("open", file);
    auto snap = std::make_shared<Snapshot>();
    snap->file = file;
    snap->trusted = true;
    snap->tree = EmptyTree();
    return snap;
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) IoFail("stat", file);
  Identity id = IdentityOf(st);
  if (cached && cached->trusted && cached->id == id) return cached;

  std::string text;
  text.resize(std::size_t(st.st_size));
  std::size_t got = 0;
  while (true) {
    if (got == text.size()) text.resize(text.size() * 2 + 4096);
    ssize_t n = ::read(fd.get(), text.data() + got, text.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      IoFail("read", file);
    }
    if (n == 0) break;
    got += std::size_t(n);
  }
  text.resize(got);

  auto snap = std::make_shared<Snapshot>();
  snap->file = file;
  snap->id = id;
  snap->trusted = locked && OldEnough(id);
  if (cached && cached->text == text) {
    snap->tree = cached->tree;
  } else {
    snap->tree = std::make_shared<const Tree>(Parser(file, text).Parse());
  }
  snap->text = std::move(text);
  std::lock_guard<std::mutex> g(g_cache_mutex);
  g_cache = snap;
  return snap;
}

void FsyncDir(const std::filesystem::path& dir) {
  Fd d(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (d.get() >= 0) ::fsync(d.get());
}

// The file a write replaces: a symbolic link is followed to its target (which may
// not exist yet), so that the link stays a link and the file it names changes.
std::filesystem::path WriteTarget(const std::filesystem::path& file) {
  std::filesystem::path target = file;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return target;
    std::error_code ec;
    auto next = std::filesystem::read_symlink(target, ec);
    if (ec) {
      errno = ec.value();
      IoFail("follow the symbolic link", target);
    }
    target = next.is_absolute() ? next : target.parent_path() / next;
  }
  errno = ELOOP;
  IoFail("follow the symbolic link", file);
}

// A file nobody may write is kept as it is, as the platform refuses to change a
// read-only registry (replacing it would only need the directory's permission).
void CheckWritable(const std::filesystem::path& target) {
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0) return;  // not there yet: created by the write
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(target.c_str(), W_OK) != 0)
    throw RegistryError("registry file " + target.string() +
                        " is read-only: nothing was changed (make it writable to change the registry)");
}

// Temporary files of writers that were killed before their rename. Only a writer
// holding the exclusive lock makes one, so under the lock every one is stale.
void RemoveStaleTemporaries(const std::filesystem::path& target) {
  const std::string prefix = target.filename().string() + ".tmp-";
  std::error_code ec;
  for (std::filesystem::directory_iterator it(target.parent_path(), ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0)
      ::unlink(it->path().c_str());
  }
}

// Replaces the file with the text; the caller holds the exclusive lock.
void Store(const std::filesystem::path& file, std::string text, std::shared_ptr<const Tree> tree) {
  const std::filesystem::path target = WriteTarget(file);
  CheckWritable(target);
  RemoveStaleTemporaries(target);
  std::string tmpl = target.string() + ".tmp-XXXXXX";
  int raw = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (raw < 0) IoFail("create a temporary file beside", file);
  std::filesystem::path tmp = tmpl;
  {
    Fd fd(raw);
    std::size_t done = 0;
    while (done < text.size()) {
      ssize_t n = ::write(fd.get(), text.data() + done, text.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        int e = errno;
        ::unlink(tmp.c_str());
        errno = e;
        IoFail("write", tmp);
      }
      done += std::size_t(n);
    }
    if (::fsync(fd.get()) != 0) {
      int e = errno;
      ::unlink(tmp.c_str());
      errno = e;
      IoFail("sync", tmp);
    }
  }
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    int e = errno;
    ::unlink(tmp.c_str());
    errno = e;
    IoFail("replace", target);
  }
  FsyncDir(target.parent_path());

  struct stat st {};
  auto snap = std::make_shared<Snapshot>();
  snap->file = file;
  if (::stat(file.c_str(), &st) == 0) snap->id = IdentityOf(st);
  snap->trusted = false;
  snap->text = std::move(text);
  snap->tree = std::move(tree);
  std::lock_guard<std::mutex> g(g_cache_mutex);
  g_cache = std::move(snap);
}

std::filesystem::path HomePath();

std::shared_ptr<const Tree> Current() {
  // Fast path without the lock: files are only ever replaced, never changed in
  // place, so the same trusted identity at the path means the same content.
  auto file = HomePath() / "registry";
  {
    std::shared_ptr<const Snapshot> cached;
    {
      std::lock_guard<std::mutex> g(g_cache_mutex);
      cached = g_cache;
    }
    struct stat st {};
    if (cached && cached->trusted && cached->file == file && ::stat(file.c_str(), &st) == 0 &&
        cached->id == IdentityOf(st))
      return cached->tree;
  }
  file = RegistryFile();
  FileLock lock(file, /*exclusive=*/false);
  return Load(file, lock.locked())->tree;
}

void MakeDirs(const std::filesystem::path& dir) {
  std::filesystem::path partial;
  for (auto& part : dir) {
    partial /= part;
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) IoFail("create the directory", partial);
  }
}

// ---- operations on a tree, shared by the free functions and Transaction ----

std::optional<RegValue> GetValueIn(const Tree& t, Hive hive, std::string_view path, std::string_view name) {
  const Key* k = Find(t, hive, path);
  if (!k) return std::nullopt;
  if (const RegValue* v = FindValue(*k, name)) return *v;
  return std::nullopt;
}

std::optional<std::string> GetStringIn(const Tree& t, Hive hive, std::string_view path, std::string_view name) {
  const Key* k = Find(t, hive, path);
  if (!k) return std::nullopt;
  const RegValue* v = FindValue(*k, name);
  if (!v) return std::nullopt;
  if (auto* s = std::get_if<std::string>(v)) return *s;
  return std::nullopt;
}

std::optional<std::uint32_t> GetNumberIn(const Tree& t, Hive hive, std::string_view path, std::string_view name) {
  const Key* k = Find(t, hive, path);
  if (!k) return std::nullopt;
  const RegValue* v = FindValue(*k, name);
  if (!v) return std::nullopt;
  if (auto* n = std::get_if<std::uint32_t>(v)) return *n;
  return std::nullopt;
}

std::vector<std::string> SubKeysIn(const Tree& t, Hive hive, std::string_view path) {
  std::vector<std::string> out;
  if (const Key* k = Find(t, hive, path))
    for (auto& s : k->subkeys) out.push_back(s.name);
  return out;
}

std::optional<std::string> EnumKeyIn(const Tree& t, Hive hive, std::string_view path, std::size_t index) {
  const Key* k = Find(t, hive, path);
  if (!k || index >= k->subkeys.size()) return std::nullopt;
  return k->subkeys[index].name;
}

std::vector<std::pair<std::string, RegValue>> ValuesIn(const Tree& t, Hive hive, std::string_view path) {
  if (const Key* k = Find(t, hive, path)) return k->values;
  return {};
}

bool CreateKeyIn(Tree& t, Hive hive, std::string_view path, std::string_view keyClass, bool& changed) {
  return Create(t, hive, path, &changed, keyClass) != nullptr;
}

std::optional<std::string> KeyClassIn(const Tree& t, Hive hive, std::string_view path) {
  if (const Key* k = Find(t, hive, path)) return k->keyClass;
  return std::nullopt;
}

void SetValueIn(Tree& t, Hive hive, std::string_view path, std::string_view name, const RegValue& value,
                bool& changed) {
  Key* k = Create(t, hive, path, &changed);
  if (!k) throw std::invalid_argument("registry: invalid hive");
  for (auto& [n, v] : k->values)
    if (SameName(n, name)) {
      if (v != value) {
        v = value;
        changed = true;
      }
      return;
    }
  k->values.emplace_back(std::string(name), value);
  changed = true;
}

bool DeleteValueIn(Tree& t, Hive hive, std::string_view path, std::string_view name, bool& changed) {
  Key* k = Find(t, hive, path);
  if (!k) return false;
  for (auto it = k->values.begin(); it != k->values.end(); ++it)
    if (SameName(it->first, name)) {
      k->values.erase(it);
      changed = true;
      return true;
    }
  return false;
}

bool DeleteKeyIn(Tree& t, Hive hive, std::string_view path, bool tree, bool& changed) {
  std::size_t index = 0;
  Key* parent = FindParent(t, hive, path, index);
  if (!parent) return false;
  if (!tree && !parent->subkeys[index].subkeys.empty()) return false;
  RemoveChild(*parent, index);
  changed = true;
  return true;
}

}  // namespace

std::optional<Hive> ParseHive(std::string_view name) {
  if (SameName(name, "HKLM") || SameName(name, "HKEY_LOCAL_MACHINE")) return Hive::LocalMachine;
  if (SameName(name, "HKCU") || SameName(name, "HKEY_CURRENT_USER")) return Hive::CurrentUser;
  if (SameName(name, "HKCR") || SameName(name, "HKEY_CLASSES_ROOT")) return Hive::ClassesRoot;
  return std::nullopt;
}

std::string_view HiveName(Hive h) {
  switch (h) {
    case Hive::LocalMachine: return "HKEY_LOCAL_MACHINE";
    case Hive::CurrentUser: return "HKEY_CURRENT_USER";
    case Hive::ClassesRoot: return "HKEY_CLASSES_ROOT";
  }
  return "";
}

namespace {
std::filesystem::path HomePath() {
  std::filesystem::path home;
  if (const char* env = std::getenv("KESTRIX_HOME"); env && *env) {
    home = env;
  } else {
    const char* user_home = std::getenv("HOME");
    if (!user_home || !*user_home) {
      const passwd* pw = ::getpwuid(::getuid());
      user_home = pw ? pw->pw_dir : nullptr;
    }
    if (!user_home) throw RegistryError("registry: neither KESTRIX_HOME nor HOME is set");
    home = std::filesystem::path(user_home) / ".local" / "share" / "kestrix";
  }
  return std::filesystem::absolute(home);
}
}  // namespace

std::filesystem::path KestrixHome() {
  auto home = HomePath();
  struct stat st {};
  if (::stat(home.c_str(), &st) != 0) MakeDirs(home);
  return home;
}

std::filesystem::path RegistryFile() { return KestrixHome() / "registry"; }

namespace registry {

bool KeyExists(Hive hive, std::string_view path) { return Find(*Current(), hive, path) != nullptr; }
std::optional<RegValue> GetValue(Hive hive, std::string_view path, std::string_view name) {
  return GetValueIn(*Current(), hive, path, name);
}
std::optional<std::string> GetString(Hive hive, std::string_view path, std::string_view name) {
  return GetStringIn(*Current(), hive, path, name);
}
std::optional<std::uint32_t> GetNumber(Hive hive, std::string_view path, std::string_view name) {
  return GetNumberIn(*Current(), hive, path, name);
}
std::vector<std::string> SubKeys(Hive hive, std::string_view path) { return SubKeysIn(*Current(), hive, path); }
std::optional<std::string> EnumKey(Hive hive, std::string_view path, std::size_t index) {
  return EnumKeyIn(*Current(), hive, path, index);
}
std::vector<std::pair<std::string, RegValue>> Values(Hive hive, std::string_view path) {
  return ValuesIn(*Current(), hive, path);
}

bool CreateKey(Hive hive, std::string_view path) { return CreateKey(hive, path, {}); }
bool CreateKey(Hive hive, std::string_view path, std::string_view keyClass) {
  bool ok = false;
  Edit([&](Transaction& t) { ok = t.CreateKey(hive, path, keyClass); });
  return ok;
}
std::optional<std::string> KeyClass(Hive hive, std::string_view path) {
  return KeyClassIn(*Current(), hive, path);
}
void SetValue(Hive hive, std::string_view path, std::string_view name, const RegValue& value) {
  Edit([&](Transaction& t) { t.SetValue(hive, path, name, value); });
}
bool DeleteValue(Hive hive, std::string_view path, std::string_view name) {
  bool ok = false;
  Edit([&](Transaction& t) { ok = t.DeleteValue(hive, path, name); });
  return ok;
}
bool DeleteKey(Hive hive, std::string_view path) {
  bool ok = false;
  Edit([&](Transaction& t) { ok = t.DeleteKey(hive, path); });
  return ok;
}
bool DeleteTree(Hive hive, std::string_view path) {
  bool ok = false;
  Edit([&](Transaction& t) { ok = t.DeleteTree(hive, path); });
  return ok;
}

void Edit(const std::function<void(Transaction&)>& edits) {
  auto file = RegistryFile();
  FileLock lock(file, /*exclusive=*/true);
  auto snap = Load(file, true);  // throws on a damaged file before anything is written
  auto tree = std::make_shared<Tree>(*snap->tree);
  Transaction t(*tree);
  edits(t);
  if (!t.changed_) return;
  std::string text = Serialize(*tree);
  Store(file, std::move(text), std::move(tree));
}

bool Transaction::KeyExists(Hive hive, std::string_view path) const {
  return Find(static_cast<const Tree&>(tree_), hive, path) != nullptr;
}
std::optional<RegValue> Transaction::GetValue(Hive hive, std::string_view path, std::string_view name) const {
  return GetValueIn(tree_, hive, path, name);
}
std::optional<std::string> Transaction::GetString(Hive hive, std::string_view path, std::string_view name) const {
  return GetStringIn(tree_, hive, path, name);
}
std::optional<std::uint32_t> Transaction::GetNumber(Hive hive, std::string_view path,
                                                   std::string_view name) const {
  return GetNumberIn(tree_, hive, path, name);
}
std::vector<std::string> Transaction::SubKeys(Hive hive, std::string_view path) const {
  return SubKeysIn(tree_, hive, path);
}
std::optional<std::string> Transaction::EnumKey(Hive hive, std::string_view path, std::size_t index) const {
  return EnumKeyIn(tree_, hive, path, index);
}
std::vector<std::pair<std::string, RegValue>> Transaction::Values(Hive hive, std::string_view path) const {
  return ValuesIn(tree_, hive, path);
}
std::optional<std::string> Transaction::KeyClass(Hive hive, std::string_view path) const {
  return KeyClassIn(tree_, hive, path);
}
bool Transaction::CreateKey(Hive hive, std::string_view path) { return CreateKey(hive, path, {}); }
bool Transaction::CreateKey(Hive hive, std::string_view path, std::string_view keyClass) {
  return CreateKeyIn(tree_, hive, path, keyClass, changed_);
}
void Transaction::SetValue(Hive hive, std::string_view path, std::string_view name, const RegValue& value) {
  SetValueIn(tree_, hive, path, name, value, changed_);
}
bool Transaction::DeleteValue(Hive hive, std::string_view path, std::string_view name) {
  return DeleteValueIn(tree_, hive, path, name, changed_);
}
bool Transaction::DeleteKey(Hive hive, std::string_view path) {
  return DeleteKeyIn(tree_, hive, path, /*tree=*/false, changed_);
}
bool Transaction::DeleteTree(Hive hive, std::string_view path) {
  return DeleteKeyIn(tree_, hive, path, /*tree=*/true, changed_);
}

}  // namespace registry
}  // namespace win
