/*
 * Creates the Run tool window on demand and connects a started program to its pane and to the
 * status bar animation. ShowRunWindow makes the frame and pane, and GetRunPane calls it when there
 * is no frame, so attaching or appending brings the window up. Each attached program gets a
 * detached thread that waits for its end; that thread holds the shared Running state and not the
 * window.
 */
#include "project/windows/run_window.h"

#include <mutex>
#include <thread>

#include "platform/com/activation.h"
#include "platform/vsip/status_bar.h"
#include "project/package/package_ids.h"

namespace kx::project {

// Shared with the waiter threads, which may outlive the window.
struct RunWindow::Running {
  std::mutex mu;
  win::Process program;
  kx::com::ComPtr<IVsStatusbar> status;
  kx::com::Variant animation{SHORT(SBAI_General)};
};

RunWindow::RunWindow(IServiceProvider* site) : site_(site), running_(std::make_shared<Running>()) {}

RunWindow::~RunWindow() { Close(); }

HRESULT RunWindow::ShowRunWindow() {
  if (!frame_) {
    kx::com::ComPtr<IVsUIShell> shell;
    HRESULT hr = kx::vsip::QueryService(site_.Get(), SID_SVsUIShell, shell.Put());
    if (FAILED(hr)) return hr;
    auto pane = kx::com::AttachPtr(new (std::nothrow) RunPane);
    if (!pane) return E_OUTOFMEMORY;
    int default_position = 0;
    hr = shell->CreateToolWindow(CTW_fInitNew, 0, pane.Get(), GUID_NULL, GUID_RunToolWindow, GUID_NULL, nullptr, u"Run",
                                 &default_position, frame_.Put());
    if (FAILED(hr)) return hr;
    // Stored only once the tool window exists, so a failed creation leaves no pane behind and a
    // later call starts again.
    pane_ = pane;
  }
  frame_->SetProperty(VSFPROPID_BitmapResource, kx::com::Variant(LONG(IDB_RUN_WINDOW)));
  frame_->SetProperty(VSFPROPID_BitmapIndex, kx::com::Variant(LONG(0)));
  return frame_->Show();
}

HRESULT RunWindow::GetRunPane(RunPane** pane) {
  if (!pane) return E_POINTER;
  *pane = nullptr;
  if (!frame_) {
    HRESULT hr = ShowRunWindow();
    if (FAILED(hr)) return hr;
  }
  if (!pane_) return E_UNEXPECTED;
  return pane_.CopyTo(pane);
}

// Does not go through GetRunPane: clearing must not bring up a window that was never shown.
void RunWindow::ClearRunWindow() {
  if (pane_) pane_->Clear();
}

HRESULT RunWindow::AppendText(std::u16string_view text) {
  kx::com::ComPtr<RunPane> pane;
  HRESULT hr = GetRunPane(pane.Put());
  if (FAILED(hr)) return hr;
  pane->AppendText(std::u16string(text));
  return S_OK;
}

HRESULT RunWindow::AttachProcess(win::Process process, win::UniqueFd output, win::UniqueFd input) {
  // Kept after the program ends, unlike running->program, which the waiter empties, so its exit
  // code can still be asked for.
  last_program_ = process;
  auto running = running_;
  {
    std::lock_guard lock(running->mu);
    running->program = process;
    if (!running->status) kx::vsip::QueryService(site_.Get(), SID_SVsStatusbar, running->status.Put());
  }
  // The waiter: when the program ends the animation stops and the program is forgotten.
  std::thread([running, process] {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    process.Wait();
    kx::com::ComPtr<IVsStatusbar> status;
    {
      std::lock_guard lock(running->mu);
      status = running->status;
      // Another program may have been attached meanwhile: if 100 ends after 200 was attached, the
      // ids differ and 200 stays recorded as running.
      if (running->program.pid() == process.pid()) running->program = win::Process();
    }
    if (status) status->Animation(FALSE, &running->animation);
    CoUninitialize();
  }).detach();
  if (running->status) {
    running->status->Animation(FALSE, &running->animation);
    running->status->Animation(TRUE, &running->animation);
  }
  kx::com::ComPtr<RunPane> pane;
  if (FAILED(GetRunPane(pane.Put())) || !pane) return E_UNEXPECTED;
  // The pane first waits for an earlier program's reader to finish, so the output of two runs is
  // not mixed.
  pane->AttachProcess(std::move(process), std::move(output), std::move(input));
  return S_OK;
}

HRESULT RunWindow::AttachInput(win::UniqueFd input) {
  kx::com::ComPtr<RunPane> pane;
  if (FAILED(GetRunPane(pane.Put())) || !pane) return E_UNEXPECTED;
  pane->AttachInput(std::move(input));
  return S_OK;
}

HRESULT RunWindow::SendInput(std::u16string_view text, bool end) {
  if (!pane_) return S_FALSE;  // no window, no program reading from it
  return pane_->SendInput(text, end) ? S_OK : S_FALSE;
}

win::Process RunWindow::RunningProgram() const {
  std::lock_guard lock(running_->mu);
  return running_->program;
}

void RunWindow::Close() {
  // Only the references are dropped; no program is ended. The waiters hold their own share of
  // running_, and LastProgram still answers.
  frame_ = nullptr;
  pane_ = nullptr;
  site_ = nullptr;
}

}  // namespace kx::project
