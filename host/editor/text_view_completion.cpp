// The view's side of statement completion: which completion set is up.
#include "host/editor/text_view.h"

namespace kx::host {

HRESULT TextView::UpdateCompletionStatus(IVsCompletionSet* pCompSet, DWORD dwFlags) {
  if (closed_) return E_UNEXPECTED;
  if (!pCompSet && completion_) completion_->Dismiss();
  completion_ = pCompSet;
  completionFlags_ = dwFlags;
  ++completionUpdates_;
  return S_OK;
}

}  // namespace kx::host
