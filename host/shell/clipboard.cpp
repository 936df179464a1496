/*
 * Keeps the clipboard in a text file under the Kestrix home folder, so its content outlasts the
 * process that set it. SetClipboard gathers a data object's formats and has the file replaced as a
 * whole; GetClipboard reads the file anew on each call and fills a fresh data object from it. The
 * file is the only state they share. It holds a header, a line with number and hex bytes for each
 * format, and optional cut and source lines, which GetClipboard does not pass on.
 */
#include "host/shell/clipboard.h"

#include <fstream>
#include <sstream>

#include "host/shell/service_registry.h"
#include "platform/win/registry.h"
#include "platform/xml/atomic_file.h"

namespace kx::host {

namespace {

// The factory can make a new object whenever it is called, since a Clipboard's content is in the
// file and not in the object.
const ServiceRegistration registration{SID_SKxClipboard, [](Environment&) -> kx::com::ComPtr<IUnknown> {
  return kx::com::Make<Clipboard>();
}};

// The reader compares the whole line, so after a change here files written before read as empty.
constexpr char kHeader[] = "kestrix-clipboard 1";

std::filesystem::path ClipboardFile() { return win::KestrixHome() / "clipboard"; }

std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  // Unsigned, because a negative char would index outside the digits. Byte 0xA7 gives 10 and 7,
  // hence "a7".
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Accepts just what Hex writes: digit pairs in lower case. On failure the output may hold the
// bytes decoded so far.
bool Unhex(const std::string& hex, std::string* out) {
  if (hex.size() % 2) return false;
  auto val = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  out->clear();
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    int hi = val(hex[i]), lo = val(hex[i + 1]);
    if (hi < 0 || lo < 0) return false;
    *out += static_cast<char>(hi * 16 + lo);
  }
  return true;
}

}  // namespace

ClipboardContent ReadClipboardFile() {
  ClipboardContent content;
  std::ifstream in(ClipboardFile());
  std::string line;
  // No file, or one with another header, counts as an empty clipboard.
  if (!in || !std::getline(in, line) || line != kHeader) return {};
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string key;
    fields >> key;
    if (key == "format") {
      unsigned number = 0;
      std::string hex, bytes;
      // CLIPFORMAT has 16 bits, so a larger number would be cut to some other format. A bad line
      // discards the whole content, while unknown keys are skipped.
      if (!(fields >> number) || number > 0xFFFF) return {};
      // A format without bytes has nothing after its number; the text then stays empty and decodes
      // to an empty block.
      fields >> hex;
      if (!Unhex(hex, &bytes)) return {};
      content.formats[static_cast<CLIPFORMAT>(number)] = bytes;
    } else if (key == "cut") {
      content.cut = true;
    } else if (key == "source") {
      std::string hex;
      fields >> hex;
      if (!Unhex(hex, &content.source)) return {};
    }
  }
  return content;
}

bool WriteClipboardFile(const ClipboardContent& content, std::string* error) {
  std::string text = std::string(kHeader) + "\n";
  for (const auto& [cf, bytes] : content.formats) text += "format " + std::to_string(cf) + " " + Hex(bytes) + "\n";
  if (content.cut) text += "cut\n";
  if (!content.source.empty()) text += "source " + Hex(content.source) + "\n";
  std::error_code ec;
  // The error is not looked at here, as a missing folder makes the replacement below fail with a
  // reason.
  std::filesystem::create_directories(ClipboardFile().parent_path(), ec);
  std::string why = kx::xml::ReplaceFileAtomically(ClipboardFile(), text);
  if (!why.empty() && error) *error = why;
  return why.empty();
}

HRESULT Clipboard::SetClipboard(IDataObject* data) {
  // Null data leaves this empty, and writing it clears the clipboard.
  ClipboardContent content;
  if (data) {
    // Ask for every format the data object may hold: the standard file list and
    // the registered range.
    auto* ours = dynamic_cast<kx::com::DataObject*>(data);
    // The host's own data object hands over all its blocks directly; any other is asked for the
    // three formats below.
    if (ours) {
      content.formats = ours->Blocks();
    } else {
      std::string bytes;
      if (kx::com::ReadFormat(data, CF_HDROP, &bytes)) content.formats[CF_HDROP] = bytes;
      for (const char16_t* name : {kCF_VSREFPROJECTITEMS, kCF_VSSTGPROJECTITEMS}) {
        auto cf = static_cast<CLIPFORMAT>(RegisterClipboardFormat(name));
        if (kx::com::ReadFormat(data, cf, &bytes)) content.formats[cf] = bytes;
      }
    }
  }
  return WriteClipboardFile(content, nullptr) ? S_OK : CLIPBRD_E_CANT_OPEN;
}

HRESULT Clipboard::GetClipboard(IDataObject** data) {
  if (!data) return E_POINTER;
  // An empty clipboard still gives an object, just without formats, and the caller takes over its
  // reference.
  auto object = kx::com::Make<kx::com::DataObject>();
  for (auto& [cf, bytes] : ReadClipboardFile().formats) object->Put(cf, bytes);
  *data = object.Detach();
  return S_OK;
}

}  // namespace kx::host
