/*
 * Keeps a buffer's views and the language's window manager together. Attach brings in the manager,
 * Split tells it of the second view, and Close takes the manager down before the views; after
 * Close, Attach and Split are refused. Views and buffers handed out through the COM getters carry
 * a reference the caller must release.
 */
#include "host/editor/code_window.h"

namespace kx::host {

CodeWindow::CodeWindow(TextBuffer* buffer, IVsTextManager* prefs, const GUID& language)
    : buffer_(buffer), prefs_(prefs), language_(language),
      primary_(kx::com::Make<TextView>(buffer, prefs, language)) {}

HRESULT CodeWindow::Attach(IVsLanguageInfo* language) {
  if (closed_) return E_UNEXPECTED;
  if (!language) return E_INVALIDARG;
  manager_.Reset();
  HRESULT hr = language->GetCodeWindowManager(this, manager_.Put());
  // Success without a manager also counts as a failure, as AddAdornments would otherwise be called
  // on null.
  if (FAILED(hr) || !manager_) {
    manager_.Reset();
    return FAILED(hr) ? hr : E_FAIL;
  }
  return manager_->AddAdornments();
}

HRESULT CodeWindow::Split(TextView** view) {
  if (!view) return E_POINTER;
  *view = nullptr;
  if (closed_) return E_UNEXPECTED;
  // Splitting again returns the same view and does not notify the manager twice.
  if (!secondary_) {
    secondary_ = kx::com::Make<TextView>(buffer_.Get(), prefs_.Get(), language_);
    if (manager_) manager_->OnNewView(secondary_.Get());
  }
  *view = secondary_.Get();
  (*view)->AddRef();
  return S_OK;
}

void CodeWindow::Close() {
  if (closed_) return;
  closed_ = true;
  // The adornments go while their views are still open.
  if (manager_) manager_->RemoveAdornments();
  manager_.Reset();
  if (secondary_) secondary_->CloseView();
  primary_->CloseView();
}

HRESULT CodeWindow::GetBuffer(IVsTextLines** ppBuffer) {
  if (!ppBuffer) return E_POINTER;
  *ppBuffer = buffer_.Get();
  buffer_->AddRef();
  return S_OK;
}

HRESULT CodeWindow::GetPrimaryView(IVsTextView** ppView) {
  if (!ppView) return E_POINTER;
  *ppView = primary_.Get();
  primary_->AddRef();
  return S_OK;
}

HRESULT CodeWindow::GetSecondaryView(IVsTextView** ppView) {
  if (!ppView) return E_POINTER;
  *ppView = secondary_.Get();
  if (!secondary_) return S_FALSE;
  secondary_->AddRef();
  return S_OK;
}

}  // namespace kx::host
