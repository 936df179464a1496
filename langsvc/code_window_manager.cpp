/*
 * Keeps one attached filter for each text view of a code window. AddAdornments sends the primary
 * view and, if there is one, the secondary view through OnNewView, which later views can use too.
 * RemoveAdornments undoes this and drops the window, after which the other calls fail with
 * E_UNEXPECTED.
 */
#include "langsvc/code_window_manager.h"

namespace kx::langsvc {

CodeWindowManager::CodeWindowManager(IVsCodeWindow* window, IStyleEngine* engine, BufferSource* source,
                                     IServiceProvider* site)
    : window_(window), engine_(engine), source_(source), site_(site) {}

ViewFilter* CodeWindowManager::FilterOf(IVsTextView* view) const {
  for (const auto& e : filters_)
    if (e.view.Get() == view) return e.filter.Get();
  return nullptr;
}

HRESULT CodeWindowManager::AddAdornments() {
  if (!window_) return E_UNEXPECTED;
  kx::com::ComPtr<IVsTextView> view;
  HRESULT hr = window_->GetPrimaryView(view.Put());
  // Success without a view still counts as failure.
  if (FAILED(hr) || !view) return FAILED(hr) ? hr : E_FAIL;
  hr = OnNewView(view.Get());
  if (FAILED(hr)) return hr;
  view.Reset();
  if (window_->GetSecondaryView(view.Put()) == S_OK && view) return OnNewView(view.Get());
  return S_OK;
}

HRESULT CodeWindowManager::RemoveAdornments() {
  // Newest first: each filter holds the one behind it.
  while (!filters_.empty()) {
    filters_.back().filter->Detach();
    filters_.pop_back();
  }
  window_.Reset();
  engine_.Reset();
  source_.Reset();
  site_.Reset();
  return S_OK;
}

HRESULT CodeWindowManager::OnNewView(IVsTextView* pView) {
  if (!pView) return E_INVALIDARG;
  if (!window_) return E_UNEXPECTED;
  // Announcing a view twice is harmless: the second call finds its filter and adds none.
  if (FilterOf(pView)) return S_OK;
  auto filter = kx::com::Make<ViewFilter>(pView, engine_.Get(), site_.Get());
  HRESULT hr = filter->Attach();
  if (FAILED(hr)) return hr;
  // Stored only after Attach succeeded, so RemoveAdornments detaches only attached filters.
  filters_.push_back({kx::com::ComPtr<IVsTextView>(pView), filter});
  return S_OK;
}

}  // namespace kx::langsvc
