#pragma once
// EditorUndoContext: the automation model's undo context. Edits made while it
// is open undo as one step; nesting is refused, as the environment refuses it.
#include <string>

#include "platform/com/object.h"
#include "platform/vsip/open_document.h"

namespace kx::host {

class EditorUndoContext final : public kx::com::Object<UndoContext> {
 public:
  const std::u16string& name() const { return name_; }
  // How many contexts were opened and closed, the last one's name aside.
  int closedCount() const { return closed_; }

  HRESULT IsOpen(VARIANT_BOOL* pfOpen) override;
  HRESULT Open(LPCOLESTR pszName, VARIANT_BOOL fStrict) override;
  HRESULT Close() override;

 private:
  bool open_ = false;
  std::u16string name_;
  int closed_ = 0;
};

}  // namespace kx::host
