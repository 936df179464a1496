/*
 * Answers service requests from its own list first and passes the others to the parent; the
 * constructor fills that list through Offer, which can also replace entries later.
 */
#include "host/editor/editor.h"

namespace kx::host {

Editor::Editor(IServiceProvider* parent)
    : parent_(parent), textManager_(kx::com::Make<TextManager>()), undo_(kx::com::Make<EditorUndoContext>()) {
  Offer(SID_SVsTextManager, static_cast<IVsTextManager*>(textManager_.Get()));
  Offer(SID_SUndoContext, static_cast<UndoContext*>(undo_.Get()));
  kx::com::ComPtr<MonitorUserContext> help = kx::com::Make<MonitorUserContext>();
  Offer(SID_SVsMonitorUserContext, static_cast<IVsMonitorUserContext*>(help.Get()));
}

void Editor::Offer(const GUID& sid, IUnknown* service) {
  // Replacing in place keeps one entry for each sid.
  for (auto& e : services_) {
    if (e.sid == sid) {
      e.service = service;
      return;
    }
  }
  services_.push_back({sid, kx::com::ComPtr<IUnknown>(service)});
}

HRESULT Editor::QueryService(REFGUID guidService, REFIID riid, void** ppvObject) {
  if (!ppvObject) return E_POINTER;
  *ppvObject = nullptr;
  // An entry offered as null is passed over in favour of the parent. A service that lacks `riid`
  // ends the search with its own error.
  for (const auto& e : services_)
    if (e.sid == guidService && e.service) return e.service->QueryInterface(riid, ppvObject);
  if (parent_) return parent_->QueryService(guidService, riid, ppvObject);
  return E_NOINTERFACE;
}

}  // namespace kx::host
