/*
 * Answers a front end's calls about the Run window by passing them to the RunWindow it points at,
 * under one mutex. Detach clears that pointer, after which calls with valid arguments return
 * E_UNEXPECTED. The calls that need the pane check Exists first, because GetRunPane would
 * otherwise create and show the window.
 */
#include "project/package/run_window_service.h"

namespace kx::project {

// Front ends post the public constant and the pane handles its own; if they differed, the message
// would not close the program's input.
static_assert(RunPane::kEndOfInput == KX_WM_RUN_END_OF_INPUT);

void RunWindowService::Detach() {
  std::lock_guard lock(mu_);
  window_ = nullptr;
}

HRESULT RunWindowService::GetEditWindow(HWND* phwnd) {
  if (!phwnd) return E_POINTER;
  *phwnd = nullptr;
  std::lock_guard lock(mu_);
  if (!window_) return E_UNEXPECTED;
  // Asking does not create the window.
  if (!window_->Exists()) return S_FALSE;
  kx::com::ComPtr<RunPane> pane;
  if (FAILED(window_->GetRunPane(pane.Put())) || !pane) return E_UNEXPECTED;
  *phwnd = pane->edit_window();
  return *phwnd ? S_OK : S_FALSE;
}

HRESULT RunWindowService::GetProgram(DWORD* pdwProcessId, BOOL* pfRunning, DWORD* pdwExitCode) {
  if (!pdwProcessId || !pfRunning || !pdwExitCode) return E_POINTER;
  *pdwProcessId = 0;
  *pfRunning = FALSE;
  *pdwExitCode = 0;
  std::lock_guard lock(mu_);
  if (!window_) return E_UNEXPECTED;
  // LastProgram rather than RunningProgram, which is emptied once the program ends and could then
  // give no exit code.
  const win::Process program = window_->LastProgram();
  if (!program) return S_FALSE;
  *pdwProcessId = static_cast<DWORD>(program.pid());
  *pfRunning = program.IsRunning() ? TRUE : FALSE;
  if (!*pfRunning) *pdwExitCode = program.ExitCode();
  return S_OK;
}

HRESULT RunWindowService::WaitForOutput() {
  kx::com::ComPtr<RunPane> pane;
  {
    std::lock_guard lock(mu_);
    if (!window_) return E_UNEXPECTED;
    if (!window_->Exists()) return S_OK;
    if (FAILED(window_->GetRunPane(pane.Put())) || !pane) return E_UNEXPECTED;
  }
  pane->WaitForReader();  // outside the lock: the reader's last piece may need the window
  return S_OK;
}

HRESULT RunWindowService::EndProgram() {
  std::lock_guard lock(mu_);
  if (!window_) return E_UNEXPECTED;
  win::Process program = window_->LastProgram();
  if (program && program.IsRunning()) program.Terminate(1);
  return S_OK;
}

HRESULT RunWindowService::SendInput(LPCOLESTR pszText, BOOL fEnd) {
  std::lock_guard lock(mu_);
  if (!window_) return E_UNEXPECTED;
  // Null text counts as empty, so null with fEnd set just closes the input.
  return window_->SendInput(pszText ? std::u16string_view(pszText) : std::u16string_view(), fEnd != FALSE);
}

}  // namespace kx::project
