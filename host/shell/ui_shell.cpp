/*
 * Provides message boxes, tool window frames, posted commands and stored error text to packages. A
 * frame joins the list when it is created and leaves it when its Closed event arrives in
 * OnFrameEvent. One mutex guards the list, the listener and the error text. It is released before
 * listeners, packages or message boxes are called, since those may come back into the shell and
 * the mutex is not recursive.
 */
#include "host/shell/ui_shell.h"

#include <algorithm>

#include "host/shell/environment.h"
#include "host/shell/service_registry.h"
#include "platform/com/bstr.h"
#include "platform/vsip/package.h"
#include "platform/win/codepage.h"
#include "platform/win/registry.h"
#include "platform/win/ui.h"

namespace kx::host {
namespace {

const ServiceRegistration registration{SID_SVsUIShell, [](Environment& env) -> kx::com::ComPtr<IUnknown> {
  return kx::com::Make<UIShell>(env);
}};

std::string Narrow(LPCOLESTR s) { return s ? win::Utf16ToUtf8(s) : std::string(); }

win::Buttons ButtonsOf(OLEMSGBUTTON b) {
  switch (b) {
    case OLEMSGBUTTON_OKCANCEL: return win::Buttons::OkCancel;
    case OLEMSGBUTTON_ABORTRETRYIGNORE: return win::Buttons::AbortRetryIgnore;
    case OLEMSGBUTTON_YESNOCANCEL: return win::Buttons::YesNoCancel;
    case OLEMSGBUTTON_YESNO: return win::Buttons::YesNo;
    case OLEMSGBUTTON_RETRYCANCEL: return win::Buttons::RetryCancel;
    // A plain OK box and any value not listed above both end here.
    default: return win::Buttons::Ok;
  }
}

win::Icon IconOf(OLEMSGICON i) {
  switch (i) {
    case OLEMSGICON_CRITICAL: return win::Icon::Error;
    case OLEMSGICON_QUERY: return win::Icon::Question;
    case OLEMSGICON_WARNING: return win::Icon::Warning;
    case OLEMSGICON_INFO: return win::Icon::Information;
    default: return win::Icon::None;
  }
}

constexpr const char* kEnvironmentName = "Kestrix";

}  // namespace

HRESULT UIShell::ShowMessageBox(DWORD, REFCLSID, LPOLESTR pszTitle, LPOLESTR pszText, LPOLESTR, DWORD,
                                OLEMSGBUTTON msgbtn, OLEMSGDEFBUTTON, OLEMSGICON msgicon, BOOL, LONG* pnResult) {
  // Only a null title falls back to the environment's name; an empty one is kept. Null text
  // becomes an empty string.
  std::string caption = pszTitle ? Narrow(pszTitle) : kEnvironmentName;
  int answer = win::MessageBox(caption, Narrow(pszText), ButtonsOf(msgbtn), IconOf(msgicon));
  if (pnResult) *pnResult = answer;
  return S_OK;
}

void UIShell::OnFrameEvent(WindowFrame& frame, WindowFrame::Event e) {
  kx::com::ComPtr<WindowFrame> keep(&frame);  // the list may hold the last reference
  WindowFrame::Listener listener;
  {
    std::lock_guard lock(mu_);
    // Copied so that it can run after the lock is released, even if it installs another listener
    // meanwhile.
    listener = listener_;
    // The frame leaves the list before the listener hears of it, so a listener that calls Frame or
    // Frames no longer finds the closed one.
    if (e == WindowFrame::Event::Closed)
      frames_.erase(std::remove_if(frames_.begin(), frames_.end(), [&](const auto& f) { return f.Get() == &frame; }),
                    frames_.end());
  }
  if (listener) listener(frame, e);
}

HRESULT UIShell::CreateToolWindow(DWORD, DWORD, IUnknown* punkTool, REFCLSID, REFGUID rguidPersistenceSlot, REFGUID,
                                  IServiceProvider* psp, LPCOLESTR pszCaption, int* pfDefaultPosition,
                                  IVsWindowFrame** ppWindowFrame) {
  if (!ppWindowFrame) return E_POINTER;
  *ppWindowFrame = nullptr;
  // This comes before the slot lookup, so a closing environment refuses even a frame that exists.
  if (env_.closing()) return E_UNEXPECTED;
  if (pfDefaultPosition) *pfDefaultPosition = TRUE;
  // One frame per persistence slot: asking again gives the frame that exists.
  if (WindowFrame* existing = Frame(rguidPersistenceSlot)) {
    existing->AddRef();
    *ppWindowFrame = existing;
    return S_OK;
  }
  // The callback holds a plain pointer to this shell, so the shell must outlive the frames'
  // events. A caller without a service provider gets the environment's site.
  auto frame = kx::com::Make<WindowFrame>(rguidPersistenceSlot, pszCaption ? std::u16string(pszCaption) : u"",
                                          punkTool, psp ? psp : env_.site(),
                                          [this](WindowFrame& f, WindowFrame::Event e) { OnFrameEvent(f, e); });
  {
    std::lock_guard lock(mu_);
    frames_.push_back(frame);
  }
  // The list keeps its own reference and the caller receives another.
  return frame.CopyTo(reinterpret_cast<WindowFrame**>(ppWindowFrame));
}

// The result is borrowed from the list: a caller that keeps it or passes it on must add a
// reference, as FindToolWindow does.
WindowFrame* UIShell::Frame(const GUID& slot) {
  std::lock_guard lock(mu_);
  for (auto& f : frames_)
    if (f->slot() == slot) return f.Get();
  return nullptr;
}

// The vector is a snapshot of borrowed pointers, so it can be walked without the lock but does not
// keep the frames alive.
std::vector<WindowFrame*> UIShell::Frames() {
  std::lock_guard lock(mu_);
  std::vector<WindowFrame*> out;
  for (auto& f : frames_) out.push_back(f.Get());
  return out;
}

HRESULT UIShell::FindToolWindow(DWORD grfFTW, REFGUID rguidPersistenceSlot, IVsWindowFrame** ppWindowFrame) {
  if (!ppWindowFrame) return E_POINTER;
  *ppWindowFrame = nullptr;
  WindowFrame* frame = Frame(rguidPersistenceSlot);
  // Creation takes a detour: the registry names the package for the slot, the package is loaded,
  // and its CreateTool is expected to call CreateToolWindow. The second lookup, not CreateTool's
  // result, decides whether that worked.
  if (!frame && (grfFTW & FTW_fForceCreate)) {
    // The package that registered the tool window creates it.
    std::optional<std::string> package;
    // A registry error counts as no package registered, so the caller gets the ordinary E_FAIL.
    try {
      package = win::registry::GetString(
          win::Hive::LocalMachine, env_.registry_root() + "\\ToolWindows\\" + kx::com::FormatGuid(rguidPersistenceSlot));
    } catch (const std::exception&) {
    }
    if (auto guid = package ? kx::com::ParseGuid(*package) : std::nullopt) {
      kx::com::ComPtr<IVsPackage> p;
      if (SUCCEEDED(env_.LoadPackage(*guid, p.Put()))) p->CreateTool(rguidPersistenceSlot);
    }
    frame = Frame(rguidPersistenceSlot);
  }
  if (!frame) return E_FAIL;
  frame->AddRef();
  *ppWindowFrame = frame;
  return S_OK;
}

HRESULT UIShell::PostExecCommand(const GUID* pguidCmdGroup, DWORD nCmdID, DWORD nCmdexecopt, VARIANT* pvaIn) {
  if (!pguidCmdGroup) return E_INVALIDARG;
  // The command runs later, when the caller's pointers may be gone, so the argument and the group
  // are copied into the posted function.
  auto in = std::make_shared<kx::com::Variant>();
  if (pvaIn) VariantCopy(in.get(), pvaIn);
  GUID group = *pguidCmdGroup;
  Environment* env = &env_;
  // S_OK means the command was accepted for posting, not that it ran. The function captures the
  // environment rather than this shell, and passes a missing or VT_EMPTY argument as null.
  return env_.Post([env, group, nCmdID, nCmdexecopt, in] {
    env->ExecCommand(group, nCmdID, nCmdexecopt, in->vt == VT_EMPTY ? nullptr : in.get(), nullptr);
  }) ? S_OK : E_FAIL;
}

HRESULT UIShell::SetErrorInfo(HRESULT, LPCOLESTR pszDescription, DWORD, LPCOLESTR, LPCOLESTR pszSource) {
  std::lock_guard lock(mu_);
  error_description_ = pszDescription ? pszDescription : u"";
  error_source_ = pszSource ? pszSource : u"";
  return S_OK;
}

HRESULT UIShell::ReportErrorInfo(HRESULT hr) {
  std::u16string text;
  {
    std::lock_guard lock(mu_);
    // Taking the text also clears it, so one stored error is shown at most once.
    text = std::exchange(error_description_, std::u16string());
  }
  // Without stored text a success code shows nothing, while 0x80004005 shows "The operation failed
  // (0x80004005)." Stored text is shown whatever hr says.
  if (text.empty()) {
    if (SUCCEEDED(hr)) return S_OK;
    char buf[64];
    std::snprintf(buf, sizeof buf, "The operation failed (0x%08X).", unsigned(hr));
    text = win::Utf8ToUtf16(buf);
  }
  win::MessageBox(kEnvironmentName, win::Utf16ToUtf8(text), win::Buttons::Ok, win::Icon::Error);
  return S_OK;
}

std::u16string UIShell::error_description() const {
  std::lock_guard lock(mu_);
  return error_description_;
}

// A null owner with S_OK tells callers to open their dialogs without a parent window.
HRESULT UIShell::GetDialogOwnerHwnd(HWND* phwnd) {
  if (!phwnd) return E_POINTER;
  *phwnd = nullptr;
  return S_OK;
}

HRESULT UIShell::EnableModeless(BOOL) { return S_OK; }

void UIShell::SetFrameListener(WindowFrame::Listener listener) {
  std::lock_guard lock(mu_);
  listener_ = std::move(listener);
}

}  // namespace kx::host
