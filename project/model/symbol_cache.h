#pragma once
// The symbols the script symbol component answered, kept per file so that each
// text is parsed once: in memory for the life of the library, and on disk in
// $KESTRIX_HOME/cache/symbols so the next process parses only what changed. An
// answer is reused only for the same path, size, modification time and text
// digest, and only from the same parser (the component's Version). Texts not yet
// known are parsed several at a time, one component per worker, one call per file.
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/com/comptr.h"
#include "platform/com/unknown.h"

namespace kx::automation {
struct IScriptSymbolInfo;
}

namespace kx::project {

// A function or method, or a class, with the line the component reports.
struct SymbolEntry {
  std::u16string name;
  LONG line = 0;
};
struct ClassEntry {
  std::u16string name;
  LONG line = 0;
  std::vector<SymbolEntry> methods;
};

// The component's answer for one text: its symbols, or its own failure.
struct FileSymbols {
  HRESULT hr = S_OK;
  std::u16string error;  // the component's description of a failure
  std::vector<ClassEntry> classes;
  std::vector<SymbolEntry> functions;
};
using FileSymbolsPtr = std::shared_ptr<const FileSymbols>;

// What the file system says of a file before its text is read: while it says the
// same, the text is taken to be the same.
struct FileStamp {
  std::int64_t size = -1;
  std::int64_t mtime_ns = 0;
  std::int64_t ctime_ns = 0;  // moves with any write, even one that puts the old mtime back
  std::uint64_t inode = 0;
  std::uint64_t device = 0;
  std::int64_t taken_ns = 0;  // when the stamp was taken (not compared)
  bool operator==(const FileStamp& o) const {
    return size == o.size && mtime_ns == o.mtime_ns && ctime_ns == o.ctime_ns && inode == o.inode &&
           device == o.device;
  }
  // Whether the file was last changed well before the stamp was taken: file times
  // move in coarse steps, so a change just after a stamp of a file changed just
  // before could leave the same stamp.
  bool Settled() const;
};
// The file's stamp, or false when it names no file.
bool StampOf(const std::u16string& path, FileStamp* out);

// One file's text, as the component is to get it.
struct SymbolSource {
  std::u16string path;
  std::u16string text;
  // Set when the text was read from the file: its stamp, taken just before.
  std::optional<FileStamp> stamp = std::nullopt;
};

// Reads a file's text (UTF-8, without a byte order mark) into source->text,
// stamping it first; false when it cannot be read.
bool ReadSourceFile(SymbolSource* source);
// ReadSourceFile for each source, several at a time; ok[i] says whether source i was read.
void ReadSourceFiles(std::vector<SymbolSource>* sources, std::vector<char>* ok);

class SymbolCache {
 public:
  // `file` is where answers are kept between processes; empty keeps them in memory only.
  explicit SymbolCache(std::filesystem::path file);
  ~SymbolCache();
  SymbolCache(const SymbolCache&) = delete;
  SymbolCache& operator=(const SymbolCache&) = delete;

  // Makes the component (and reads the disk file); its creation failure is returned.
  HRESULT Open();
  // The answer for one text. A failure is the component's creation or a broken
  // call (error information set); the component's own parse failure is an answer.
  HRESULT Get(const SymbolSource& source, FileSymbolsPtr* out);
  // Answers for many texts, parsing the unknown ones in parallel; a text whose
  // parse could not be made is left null (Get of that one text says why).
  void GetMany(const std::vector<SymbolSource>& sources, std::vector<FileSymbolsPtr>* out);
  // The answer last given in this process for a text read from the file at `path`,
  // while the file still has the stamp it had then (and had had for a while); else
  // null. Spares reading and hashing the same text again for each list of the file.
  FileSymbolsPtr Unchanged(const std::u16string& path) const;
  // Writes the answers to disk when any are new; the next process starts from them.
  void Save();

  // How many texts this cache had the component parse.
  std::size_t Parsed() const { return parsed_; }

  // The default place: $KESTRIX_HOME/cache/symbols, in a folder private to the
  // user; empty when that folder cannot be made or is not the user's own.
  static std::filesystem::path DefaultFile();

  struct Key {
    std::int64_t size = -1;
    std::int64_t mtime_ns = 0;
    std::array<unsigned char, 32> digest{};
    bool operator==(const Key&) const = default;
  };

 private:
  struct Entry {
    Key key;
    FileSymbolsPtr symbols;
    bool used = false;  // looked up or made by this process
  };

  static Key KeyOf(const SymbolSource& source);
  // Keeps an answer for Unchanged when its text came from the file.
  void Remember(const SymbolSource& source, const FileSymbolsPtr& symbols);
  // Reads the disk file once the parser's version is known.
  void Load();
  // The component of single requests, made on first need.
  HRESULT Component(com::ComPtr<automation::IScriptSymbolInfo>* out);
  FileSymbolsPtr Lookup(const std::u16string& path, const Key& key);
  void Store(const std::u16string& path, const Key& key, FileSymbolsPtr symbols);

  std::filesystem::path file_;
  bool loaded_ = false;
  bool dirty_ = false;
  std::string version_;  // the parser's; empty when it does not say
  std::map<std::u16string, Entry> entries_;
  std::map<std::u16string, std::pair<FileStamp, FileSymbolsPtr>> recent_;
  com::ComPtr<automation::IScriptSymbolInfo> component_;
  std::size_t parsed_ = 0;
};

// The answer of one component for one text: its Symbols call when it has one,
// else the object calls. A failure of the call itself is returned.
HRESULT ParseWith(automation::IScriptSymbolInfo* component, const SymbolSource& source, FileSymbols* out);

}  // namespace kx::project
