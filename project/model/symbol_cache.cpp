// Keeping the symbol component's answers per file, and parsing many files at once.
#include "project/model/symbol_cache.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sched.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>
#include <type_traits>

#include "automation/symbol_answer.h"
#include "automation/symbol_info.h"
#include "common/text.h"
#include "platform/com/activation.h"
#include "platform/com/bstr.h"
#include "platform/com/errorinfo.h"
#include "platform/com/variant.h"
#include "platform/win/registry.h"
#include "platform/xml/atomic_file.h"
#include "project/model/symbol_library.h"

namespace kx::project {

namespace {

using automation::IScriptClass;
using automation::IScriptClassCollection;
using automation::IScriptFunction;
using automation::IScriptFunctionCollection;
using automation::IScriptSymbolInfo;

// Bumped whenever the layout below changes; an older file is then rebuilt.
constexpr char kMagic[] = "KXSYMBOLS 1\n";
constexpr std::size_t kDigestSize = 32;
// A cache file larger than this (1 GiB) is treated by ReadOwnFile as if it were empty.
constexpr std::uint64_t kMaxFileSize = 1ull << 30;
// Answers of files this process never asked for are dropped beyond this many.
constexpr std::size_t kMaxKept = 100000;
// Each worker drives one child; past the cores more children only wait for them.
constexpr unsigned kMaxWorkers = 32;
constexpr std::size_t kFilesPerWorker = 8;  // fewer files do not pay for a child's start
constexpr unsigned kRestarts = 2;  // new children a worker may take after broken calls

// Used both for the text digest in a Key and for the trailer of the disk file, so a change here
// makes every stored answer miss.
std::array<unsigned char, kDigestSize> Sha256(const void* data, std::size_t size) {
  std::array<unsigned char, kDigestSize> out{};
  unsigned int length = 0;
  EVP_Digest(data, size, out.data(), &length, EVP_sha256(), nullptr);
  return out;
}

// A null `from` is an error here, so a getter that succeeds but hands back no object ends as
// E_POINTER instead of a call through null.
template <class I>
HRESULT As(IUnknown* from, I** out) {
  if (!from) return E_POINTER;
  return from->QueryInterface(I::iid, reinterpret_cast<void**>(out));
}

// The names are moved out of the decoded answer, not copied. When the variant cannot be decoded,
// `out` is left untouched.
bool AnswerOf(const VARIANT& v, FileSymbols* out) {
  automation::ScriptSymbols answer;
  if (!automation::ReadSymbolsAnswer(v, &answer)) return false;
  out->classes.reserve(answer.classes.size());
  for (auto& c : answer.classes) {
    ClassEntry entry{std::move(c.name), c.line, {}};
    entry.methods.reserve(c.methods.size());
    for (auto& m : c.methods) entry.methods.push_back({std::move(m.name), m.line});
    out->classes.push_back(std::move(entry));
  }
  out->functions.reserve(answer.functions.size());
  for (auto& f : answer.functions) out->functions.push_back({std::move(f.name), f.line});
  return true;
}

HRESULT ReadFunction(IDispatch* d, SymbolEntry* out) {
  com::ComPtr<IScriptFunction> fn;
  HRESULT hr = As(d, fn.Put());
  if (FAILED(hr)) return hr;
  com::Bstr name;
  if (FAILED(hr = fn->Name(name.Put())) || FAILED(hr = fn->Line(&out->line))) return hr;
  out->name = std::u16string(com::BstrView(name.Get()));
  return S_OK;
}

// On failure the entries read so far stay in `out`; the callers up to Get and GetMany then drop
// the whole FileSymbols.
HRESULT ReadFunctions(IDispatch* collection, std::vector<SymbolEntry>* out) {
  com::ComPtr<IScriptFunctionCollection> fns;
  HRESULT hr = As(collection, fns.Put());
  if (FAILED(hr)) return hr;
  SHORT count = 0;
  if (FAILED(hr = fns->Count(&count))) return hr;
  for (SHORT i = 0; i < count; ++i) {
    com::ComPtr<IDispatch> d;
    SymbolEntry f;
    if (FAILED(hr = fns->Item(i, d.Put())) || FAILED(hr = ReadFunction(d.Get(), &f))) return hr;
    out->push_back(std::move(f));
  }
  return S_OK;
}

// The symbols through the objects, for a component without Symbols.
HRESULT ReadObjects(IScriptSymbolInfo* info, FileSymbols* out) {
  com::ComPtr<IDispatch> d;
  com::ComPtr<IScriptClassCollection> classes;
  HRESULT hr;
  if (FAILED(hr = info->Classes(d.Put())) || FAILED(hr = As(d.Get(), classes.Put()))) return hr;
  SHORT count = 0;
  if (FAILED(hr = classes->Count(&count))) return hr;
  for (SHORT i = 0; i < count; ++i) {
    com::ComPtr<IDispatch> cd;
    com::ComPtr<IScriptClass> cls;
    if (FAILED(hr = classes->Item(i, cd.Put())) || FAILED(hr = As(cd.Get(), cls.Put()))) return hr;
    ClassEntry c;
    com::Bstr name;
    com::ComPtr<IDispatch> methods;
    if (FAILED(hr = cls->Name(name.Put())) || FAILED(hr = cls->Line(&c.line)) ||
        FAILED(hr = cls->Methods(methods.Put())) || FAILED(hr = ReadFunctions(methods.Get(), &c.methods)))
      return hr;
    c.name = std::u16string(com::BstrView(name.Get()));
    out->classes.push_back(std::move(c));
  }
  if (FAILED(hr = info->Functions(d.Put()))) return hr;
  return ReadFunctions(d.Get(), &out->functions);
}

// Empty when the component gives no version. An empty version turns the disk file off, because
// Load and Save both return early on it.
std::string VersionOf(IScriptSymbolInfo* info) {
  com::Bstr version;
  if (FAILED(info->Version(version.Put())) || !version.Get()) {
    com::TakeErrorText();
    return {};
  }
  return version.ToUtf8();
}

// Runs job(index, worker) for every index below n on up to `workers` threads; the
// calling thread is worker 0. A job that answers false ends its worker: the indices
// left go to the others.
template <class Job>
void InParallel(std::size_t n, unsigned workers, Job job) {
  // The shared counter hands each index out once. An index whose job answers false is therefore
  // not tried again by another worker, and the caller has to notice the gap itself.
  std::atomic<std::size_t> next{0};
  auto run = [&](unsigned worker) {
    for (std::size_t i; (i = next.fetch_add(1)) < n;) {
      // The job's return type picks the form at compile time: a bool job can end its worker, any
      // other runs until the indices are used up.
      if constexpr (std::is_same_v<decltype(job(i, worker)), bool>) {
        if (!job(i, worker)) return;
      } else {
        job(i, worker);
      }
    }
  };
  std::vector<std::thread> threads;
  for (unsigned w = 1; w < workers; ++w) threads.emplace_back(run, w);
  run(0);
  // The threads hold references to `next`, `n` and `job`, so they must end before this returns.
  // Joining also makes their writes visible to the caller, which can then read the results without
  // a lock.
  for (auto& t : threads) t.join();
}

// The cores this process may run on.
unsigned Cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // The affinity mask can be smaller than the machine. If it cannot be read, the hardware count is
  // used, raised to 1 because the library may report 0.
  if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return static_cast<unsigned>(CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

// One worker for each full group of 8 files, at least one, bounded by kMaxWorkers and the cores: 7
// files give 1, 40 files give 5, and 1000 files ask for 125 but get at most 32.
unsigned WorkersFor(std::size_t files) {
  // Counted once per process; a later change of affinity is not noticed.
  static const unsigned cores = Cores();
  std::size_t wanted = std::max<std::size_t>(1, files / kFilesPerWorker);
  return static_cast<unsigned>(std::min<std::size_t>({wanted, kMaxWorkers, cores}));
}

// ---- the disk file ------------------------------------------------------------
// Magic, the parser's version, the entries, then the SHA-256 of all before it.
// Numbers are little-endian as this machine keeps them; texts are UTF-16 units.

class Writer {
 public:
  void Raw(const void* p, std::size_t n) { out_.append(static_cast<const char*>(p), n); }
  void U32(std::uint32_t v) { Raw(&v, sizeof v); }
  void I64(std::int64_t v) { Raw(&v, sizeof v); }
  // The length is in UTF-16 units, not bytes: "ab" is written as the number 2 and then 4 bytes, 8
  // bytes in all.
  void Text(std::u16string_view s) {
    U32(static_cast<std::uint32_t>(s.size()));
    Raw(s.data(), s.size() * sizeof(char16_t));
  }
  std::string& Out() { return out_; }

 private:
  std::string out_;
};

// Reads back what Writer wrote, in the same order. Every read is checked against the bytes left,
// and the caller must give up at the first false, since the position may already have moved past a
// count.
class Reader {
 public:
  explicit Reader(std::string_view in) : in_(in) {}
  bool Raw(void* p, std::size_t n) {
    // pos_ never passes the end, so this subtraction cannot wrap, whereas pos_ + n could overflow
    // for a huge n.
    if (in_.size() - pos_ < n) return false;
    std::memcpy(p, in_.data() + pos_, n);
    pos_ += n;
    return true;
  }
  bool U32(std::uint32_t* v) { return Raw(v, sizeof *v); }
  bool I64(std::int64_t* v) { return Raw(v, sizeof *v); }
  // `min_each` is the fewest bytes one item can take. With 100 bytes left and 12 per item, a count
  // of 8 passes and 9 fails, so a damaged count is caught before anything is sized by it.
  bool Count(std::uint32_t* v, std::size_t min_each) {
    // A count can never promise more than the bytes that are left.
    return U32(v) && (min_each == 0 || *v <= (in_.size() - pos_) / min_each);
  }
  bool Text(std::u16string* s) {
    std::uint32_t n = 0;
    if (!Count(&n, sizeof(char16_t))) return false;
    s->resize(n);
    return Raw(s->data(), n * sizeof(char16_t));
  }
  bool AtEnd() const { return pos_ == in_.size(); }

 private:
  std::string_view in_;
  std::size_t pos_ = 0;
};

// The smallest entry is 8 bytes, an empty name's length and the line, 4 each. That is the 8 Load
// passes to Count for methods and functions; a class adds its 4-byte method count, hence 12 there.
// Change the layout and those numbers must follow, along with kMagic.
void WriteEntry(Writer& w, const SymbolEntry& e) {
  w.Text(e.name);
  w.U32(static_cast<std::uint32_t>(e.line));
}

bool ReadEntry(Reader& r, SymbolEntry* e) {
  std::uint32_t line = 0;
  if (!r.Text(&e->name) || !r.U32(&line)) return false;
  e->line = static_cast<LONG>(line);
  return true;
}

// The whole file's bytes when it is a regular file of this user's, else empty.
std::string ReadOwnFile(const std::filesystem::path& file) {
  // O_NOFOLLOW refuses a symbolic link as the last part of the path. The checks below use the open
  // descriptor, so they concern the very file that is read, even if the path is replaced
  // meanwhile.
  int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return {};
  std::string bytes;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
      static_cast<std::uint64_t>(st.st_size) <= kMaxFileSize) {
    bytes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    while (got < bytes.size()) {
      ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    // The file may have shrunk or a read may have failed. The short result is returned as it is,
    // and the digest check in Load rejects it.
    bytes.resize(got);
  }
  ::close(fd);
  return bytes;
}

}  // namespace

// A file written just before its stamp could be written again within the same time step and keep
// its times, so an equal stamp would prove nothing. Taken at 5.00 s, a file changed at 4.95 s is
// not settled, one changed at 4.80 s is. The change time counts too, since programs can set the
// modification time back.
bool FileStamp::Settled() const {
  constexpr std::int64_t kMargin = 100'000'000;  // well past any file system's time step here
  return mtime_ns < taken_ns - kMargin && ctime_ns < taken_ns - kMargin;
}

// The clock is read before stat, so a change that slips in between carries a time near or after
// taken_ns and the stamp does not count as settled. False for a missing path or anything but a
// regular file; taken_ns is set even then.
bool StampOf(const std::u16string& path, FileStamp* out) {
  timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  out->taken_ns = static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
  struct stat st {};
  if (::stat(WideToAnsi(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  out->size = static_cast<std::int64_t>(st.st_size);
  out->mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  out->ctime_ns = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  out->inode = static_cast<std::uint64_t>(st.st_ino);
  out->device = static_cast<std::uint64_t>(st.st_dev);
  return true;
}

// On failure the text is empty and there is no stamp. The stamp is taken before the file is
// opened: if the file changes during the read, the stamp is older than the text and a later
// comparison sees a difference. Taken afterwards, it could vouch for text that is already out of
// date.
bool ReadSourceFile(SymbolSource* source) {
  source->text.clear();
  source->stamp.reset();
  FileStamp stamp;
  if (!StampOf(source->path, &stamp)) return false;
  int fd = ::open(WideToAnsi(source->path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::string bytes;
  // The extra byte lets the read that finds the end of the file run without growing the buffer: a
  // 10-byte file gets 11 bytes, the first read fills 10 and the second returns 0. It also keeps
  // the size above zero, which doubling could never enlarge.
  bytes.resize(static_cast<std::size_t>(std::max<std::int64_t>(stamp.size, 0)) + 1);
  std::size_t got = 0;
  bool ok = true;
  for (;;) {
    if (got == bytes.size()) bytes.resize(bytes.size() * 2);  // it grew since the stamp
    ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    // An error and the end of the file both leave the loop, but only an error discards what was
    // read.
    if (n < 0) ok = false;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (!ok) return false;
  bytes.resize(got);
  // A UTF-8 byte order mark (editors on some systems write one) is not part of the
  // text Python reads: left in, every such file would fail to parse.
  std::string_view body(bytes);
  if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
  source->text = AnsiToWide(body);
  source->stamp = stamp;
  return true;
}

// The flags are chars because threads write neighbouring elements at once; std::vector<bool> packs
// several into one byte, and those writes would collide.
void ReadSourceFiles(std::vector<SymbolSource>* sources, std::vector<char>* ok) {
  ok->assign(sources->size(), 0);
  InParallel(sources->size(), WorkersFor(sources->size()),
             [&](std::size_t i, unsigned) { (*ok)[i] = ReadSourceFile(&(*sources)[i]) ? 1 : 0; });
}

// The return value tells whether the call worked, out->hr whether the text parsed. A syntax error
// is thus S_OK with out->hr set to E_FAIL, and is cached like any other answer; a failing return
// is never stored and makes the callers drop the component.
HRESULT ParseWith(IScriptSymbolInfo* component, const SymbolSource& source, FileSymbols* out) {
  *out = FileSymbols{};
  com::Bstr path(source.path), text(source.text);
  com::Variant answer;
  HRESULT hr = component->Symbols(path.Get(), text.Get(), &answer);
  // These three codes mean that the component has no Symbols method, so Parse and the object model
  // take over. Any other result, failures included, is taken as the answer of Symbols itself.
  bool batched = hr != DISP_E_MEMBERNOTFOUND && hr != E_NOTIMPL && hr != DISP_E_UNKNOWNNAME;
  if (!batched) {
    com::TakeErrorText();
    hr = component->Parse(path.Get(), text.Get());
  }
  if (hr == E_FAIL) {
    // The text does not parse: that is the answer, with the component's words.
    out->hr = hr;
    if (auto e = com::TakeErrorText()) out->error = e->description;
    return S_OK;
  }
  if (FAILED(hr)) return hr;
  // The objects are read without naming a file, so they must be read from the same component right
  // after its Parse, before it is given another text.
  if (!batched) return ReadObjects(component, out);
  if (!AnswerOf(answer, out)) {
    *out = FileSymbols{};
    return DISP_E_TYPEMISMATCH;
  }
  return S_OK;
}

// Nothing is read here; the file is loaded once a component has told its version. An empty path
// keeps the answers in memory only.
SymbolCache::SymbolCache(std::filesystem::path file) : file_(std::move(file)) {}

SymbolCache::~SymbolCache() { Save(); }

// An empty path is returned whenever the directory cannot be had or is not this user's own, and
// the cache then works without a disk file.
std::filesystem::path SymbolCache::DefaultFile() {
  std::filesystem::path dir;
  try {
    dir = ::win::KestrixHome() / "cache";
  } catch (const std::exception&) {
    return {};
  }
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return {};
  struct stat st {};
  // lstat does not follow links, so a symbolic link in place of the directory is turned down.
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return {};
  // Any permission for group or others is taken away: 0755 & 077 leaves 055, so the mode is set to
  // 0700.
  if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) return {};
  return dir / "symbols";
}

// The digest covers the text as given, which may differ from what is on disk. Size and
// modification time are part of the key as well, so a file that was only touched misses although
// its text is the same.
SymbolCache::Key SymbolCache::KeyOf(const SymbolSource& source) {
  Key key;
  FileStamp stamp;
  if (source.stamp) stamp = *source.stamp;
  else StampOf(source.path, &stamp);
  key.size = stamp.size;
  key.mtime_ns = stamp.mtime_ns;
  key.digest = Sha256(source.text.data(), source.text.size() * sizeof(char16_t));
  return key;
}

// Makes the component on first use and after a reset. The version has to be known before Load,
// which accepts only a file written for that same version.
HRESULT SymbolCache::Component(com::ComPtr<IScriptSymbolInfo>* out) {
  if (!component_) {
    HRESULT hr = com::CreateInstance(kSymbolInfoProgId, component_.Put(), CLSCTX_INPROC_SERVER);
    if (FAILED(hr)) return hr;
    std::string version = VersionOf(component_.Get());
    // Before the first load there is nothing from another version to drop.
    if (loaded_ && version != version_) {
      // Another parser since the answers were read: none of them holds.
      entries_.clear();
      recent_.clear();
    }
    version_ = std::move(version);
  }
  if (!loaded_) Load();
  *out = component_;
  return S_OK;
}

// All or nothing: entries are built in a local map, so any early return leaves entries_ as it was.
// The loaded_ flag is set first, so a missing or damaged file is not tried again.
void SymbolCache::Load() {
  loaded_ = true;
  if (file_.empty() || version_.empty()) return;
  std::string bytes = ReadOwnFile(file_);
  const std::size_t magic = sizeof kMagic - 1;
  // The magic is 12 bytes without its terminating zero, so anything under 44 bytes is refused
  // here. Without this check the subtraction below could wrap.
  if (bytes.size() < magic + kDigestSize || bytes.compare(0, magic, kMagic) != 0) return;
  std::string_view body(bytes.data(), bytes.size() - kDigestSize);
  if (std::memcmp(Sha256(body.data(), body.size()).data(), body.data() + body.size(), kDigestSize) != 0) return;
  Reader r(body.substr(magic));
  std::u16string version;
  if (!r.Text(&version) || WideToAnsi(version) != version_) return;  // another parser's answers
  std::map<std::u16string, Entry> read;
  std::uint32_t count = 0;
  // No minimum is given because nothing is sized by this count; a number that is too large ends at
  // the first read that runs out of bytes.
  if (!r.Count(&count, 0)) return;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::u16string path;
    Entry e;
    auto symbols = std::make_shared<FileSymbols>();
    std::uint32_t hr = 0, classes = 0, functions = 0;
    if (!r.Text(&path) || !r.I64(&e.key.size) || !r.I64(&e.key.mtime_ns) ||
        !r.Raw(e.key.digest.data(), kDigestSize) || !r.U32(&hr) || !r.Text(&symbols->error) ||
        !r.Count(&classes, 12))
      return;
    symbols->hr = static_cast<HRESULT>(hr);
    for (std::uint32_t c = 0; c < classes; ++c) {
      ClassEntry cls;
      SymbolEntry head;
      std::uint32_t methods = 0;
      if (!ReadEntry(r, &head) || !r.Count(&methods, 8)) return;
      cls.name = std::move(head.name);
      cls.line = head.line;
      cls.methods.resize(methods);
      for (auto& m : cls.methods)
        if (!ReadEntry(r, &m)) return;
      symbols->classes.push_back(std::move(cls));
    }
    if (!r.Count(&functions, 8)) return;
    symbols->functions.resize(functions);
    for (auto& f : symbols->functions)
      if (!ReadEntry(r, &f)) return;
    e.symbols = std::move(symbols);
    read[std::move(path)] = std::move(e);
  }
  // Bytes left over mean that the count and the entries disagree, so the whole file is refused.
  if (!r.AtEnd()) return;
  // What this process found already stays; the file fills in the rest.
  read.merge(entries_);
  // merge moves over only the paths the file lacks; what remains in entries_ is known to both, and
  // this process's answer wins. With a and b here and b and c in the file, merge moves a, this
  // loop overwrites b, and c comes from the file.
  for (auto& [path, e] : entries_) read[path] = std::move(e);
  entries_ = std::move(read);
}

void SymbolCache::Save() {
  if (!dirty_ || file_.empty() || version_.empty()) return;
  dirty_ = false;
  std::size_t kept = 0;
  // The count is written ahead of the entries, so this test must match the one that skips entries
  // in the loop below, or Load will refuse the file. With 100000 entries all are kept; with 100001
  // only the used ones are.
  for (const auto& [path, e] : entries_) kept += e.used || entries_.size() <= kMaxKept;
  Writer w;
  w.Raw(kMagic, sizeof kMagic - 1);
  w.Text(AnsiToWide(version_));
  w.U32(static_cast<std::uint32_t>(kept));
  for (const auto& [path, e] : entries_) {
    if (!e.used && entries_.size() > kMaxKept) continue;
    const FileSymbols& s = *e.symbols;
    w.Text(path);
    w.I64(e.key.size);
    w.I64(e.key.mtime_ns);
    w.Raw(e.key.digest.data(), kDigestSize);
    w.U32(static_cast<std::uint32_t>(s.hr));
    w.Text(s.error);
    w.U32(static_cast<std::uint32_t>(s.classes.size()));
    for (const auto& c : s.classes) {
      WriteEntry(w, {c.name, c.line});
      w.U32(static_cast<std::uint32_t>(c.methods.size()));
      for (const auto& m : c.methods) WriteEntry(w, m);
    }
    w.U32(static_cast<std::uint32_t>(s.functions.size()));
    for (const auto& f : s.functions) WriteEntry(w, f);
  }
  // The digest covers everything written so far, magic included, so it has to be computed before
  // it is appended itself.
  auto digest = Sha256(w.Out().data(), w.Out().size());
  w.Raw(digest.data(), digest.size());
  // A cache that cannot be written only costs the next process its parses.
  xml::ReplaceFileAtomically(file_, w.Out());
}

// Null both for an unknown path and for a changed file; the stale entry stays until Store replaces
// it. A hit marks the entry as used, which keeps it when Save trims.
FileSymbolsPtr SymbolCache::Lookup(const std::u16string& path, const Key& key) {
  auto it = entries_.find(path);
  if (it == entries_.end() || !(it->second.key == key)) return nullptr;
  it->second.used = true;
  return it->second.symbols;
}

// `symbols` must not be null, because Save reads through the pointer unchecked. An earlier answer
// for the path is replaced.
void SymbolCache::Store(const std::u16string& path, const Key& key, FileSymbolsPtr symbols) {
  entries_[path] = Entry{key, std::move(symbols), true};
  dirty_ = true;
}

// An unsettled or missing stamp also removes what was remembered before, so that Unchanged cannot
// return an answer older than the one just found.
void SymbolCache::Remember(const SymbolSource& source, const FileSymbolsPtr& symbols) {
  if (source.stamp && source.stamp->Settled()) recent_[source.path] = {*source.stamp, symbols};
  else recent_.erase(source.path);
}

// Needs only a stat, with no reading, hashing or component. Null means the caller has to read the
// source and go through Get.
FileSymbolsPtr SymbolCache::Unchanged(const std::u16string& path) const {
  auto it = recent_.find(path);
  FileStamp now;
  if (it == recent_.end() || !StampOf(path, &now) || !(now == it->second.first)) return nullptr;
  return it->second.second;
}

// Makes the component and loads the disk file ahead of the first request, and reports whether that
// worked.
HRESULT SymbolCache::Open() {
  com::ComPtr<IScriptSymbolInfo> component;
  return Component(&component);
}

HRESULT SymbolCache::Get(const SymbolSource& source, FileSymbolsPtr* out) {
  *out = nullptr;
  Key key = KeyOf(source);
  // With the file loaded, or none to load, a hit is answered without starting a component.
  // Otherwise the lookup has to wait for Component, which does the loading.
  if (loaded_ || file_.empty()) {
    if ((*out = Lookup(source.path, key))) {
      Remember(source, *out);
      return S_OK;
    }
  }
  com::ComPtr<IScriptSymbolInfo> component;
  HRESULT hr = Component(&component);
  if (FAILED(hr)) return hr;
  // Asked again because Component may just have filled entries_ from the file, or emptied it on a
  // change of version.
  if (!(*out = Lookup(source.path, key))) {
    auto symbols = std::make_shared<FileSymbols>();
    hr = ParseWith(component.Get(), source, symbols.get());
    if (FAILED(hr)) {
      component_.Reset();  // its child ended or hung: the next request makes a new one
      return hr;
    }
    // Counts parses made, not hits; a text with a syntax error counts too.
    ++parsed_;
    Store(source.path, key, symbols);
    *out = std::move(symbols);
  }
  Remember(source, *out);
  return S_OK;
}

// `out` runs parallel to `sources`, with null where no answer could be had. The maps have no lock,
// so only reading, hashing and parsing go to the threads; lookups and stores stay on the calling
// thread.
void SymbolCache::GetMany(const std::vector<SymbolSource>& sources, std::vector<FileSymbolsPtr>* out) {
  out->assign(sources.size(), nullptr);
  com::ComPtr<IScriptSymbolInfo> first;
  if (FAILED(Component(&first))) {
    com::TakeErrorText();
    return;  // each file's own request says why
  }
  const unsigned workers = WorkersFor(sources.size());
  std::vector<Key> keys(sources.size());
  // Each job writes only its own element of `keys`, so no lock is needed.
  InParallel(sources.size(), workers, [&](std::size_t i, unsigned) { keys[i] = KeyOf(sources[i]); });
  std::vector<std::size_t> missing;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    if (((*out)[i] = Lookup(sources[i].path, keys[i]))) Remember(sources[i], (*out)[i]);
    else missing.push_back(i);
  }
  if (missing.empty()) return;
  // Longest texts first, so that no worker is left with a big one at the end.
  std::stable_sort(missing.begin(), missing.end(),
                   [&](std::size_t a, std::size_t b) { return sources[a].text.size() > sources[b].text.size(); });

  // One component per worker. A worker whose component cannot be made leaves the
  // rest to the others; one whose call broke (its child ended, or hung past the
  // bound) goes on with a new one, a few times. A file whose parse could not be
  // made is asked again on its own.
  const unsigned parsers = WorkersFor(missing.size());
  std::vector<com::ComPtr<IScriptSymbolInfo>> components(parsers);
  // Worker 0 is the calling thread and takes over the component the cache already holds; the
  // others make theirs when they get their first file.
  components[0] = first;
  std::vector<FileSymbolsPtr> got(missing.size());
  std::vector<unsigned> broken(parsers, 0);
  InParallel(missing.size(), parsers, [&](std::size_t k, unsigned w) {
    if (!components[w]) {
      // A component of another version is turned away too, since its answers would be stored and
      // saved under version_.
      if (FAILED(com::CreateInstance(kSymbolInfoProgId, components[w].Put(), CLSCTX_INPROC_SERVER)) ||
          VersionOf(components[w].Get()) != version_) {
        components[w].Reset();
        com::TakeErrorText();
        // The index this worker had already taken stays null in `got`.
        return false;
      }
    }
    auto symbols = std::make_shared<FileSymbols>();
    if (SUCCEEDED(ParseWith(components[w].Get(), sources[missing[k]], symbols.get()))) {
      got[k] = std::move(symbols);
    } else {
      components[w].Reset();
      ++broken[w];
    }
    com::TakeErrorText();
    // With kRestarts at 2, the first and second broken call let the worker go on with a new
    // component and the third ends it.
    return broken[w] <= kRestarts;
  });
  // Worker 0 dropped only its own reference to the broken component; component_ still holds it.
  if (broken[0]) component_.Reset();  // the next request makes a new one
  for (unsigned w = 1; w < parsers; ++w) components[w].Reset();
  // The threads have been joined, so the maps can be changed here. Files without an answer are
  // skipped and stay null in `out`.
  for (std::size_t k = 0; k < missing.size(); ++k) {
    if (!got[k]) continue;
    ++parsed_;
    Store(sources[missing[k]].path, keys[missing[k]], got[k]);
    Remember(sources[missing[k]], got[k]);
    (*out)[missing[k]] = std::move(got[k]);
  }
}

}  // namespace kx::project
