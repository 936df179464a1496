/*
 * Builds an environment and an editor, publishes the editor's services to packages, and looks up
 * the language service registered for ".py". The constructor swaps in a UI sink that collects
 * message box text for TakeMessages to drain, and the destructor puts the old sink back. Language
 * searches on its first call and caches the outcome, so the package pointer is filled only by that
 * call.
 */
#include "host/lsp/editor_host.h"

#include <mutex>

#include "host/shell/window_frame.h"
#include "platform/vsip/code_window.h"
#include "platform/vsip/text_manager.h"
#include "platform/vsip/user_context.h"
#include "platform/win/registry.h"
#include "platform/win/ui.h"

namespace kx::lsp {

// Message boxes become messages for the client instead of lines on stderr.
struct EditorHost::Capture final : win::UiSink {
  // Guards messages, which ShowMessageBox appends to and TakeMessages empties.
  std::mutex mu;
  std::vector<std::string> messages;
  int ShowMessageBox(const win::MessageBoxRequest& request) override {
    std::lock_guard lock(mu);
    messages.push_back(request.text);
    return win::IDOK;
  }
  // Ends the dialog as cancelled as soon as it opens, since no user is there to answer it.
  void DialogOpened(const win::Dialog& dialog) override { dialog.End(win::IDCANCEL); }
};

EditorHost::EditorHost(std::function<HRESULT()> registerLanguage)
    : env_(std::make_unique<kx::host::Environment>()), registerLanguage_(std::move(registerLanguage)),
      capture_(std::make_shared<Capture>()) {
  previousSink_ = win::SetUiSink(capture_);
  editor_ = kx::com::Make<kx::host::Editor>();
  // A document opened by a package gets a frame with nothing to draw: the
  // client shows the file itself.
  open_ = kx::com::Make<kx::host::OpenDocumentService>([](const std::u16string& path, IVsWindowFrame** frame) {
    // Detach hands the frame's reference to the caller, who has to release it.
    auto f = kx::com::Make<kx::host::WindowFrame>(GUID{}, path, nullptr, nullptr, nullptr);
    *frame = f.Detach();
    return S_OK;
  });
  editor_->Offer(SID_SVsUIShellOpenDocument, static_cast<IVsUIShellOpenDocument*>(open_.Get()));
  kx::com::ComPtr<IProfferService> proffer;
  if (SUCCEEDED(kx::vsip::QueryService(env_->site(), SID_SProfferService, proffer.Put())) && proffer) {
    for (const GUID& sid : {SID_SVsTextManager, SID_SUndoContext, SID_SVsMonitorUserContext, SID_SVsUIShellOpenDocument}) {
      DWORD cookie = 0;
      // A refused service is skipped and the rest are still offered; only accepted ones leave a
      // cookie.
      if (SUCCEEDED(proffer->ProfferService(sid, editor_.Get(), &cookie))) cookies_.push_back(cookie);
    }
  }
}

EditorHost::~EditorHost() {
  // The language and package references go before the environment closes. The sink is restored
  // last, so boxes shown during closing are still captured.
  language_.Reset();
  package_.Reset();
  env_->Close();
  env_.reset();
  win::SetUiSink(std::move(previousSink_));
}

void EditorHost::Offer(const GUID& sid, IUnknown* service) {
  // The editor is given the service first, because the environment gets the editor, not the
  // service itself, as the provider for sid.
  editor_->Offer(sid, service);
  kx::com::ComPtr<IProfferService> proffer;
  DWORD cookie = 0;
  if (SUCCEEDED(kx::vsip::QueryService(env_->site(), SID_SProfferService, proffer.Put())) && proffer &&
      SUCCEEDED(proffer->ProfferService(sid, editor_.Get(), &cookie)))
    cookies_.push_back(cookie);
}

std::vector<std::string> EditorHost::TakeMessages() {
  std::lock_guard lock(capture_->mu);
  return std::exchange(capture_->messages, {});
}

HRESULT EditorHost::FindLanguage(GUID* guid) {
  try {
    auto text = win::registry::GetString(win::Hive::LocalMachine,
                                         env_->registry_root() + "\\Languages\\File Extensions\\.py");
    // Language tries registration only on this code; a malformed GUID gives E_FAIL and a registry
    // exception REGDB_E_READREGDB.
    if (!text) return REGDB_E_CLASSNOTREG;
    auto g = kx::com::ParseGuid(*text);
    if (!g) return E_FAIL;
    *guid = *g;
    return S_OK;
  } catch (const std::exception&) {
    return REGDB_E_READREGDB;
  }
}

HRESULT EditorHost::Language(IVsLanguageInfo** language) {
  if (!language) return E_POINTER;
  *language = nullptr;
  // A failure is cached like a success: later calls return the same error without another lookup
  // or registration.
  if (languageResult_ == S_FALSE) {
    HRESULT hr = FindLanguage(&languageGuid_);
    if (hr == REGDB_E_CLASSNOTREG && registerLanguage_ && SUCCEEDED(registerLanguage_()))
      hr = FindLanguage(&languageGuid_);
    // The environment loads the language's package for its service.
    if (SUCCEEDED(hr)) hr = env_->QueryService(languageGuid_, language_.Put());
    if (SUCCEEDED(hr) && !language_) hr = E_NOINTERFACE;
    // The result is ignored, so package() can be null even when Language succeeds.
    if (SUCCEEDED(hr)) env_->FindPackage(languageGuid_, package_.Put());
    languageResult_ = hr;
  }
  if (FAILED(languageResult_)) return languageResult_;
  *language = language_.Get();
  (*language)->AddRef();
  return S_OK;
}

}  // namespace kx::lsp
