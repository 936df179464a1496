/*
 * Serves sectioned files through COM objects. A read parses the whole file into a shared tree,
 * which reader objects then walk one entry at a time; a write builds the same kind of tree in
 * memory and puts it on disk when the writer is closed. A caller reads until S_FALSE, going down
 * through the nested readers it is given. It writes by matching each BeginSection with an
 * EndSection and then calling Close.
 */
#include "host/shell/structured_file_service.h"

#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "common/text.h"
#include "host/shell/sectioned_file.h"
#include "host/shell/service_registry.h"
#include "platform/com/activation.h"
#include "platform/com/bstr.h"
#include "platform/com/errorinfo.h"
#include "platform/com/object.h"
#include "platform/xml/atomic_file.h"

namespace kx::host {

namespace {

// The copy comes from the COM task allocator, so whoever receives it frees it with CoTaskMemFree.
// Null means the allocation failed.
LPOLESTR TaskString(std::u16string_view s) {
  auto* p = static_cast<LPOLESTR>(CoTaskMemAlloc((s.size() + 1) * sizeof(OLECHAR)));
  if (!p) return nullptr;
  std::copy(s.begin(), s.end(), p);
  p[s.size()] = 0;
  return p;
}

// A forward-only cursor over one section's entries. A nested section gets a reader with a position
// of its own.
class CSectionReader : public com::Object<IVsSectionReader> {
 public:
  // `file` keeps the whole tree alive while any reader of it lives.
  CSectionReader(std::shared_ptr<SectionedFile> file, const std::vector<SectionEntry>* entries)
      : file_(std::move(file)), entries_(entries) {}
  HRESULT ReadNext(SectionEntryKind* kind, BSTR* name, BSTR* value, LONG* number,
                   IVsSectionReader** section) override {
    // Only kind and name are required. The optional outputs are reset first, so those that do not
    // fit the entry's kind come back null or zero.
    if (!kind || !name) return E_POINTER;
    *name = nullptr;
    if (value) *value = nullptr;
    if (number) *number = 0;
    if (section) *section = nullptr;
    // The end is S_FALSE, which is a success code: callers must compare with S_OK, as SUCCEEDED
    // would loop forever.
    if (next_ >= entries_->size()) return S_FALSE;
    // The position moves on whatever the caller asked for, so an entry read without a value
    // pointer cannot be read again.
    const SectionEntry& e = (*entries_)[next_++];
    *name = com::AllocBstrFromUtf8(e.name);
    switch (e.kind) {
      case SectionEntry::Text:
        *kind = SECTION_ENTRY_TEXT;
        if (value) *value = com::AllocBstrFromUtf8(e.text);
        break;
      case SectionEntry::Number:
        *kind = SECTION_ENTRY_NUMBER;
        if (number) *number = e.number;
        break;
      case SectionEntry::Section:
        *kind = SECTION_ENTRY_SECTION;
        // The nested reader points into this entry's own list and shares ownership of the tree, so
        // it may outlive its parent. The parent already stands on the next sibling, so a section
        // can be skipped by ignoring its reader.
        if (section) *section = com::Make<CSectionReader>(file_, &e.entries).Detach();
        break;
    }
    return S_OK;
  }

