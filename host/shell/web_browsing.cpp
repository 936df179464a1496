// There is no browser: the address is printed, or handed to the front end.
#include <cstdio>

#include "host/shell/web_browsing.h"

#include "host/shell/environment.h"
#include "host/shell/service_registry.h"
#include "platform/win/codepage.h"

namespace kx::host {
namespace {

const ServiceRegistration registration{SID_SVsWebBrowsingService, [](Environment& env) -> kx::com::ComPtr<IUnknown> {
  return kx::com::Make<WebBrowsing>(env);
}};

}  // namespace

HRESULT WebBrowsing::Navigate(LPCOLESTR lpszURL, DWORD, IVsWindowFrame** ppFrame) {
  // No frame is made for the page, so this stays null on success too.
  if (ppFrame) *ppFrame = nullptr;
  if (!lpszURL) return E_INVALIDARG;
  std::u16string url(lpszURL);
  Listener listener;
  {
    std::lock_guard lock(mu_);
    // Recorded before delivery, so a listener that calls visited already finds this address.
    visited_.push_back(url);
    // The copy is called after the lock is released, so a listener may call Navigate or
    // SetListener without deadlock.
    listener = listener_;
  }
  if (listener) listener(url);
  else std::fprintf(stdout, "Open in a web browser: %s\n", win::Utf16ToUtf8(url).c_str());
  return S_OK;
}

std::vector<std::u16string> WebBrowsing::visited() const {
  std::lock_guard lock(mu_);
  return visited_;
}

// Setting an empty listener brings back printing.
void WebBrowsing::SetListener(Listener listener) {
  std::lock_guard lock(mu_);
  listener_ = std::move(listener);
}

}  // namespace kx::host
