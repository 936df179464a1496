#pragma once
// Shows a package's Tools/Options page: a dialog window built from the page's
// template in its UI library, driven by the page's dialog procedure. The front
// end reads and types into the controls, presses buttons and applies, as the
// user would in the Options dialog.
#include <memory>
#include <string>

#include "platform/vsip/package.h"

namespace kx::host {

class PropertyPageFrame {
 public:
  // Creates the controls and sends WM_INITDIALOG; null when the record has no
  // dialog procedure.
  static std::unique_ptr<PropertyPageFrame> Open(const VSPROPSHEETPAGE& page);
  ~PropertyPageFrame();

  HWND dialog() const { return dialog_; }
  std::u16string Text(int id) const;
  bool SetText(int id, std::u16string_view text);
  // A push-button click (WM_COMMAND, BN_CLICKED).
  void Click(int id);
  // The page's apply notification; true when the page accepted it.
  bool Apply();

 private:
  PropertyPageFrame() = default;
  HWND dialog_ = nullptr;
};

}  // namespace kx::host
