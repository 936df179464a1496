#pragma once
// EditorHost: the environment and editor the language server drives: the
// editor's services offered to packages, the Python language service found
// by its registration for ".py", and the messages packages show.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/editor/editor.h"
#include "host/editor/open_document.h"
#include "host/shell/environment.h"
#include "platform/com/comptr.h"
#include "platform/vsip/language_info.h"
#include "platform/vsip/package.h"
#include "platform/win/ui.h"

namespace kx::lsp {

class EditorHost {
 public:
  // `registerLanguage` is called once when ".py" has no language registered
  // (it may register this installation's); null: no second try.
  explicit EditorHost(std::function<HRESULT()> registerLanguage = {});
  ~EditorHost();
  EditorHost(const EditorHost&) = delete;
  EditorHost& operator=(const EditorHost&) = delete;

  kx::host::Environment& environment() { return *env_; }
  kx::host::Editor* editor() const { return editor_.Get(); }
  kx::host::OpenDocumentService* documents() const { return open_.Get(); }
  const GUID& languageGuid() const { return languageGuid_; }

  // The language service of ".py", loaded on first use.
  HRESULT Language(IVsLanguageInfo** language);
  // The language's package, once Language has found it.
  IVsPackage* package() const { return package_.Get(); }

  // Offers a service of the host's own to the packages.
  void Offer(const GUID& sid, IUnknown* service);

  // Message boxes shown since the last call (a package's error reports).
  std::vector<std::string> TakeMessages();

 private:
  HRESULT FindLanguage(GUID* guid);

  std::unique_ptr<kx::host::Environment> env_;
  kx::com::ComPtr<kx::host::Editor> editor_;
  kx::com::ComPtr<kx::host::OpenDocumentService> open_;
  std::vector<DWORD> cookies_;
  std::function<HRESULT()> registerLanguage_;
  kx::com::ComPtr<IVsLanguageInfo> language_;
  kx::com::ComPtr<IVsPackage> package_;
  GUID languageGuid_{};
  HRESULT languageResult_ = S_FALSE;  // S_FALSE: not looked for yet
  struct Capture;
  std::shared_ptr<Capture> capture_;
  std::shared_ptr<win::UiSink> previousSink_;
};

}  // namespace kx::lsp
