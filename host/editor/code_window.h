#pragma once
// CodeWindow: a buffer shown in a primary view (and a second one when split),
// with the language's code window manager attached to it.
#include "host/editor/text_view.h"
#include "platform/com/comptr.h"
#include "platform/com/object.h"
#include "platform/vsip/code_window.h"
#include "platform/vsip/language_info.h"

namespace kx::host {

class CodeWindow final : public kx::com::Object<IVsCodeWindow> {
 public:
  CodeWindow(TextBuffer* buffer, IVsTextManager* prefs, const GUID& language);

  // Asks the language for its code window manager and lets it adorn the
  // window (its command filters go on the views). Without a manager the
  // window is plain text.
  HRESULT Attach(IVsLanguageInfo* language);
  // A second view; the manager hears of it through OnNewView.
  HRESULT Split(TextView** view);
  // Removes the adornments and closes the views.
  void Close();

  TextView* view() const { return primary_.Get(); }
  TextBuffer* buffer() const { return buffer_.Get(); }
  IVsCodeWindowManager* manager() const { return manager_.Get(); }

  HRESULT GetBuffer(IVsTextLines** ppBuffer) override;
  HRESULT GetPrimaryView(IVsTextView** ppView) override;
  HRESULT GetSecondaryView(IVsTextView** ppView) override;

 private:
  kx::com::ComPtr<TextBuffer> buffer_;
  kx::com::ComPtr<IVsTextManager> prefs_;
  GUID language_;
  kx::com::ComPtr<TextView> primary_;
  kx::com::ComPtr<TextView> secondary_;
  kx::com::ComPtr<IVsCodeWindowManager> manager_;
  bool closed_ = false;
};

}  // namespace kx::host
