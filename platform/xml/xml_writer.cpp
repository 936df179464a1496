/*
 * Builds an XML tree in memory from a sequence of calls and writes it to disk in one step on
 * Close. Open comes first: it chooses the target and empties the tree, and the other calls return
 * E_UNEXPECTED while nothing is open. current_ is the element being filled, or the document itself
 * at top level; StartElement moves it down and EndElement back up, so the two must balance before
 * Close will write.
 */
#include "platform/xml/xml_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <pugixml.hpp>

#include <filesystem>
#include <sstream>
#include <string>

#include "platform/com/bstr.h"
#include "platform/win/codepage.h"
#include "platform/com/errorinfo.h"
#include "platform/xml/atomic_file.h"

namespace kx::xml {

namespace {

std::string Utf8(LPCOLESTR s) { return win::Utf16ToUtf8(com::OleStrView(s)); }

class CXmlWriter : public com::Object<IKxXmlWriter> {
 public:
  HRESULT Open(LPCOLESTR name) override {
    if (!name || !*name) return E_INVALIDARG;
    std::filesystem::path target = Utf8(name);
    std::filesystem::path dir = target.parent_path();
    // A bare name such as "out.xml" has an empty parent path, which access() would reject; "."
    // stands for the current folder.
    if (dir.empty()) dir = ".";
    // The folder must take a new file now, so that a save that cannot happen fails
    // before anything is written.
    if (access(dir.c_str(), W_OK | X_OK) != 0 || std::filesystem::is_directory(target)) {
      com::SetErrorTextUtf8("XmlWriter", "cannot write " + target.string());
      return E_ACCESSDENIED;
    }
    // State changes only after the checks, so a refused Open leaves a document in progress
    // untouched. A successful one discards it unsaved.
    target_ = target;
    doc_.reset();
    // The reset invalidates handles into the old tree, so current_ must be set again.
    current_ = doc_;
    open_ = true;
    return S_OK;
  }
  // Nothing to add here: pugixml writes the XML declaration itself when the tree is saved.
  HRESULT StartDocument() override { return open_ ? S_OK : E_UNEXPECTED; }
  HRESULT EndDocument() override { return open_ ? S_OK : E_UNEXPECTED; }
  HRESULT Comment(LPCOLESTR text) override {
    if (!open_) return E_UNEXPECTED;
    current_.append_child(pugi::node_comment).set_value(Utf8(text).c_str());
    return S_OK;
  }
  HRESULT Attribute(LPCOLESTR name, LPCOLESTR value) override {
    // At top level there is no element to carry an attribute.
    if (!open_ || current_ == doc_) return E_UNEXPECTED;
    if (!name || !*name) return E_INVALIDARG;
    current_.append_attribute(Utf8(name).c_str()).set_value(Utf8(value).c_str());
    return S_OK;
  }
  HRESULT LastAttribute(LPCOLESTR name, LPCOLESTR value) override { return Attribute(name, value); }
  HRESULT StartElement(LPCOLESTR name) override {
    if (!open_) return E_UNEXPECTED;
    if (!name || !*name) return E_INVALIDARG;
    current_ = current_.append_child(Utf8(name).c_str());
    return S_OK;
  }
  HRESULT EndElement() override {
    if (!open_ || current_ == doc_) return E_UNEXPECTED;
    current_ = current_.parent();
    return S_OK;
  }
  HRESULT Close() override {
    if (!open_) return E_UNEXPECTED;
    // Cleared before anything can fail, so after any outcome a new Open is needed.
    open_ = false;
    if (current_ != doc_) return E_UNEXPECTED;  // an element was left open: keep the old file
    std::ostringstream out;
    doc_.save(out, "  ", pugi::format_default, pugi::encoding_utf8);
    std::string error = ReplaceFileAtomically(target_, out.str());
    if (!error.empty()) {
      com::SetErrorTextUtf8("XmlWriter", error);
      return E_FAIL;
    }
    return S_OK;
  }

 private:
  std::filesystem::path target_;
  pugi::xml_document doc_;
  pugi::xml_node current_;
  bool open_ = false;
};

}  // namespace

HRESULT CreateXmlWriter(REFIID riid, void** ppv) { return com::MakeAndQuery<CXmlWriter>(riid, ppv); }

}  // namespace kx::xml
