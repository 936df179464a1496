/*
 * Holds the status text, the frozen flag and the set of running animations under one mutex. Clear
 * and Progress both go through SetText, so freezing applies to them as well. After a change of
 * text or animation the listener is called on the changing thread, with the mutex released.
 */
#include "host/shell/status_bar.h"

#include "host/shell/service_registry.h"
#include "platform/com/bstr.h"
#include "platform/com/variant.h"

namespace kx::host {
namespace {

const ServiceRegistration registration{SID_SVsStatusbar, [](Environment&) -> kx::com::ComPtr<IUnknown> {
  return kx::com::Make<StatusBar>();
}};

}  // namespace

// The listener is copied under the lock but called outside it: text() and animating() take the
// same non-recursive mutex, so a listener using them would otherwise deadlock.
void StatusBar::Changed() {
  Listener listener;
  {
    std::lock_guard lock(mu_);
    listener = listener_;
  }
  if (listener) listener(*this);
}

HRESULT StatusBar::Clear() { return SetText(u""); }

HRESULT StatusBar::SetText(LPCOLESTR pszText) {
  {
    std::lock_guard lock(mu_);
    // A frozen bar keeps its text and does not notify; animations still switch.
    if (frozen_) return S_FALSE;
    text_ = pszText ? pszText : u"";
  }
  Changed();
  return S_OK;
}

HRESULT StatusBar::GetText(BSTR* pbstrText) {
  if (!pbstrText) return E_POINTER;
  std::lock_guard lock(mu_);
  *pbstrText = kx::com::AllocBstr(text_);
  return S_OK;
}

HRESULT StatusBar::Animation(BOOL fOnOff, VARIANT* pvIcon) {
  int icon = SBAI_General;
  if (pvIcon) {
    kx::com::Variant v;
    if (FAILED(kx::com::ConvertVariant(*pvIcon, VT_I4, &v))) return E_INVALIDARG;
    icon = v.lVal;
  }
  {
    std::lock_guard lock(mu_);
    // A set does not count starts, so starting one icon twice takes a single stop to end it.
    if (fOnOff) animations_.insert(icon);
    else animations_.erase(icon);
  }
  Changed();
  return S_OK;
}

HRESULT StatusBar::Progress(DWORD* pdwCookie, BOOL fInProgress, LPCOLESTR pwszLabel, ULONG, ULONG) {
  // A zero cookie becomes 1 for every caller, so concurrent operations share the one text.
  if (pdwCookie && !*pdwCookie) *pdwCookie = 1;
  // Finishing, or passing no label, blanks the text.
  return SetText(fInProgress && pwszLabel ? pwszLabel : u"");
}

HRESULT StatusBar::IsFrozen(BOOL* pfFrozen) {
  if (!pfFrozen) return E_POINTER;
  std::lock_guard lock(mu_);
  *pfFrozen = frozen_;
  return S_OK;
}

HRESULT StatusBar::FreezeOutput(BOOL fFreeze) {
  std::lock_guard lock(mu_);
  frozen_ = fFreeze != FALSE;
  return S_OK;
}

std::u16string StatusBar::text() const {
  std::lock_guard lock(mu_);
  return text_;
}

bool StatusBar::animating() const {
  std::lock_guard lock(mu_);
  return !animations_.empty();
}

void StatusBar::SetListener(Listener listener) {
  std::lock_guard lock(mu_);
  listener_ = std::move(listener);
}

}  // namespace kx::host
