#pragma once
// One open text document as the editor has it: a buffer, the language's
// colorizer of it, and a code window whose view runs the language's command
// filter. A StyleEngine of the document's own answers folding until the
// language service offers outlining.
#include <string>
#include <string_view>

#include "host/editor/code_window.h"
#include "host/editor/text_buffer.h"
#include "host/lsp/positions.h"
#include "platform/com/comptr.h"
#include "platform/vsip/colorizer.h"
#include "platform/vsip/language_info.h"
#include "styleengine/istyleengine.h"

namespace kx::lsp {

class EditorHost;

class Document {
 public:
  Document(std::string languageId, long version, std::u16string_view text);
  ~Document();
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  // Attaches the folding engine to the buffer; on failure the document has none.
  HRESULT Attach(kx::com::ComPtr<IStyleEngine> engine);
  // Gives the buffer to the language: its colorizer and a code window with
  // the language's filter on the view. On failure the document is plain text.
  HRESULT AttachLanguage(IVsLanguageInfo* language, IVsTextManager* prefs, const GUID& languageGuid);

  // Replaces the range (clamped as Resolve says); E_INVALIDARG for a range
  // whose end comes before its start.
  HRESULT Edit(Range range, std::u16string_view text);
  // Replaces the whole text.
  HRESULT Replace(std::u16string_view text) { return Edit(WholeText(buffer_.Get()), text); }

  kx::host::TextBuffer* buffer() const { return buffer_.Get(); }
  // Null when the styling component could not be had.
  IStyleEngine* engine() const { return engine_.Get(); }
  // Null when the language service could not be had.
  IVsColorizer* colorizer() const { return colorizer_.Get(); }
  kx::host::TextView* view() const { return window_ ? window_->view() : nullptr; }
  LONG LineCount() const;
  const std::u16string& LineText(LONG line) const { return buffer_->LineText(static_cast<std::size_t>(line)); }

  const std::string& languageId() const { return languageId_; }
  long version() const { return version_; }
  void set_version(long v) { version_ = v; }
  // Set when a change could not be applied: the text no longer matches the
  // client's until it sends the whole text again or reopens the document.
  bool outOfSync() const { return outOfSync_; }
  void set_outOfSync(bool v) { outOfSync_ = v; }

 private:
  kx::com::ComPtr<kx::host::TextBuffer> buffer_;
  kx::com::ComPtr<IStyleEngine> engine_;
  kx::com::ComPtr<IVsColorizer> colorizer_;
  kx::com::ComPtr<kx::host::CodeWindow> window_;
  std::string languageId_;
  long version_;
  bool outOfSync_ = false;
};

}  // namespace kx::lsp
