#pragma once
// Editor: the editor's services as one provider (text manager, undo context,
// help contexts), in front of the environment's own provider.
#include "host/editor/text_manager.h"
#include "host/editor/undo_context.h"
#include "host/editor/user_context.h"
#include "platform/com/comptr.h"
#include "platform/com/object.h"
#include "platform/vsip/service_provider.h"

namespace kx::host {

class Editor final : public kx::com::Object<IServiceProvider> {
 public:
  // Services the editor does not offer are asked of `parent` (may be null).
  explicit Editor(IServiceProvider* parent = nullptr);

  // Adds (or replaces) a service; later lookups find it before the parent.
  void Offer(const GUID& sid, IUnknown* service);
  void set_parent(IServiceProvider* parent) { parent_ = parent; }

  TextManager* textManager() const { return textManager_.Get(); }
  EditorUndoContext* undo() const { return undo_.Get(); }

  HRESULT QueryService(REFGUID guidService, REFIID riid, void** ppvObject) override;

 private:
  struct Entry {
    GUID sid;
    kx::com::ComPtr<IUnknown> service;
  };
  kx::com::ComPtr<IServiceProvider> parent_;
  kx::com::ComPtr<TextManager> textManager_;
  kx::com::ComPtr<EditorUndoContext> undo_;
  std::vector<Entry> services_;
};

}  // namespace kx::host
