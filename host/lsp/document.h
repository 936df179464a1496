#pragma once
// One open text document: its text in an editor buffer and the StyleEngine that
// follows it, told of every edit as the editor tells it.
#include <string>
#include <string_view>

#include "host/lsp/positions.h"
#include "host/editor/text_buffer.h"
#include "platform/com/comptr.h"
#include "styleengine/istyleengine.h"

namespace kx::lsp {

class Document {
 public:
  Document(std::string languageId, long version, std::u16string_view text);

  // Attaches the engine to the buffer; on failure the document has no engine.
  HRESULT Attach(kx::com::ComPtr<IStyleEngine> engine);

  // Replaces the range (clamped as Resolve says) and re-styles from the change.
  HRESULT Edit(Range range, std::u16string_view text);
  // Replaces the whole text.
  HRESULT Replace(std::u16string_view text) { return Edit(WholeText(buffer_.Get()), text); }

  kx::host::TextBuffer* buffer() const { return buffer_.Get(); }
  // Null when the styling component could not be had.
  IStyleEngine* engine() const { return engine_.Get(); }
  LONG LineCount() const;
  const std::u16string& LineText(LONG line) const { return buffer_->LineText(static_cast<std::size_t>(line)); }

  const std::string& languageId() const { return languageId_; }
  long version() const { return version_; }
  void set_version(long v) { version_ = v; }

 private:
  kx::com::ComPtr<kx::host::TextBuffer> buffer_;
  kx::com::ComPtr<IStyleEngine> engine_;
  std::string languageId_;
  long version_;
};

}  // namespace kx::lsp