 private:
  std::shared_ptr<SectionedFile> file_;
  const std::vector<SectionEntry>* entries_;
  std::size_t next_ = 0;
};

// Collects entries in memory; a writer released without Close leaves the disk untouched.
class CSectionWriter : public com::Object<IVsSectionWriter> {
 public:
  CSectionWriter(std::string path, DWORD format) : path_(std::move(path)) {
    file_.formatIndex = format;
    // The root list stays at the bottom of the stack, so back() is valid in every method and the
    // size is the nesting depth plus one.
    open_.push_back(&file_.entries);
  }
  HRESULT WriteText(LPCOLESTR name, LPCOLESTR value) override {
    if (Closed()) return E_UNEXPECTED;
    SectionEntry e;
    e.kind = SectionEntry::Text;
    e.name = WideToAnsi(com::OleStrView(name));
    e.text = WideToAnsi(com::OleStrView(value));
    open_.back()->push_back(std::move(e));
    return S_OK;
  }
  HRESULT WriteNumber(LPCOLESTR name, LONG value) override {
    if (Closed()) return E_UNEXPECTED;
    SectionEntry e;
    e.kind = SectionEntry::Number;
    e.name = WideToAnsi(com::OleStrView(name));
    e.number = value;
    open_.back()->push_back(std::move(e));
    return S_OK;
  }
  HRESULT BeginSection(LPCOLESTR name) override {
    if (Closed()) return E_UNEXPECTED;
    SectionEntry e;
    e.kind = SectionEntry::Section;
    e.name = WideToAnsi(com::OleStrView(name));
    open_.back()->push_back(std::move(e));
    // This pointer into a vector element stays valid because entries are added only to the
    // innermost open list. With section A open in the root and B in A, neither the root nor A can
    // grow until EndSection pops B.
    open_.push_back(&open_.back()->back().entries);
    return S_OK;
  }
  HRESULT EndSection() override {
    if (Closed() || open_.size() == 1) return E_UNEXPECTED;
    open_.pop_back();
    return S_OK;
  }
  HRESULT Close() override {
    if (Closed() || open_.size() != 1) return E_UNEXPECTED;
    // Set before the write, so a failed write also ends the writer and a second Close gives
    // E_UNEXPECTED.
    closed_ = true;
    std::string error = xml::ReplaceFileAtomically(path_, FormatSectionedFile(file_));
    if (!error.empty()) {
      com::SetErrorTextUtf8("StructuredFileIO", error);
      return E_FAIL;
    }
    return S_OK;
  }

 private:
  bool Closed() const { return closed_; }
  std::string path_;
  SectionedFile file_;
  std::vector<std::vector<SectionEntry>*> open_;
  bool closed_ = false;
};

class CStructuredFileService : public com::Object<IVsStructuredFileIO> {
 public:
  HRESULT BuildFormatList(LPCOLESTR display, LPCOLESTR ext, LPOLESTR* list) override {
    if (!list) return E_POINTER;
    *list = nullptr;
    std::u16string e(com::OleStrView(ext));
    // Display "Foo Files" with extension "foo" gives "Foo Files (*.foo)\n*.foo\n", a label and a
    // pattern each ended by a line break.
    std::u16string text = std::u16string(com::OleStrView(display)) + u" (*." + e + u")\n*." + e + u"\n";
    *list = TaskString(text);
    return *list ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT OpenForRead(LPCOLESTR filename, IVsSectionReader** reader, DWORD* format) override {
    if (!reader) return E_POINTER;
    *reader = nullptr;
    if (!filename) return E_INVALIDARG;
    std::string path = WideToAnsi(com::OleStrView(filename));
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      com::SetErrorTextUtf8("StructuredFileIO", "cannot open " + path);
      return STG_E_FILENOTFOUND_LOCAL;
    }
    std::stringstream bytes;
    bytes << in.rdbuf();
    std::string error;
    auto parsed = ParseSectionedFile(bytes.str(), &error);
    if (!parsed) {
      com::SetErrorTextUtf8("StructuredFileIO", path + ": " + error);
      return E_FAIL;
    }
    // The tree moves to its final place on the heap before the reader takes the address of its
    // entries.
    auto file = std::make_shared<SectionedFile>(std::move(*parsed));
    if (format) *format = file->formatIndex;
    *reader = com::Make<CSectionReader>(file, &file->entries).Detach();
    return S_OK;
  }
  HRESULT CreateForWrite(LPCOLESTR filename, DWORD format, IVsSectionWriter** writer) override {
    if (!writer) return E_POINTER;
    *writer = nullptr;
    // Nothing is opened here, so a path that cannot be written shows up only when the writer is
    // closed.
    if (!filename || !*filename) return E_INVALIDARG;
    *writer = com::Make<CSectionWriter>(WideToAnsi(com::OleStrView(filename)), format).Detach();
    return S_OK;
  }

 private:
  static constexpr HRESULT STG_E_FILENOTFOUND_LOCAL = kx_hr(0x80030002);
};

}  // namespace

com::ComPtr<IVsStructuredFileIO> MakeStructuredFileService() { return com::Make<CStructuredFileService>(); }

namespace {
const ServiceRegistration registration{SID_SVsStructuredFileIO, [](Environment&) -> com::ComPtr<IUnknown> {
                                         return com::ComPtr<IUnknown>(MakeStructuredFileService());
                                       }};
}  // namespace

}  // namespace kx::host
