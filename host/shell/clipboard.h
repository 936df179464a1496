#pragma once
// The system clipboard, kept in $KESTRIX_HOME/clipboard so that what one kestrix
// command copies another can paste, as with the desktop's clipboard. The file holds
// each format's bytes and the clipboard helper's note of where the data came from
// and whether it was cut; it is replaced whole (temporary file and rename).
#include <map>
#include <optional>
#include <string>

#include "platform/com/object.h"
#include "platform/vsip/clipboard.h"

namespace kx::host {

struct ClipboardContent {
  std::map<CLIPFORMAT, std::string> formats;
  bool cut = false;         // the helper's note: the data was cut
  std::string source;       // the project file it came from (empty: unknown)
};

// Reading and writing the clipboard file; a damaged or missing file reads as empty.
ClipboardContent ReadClipboardFile();
// False with *error set when the file cannot be written (nothing changes then).
bool WriteClipboardFile(const ClipboardContent& content, std::string* error);

class Clipboard final : public kx::com::Object<IKxClipboard> {
 public:
  static constexpr GUID kSid = SID_SKxClipboard;
  using Interface = IKxClipboard;

  HRESULT SetClipboard(IDataObject* data) override;
  HRESULT GetClipboard(IDataObject** data) override;
};

}  // namespace kx::host
