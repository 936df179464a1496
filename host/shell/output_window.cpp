/*
 * Keeps output panes by GUID and passes what is written to them on to one listener. A string goes
 * into the pane's text first, then through the pane's callback to the listener currently set in a
 * box shared with the window. Panes are made by CreatePane, which GetPane also reaches for panes
 * found in the registry. The window's map, each pane and the box have separate locks, and none of
 * them is held while the listener runs.
 */
#include "host/shell/output_window.h"

#include "host/shell/environment.h"
#include "host/shell/service_registry.h"
#include "platform/win/codepage.h"
#include "platform/win/registry.h"
#include "platform/com/bstr.h"

namespace kx::host {
namespace {

const ServiceRegistration registration{SID_SVsOutputWindow, [](Environment& env) -> kx::com::ComPtr<IUnknown> {
  return kx::com::Make<OutputWindow>(env.registry_root());
}};

}  // namespace

OutputPane::OutputPane(const GUID& guid, std::u16string name, bool visible, Listener listener)
    : guid_(guid), name_(std::move(name)), visible_(visible), listener_(std::move(listener)) {}

HRESULT OutputPane::OutputString(LPCOLESTR pszOutputString) {
  if (!pszOutputString) return E_INVALIDARG;
  std::u16string_view text(pszOutputString);
  {
    // The lock ends before the listener is called, because a listener that reads text() or name()
    // would otherwise deadlock on this non-recursive mutex. Two threads' strings may therefore
    // reach the listener in a different order than they were appended.
    std::lock_guard lock(mu_);
    text_ += text;
  }
  // The view points into the writer's string, so a listener must copy whatever it keeps after
  // returning.
  if (listener_) listener_(*this, text);
  return S_OK;
}

HRESULT OutputPane::OutputStringThreadSafe(LPCOLESTR pszOutputString) { return OutputString(pszOutputString); }

HRESULT OutputPane::Activate() {
  std::lock_guard lock(mu_);
  visible_ = true;
  return S_OK;
}

HRESULT OutputPane::Hide() {
  std::lock_guard lock(mu_);
  visible_ = false;
  return S_OK;
}

// The listener is not told, so a display built from its calls alone keeps the old text.
HRESULT OutputPane::Clear() {
  std::lock_guard lock(mu_);
  text_.clear();
  return S_OK;
}

HRESULT OutputPane::GetName(BSTR* pbstrPaneName) {
  if (!pbstrPaneName) return E_POINTER;
  std::lock_guard lock(mu_);
  *pbstrPaneName = kx::com::AllocBstr(name_);
  return S_OK;
}

HRESULT OutputPane::SetName(LPCOLESTR pszPaneName) {
  if (!pszPaneName) return E_INVALIDARG;
  std::lock_guard lock(mu_);
  name_ = pszPaneName;
  return S_OK;
}

// Returns a copy, since another thread may rename the pane as soon as the lock is released.
std::u16string OutputPane::name() const {
  std::lock_guard lock(mu_);
  return name_;
}

std::u16string OutputPane::text() const {
  std::lock_guard lock(mu_);
  return text_;
}

bool OutputPane::visible() const {
  std::lock_guard lock(mu_);
  return visible_;
}

// Call without holding mu_, which CreatePane takes. A missing name gives an empty one, and a
// missing "InitiallyInvisible" counts as 0, which makes the pane visible. Registry errors are
// treated as if the pane were not registered, so no exception leaves GetPane from here.
bool OutputWindow::CreateRegisteredPane(const GUID& guid) {
  if (registry_root_.empty()) return false;
  std::string key = registry_root_ + "\\OutputWindow\\" + kx::com::FormatGuid(guid);
  std::optional<std::string> name;
  std::optional<std::uint32_t> invisible;
  try {
    if (!win::registry::KeyExists(win::Hive::LocalMachine, key)) return false;
    name = win::registry::GetString(win::Hive::LocalMachine, key, "Name");
    invisible = win::registry::GetNumber(win::Hive::LocalMachine, key, "InitiallyInvisible");
  } catch (const std::exception&) {
    return false;
  }
  std::u16string pane_name = win::Utf8ToUtf16(name.value_or(""));
  return SUCCEEDED(CreatePane(guid, pane_name.c_str(), invisible.value_or(0) == 0, FALSE));
}

HRESULT OutputWindow::GetPane(REFGUID rguidPane, IVsOutputWindowPane** ppPane) {
  if (!ppPane) return E_POINTER;
  *ppPane = nullptr;
  bool known;
  {
    // The lock is released before a registered pane is made, because CreatePane locks mu_ itself.
    // Hence the second lookup below: another thread may have added or deleted the pane in between.
    std::lock_guard lock(mu_);
    known = panes_.count(kx::com::FormatGuid(rguidPane)) > 0;
  }
  if (!known && !CreateRegisteredPane(rguidPane)) return E_FAIL;
  std::lock_guard lock(mu_);
  auto it = panes_.find(kx::com::FormatGuid(rguidPane));
  if (it == panes_.end()) return E_FAIL;
  return it->second.CopyTo(reinterpret_cast<OutputPane**>(ppPane));
}

HRESULT OutputWindow::CreatePane(REFGUID rguidPane, LPCOLESTR pszPaneName, BOOL fInitVisible, BOOL) {
  std::lock_guard lock(mu_);
  auto key = kx::com::FormatGuid(rguidPane);
  // An existing pane is left as it is: the new name and visibility are ignored, and the call still
  // succeeds. This also settles two threads making the same registered pane at once.
  if (panes_.count(key)) return S_OK;
  auto box = listener_;
  panes_.emplace(key, kx::com::Make<OutputPane>(rguidPane, pszPaneName ? pszPaneName : u"", fInitVisible != FALSE,
                                                [box](OutputPane& p, std::u16string_view t) {
                                                  // The listener is fetched at each write, so
                                                  // SetListener also takes effect for existing panes.
                                                  // It is copied out and called unlocked, so it may
                                                  // call SetListener itself; a replaced listener can
                                                  // still be finishing a call after SetListener
                                                  // returns.
                                                  OutputPane::Listener listener;
                                                  {
                                                    std::lock_guard lock(box->mu);
                                                    listener = box->listener;
                                                  }
                                                  if (listener) listener(p, t);
                                                }));
  return S_OK;
}

// Only the map's reference goes. A holder of the pane can keep writing, and the listener still
// hears it.
HRESULT OutputWindow::DeletePane(REFGUID rguidPane) {
  std::lock_guard lock(mu_);
  return panes_.erase(kx::com::FormatGuid(rguidPane)) ? S_OK : E_FAIL;
}

void OutputWindow::SetListener(OutputPane::Listener listener) {
  std::lock_guard lock(listener_->mu);
  listener_->listener = std::move(listener);
}

// The pointer carries no reference of its own, so it is good only while the map or another holder
// keeps the pane.
OutputPane* OutputWindow::Pane(const GUID& guid) {
  std::lock_guard lock(mu_);
  auto it = panes_.find(kx::com::FormatGuid(guid));
  return it == panes_.end() ? nullptr : it->second.Get();
}

}  // namespace kx::host
