/*
 * Hosts the interactive shell control as a tool window and gives it the text editor's font and
 * colours. CreateControl must succeed before ShowShell, which hands the control to the shell as
 * the window's object. The appearance is copied once, right after the frame is created; later
 * calls only show the frame again.
 */
#include "project/windows/shell_window.h"

#include <vector>

#include "platform/com/activation.h"
#include "platform/com/variant.h"
#include "platform/vsip/font_colors.h"
#include "project/package/package_ids.h"

namespace kx::project {
namespace {

struct StyleItem {
  const char16_t* item;
  std::vector<LONG> styles;
};

// The colour items of the language service and the lexer styles each one sets.
const std::vector<StyleItem>& StyleItems() {
  // One item may colour several styles: Comment sets both 1 and 12, and String both 3 and 4.
  static const std::vector<StyleItem> items = {
      {u"Keyword", {5}},        {u"Comment", {1, 12}},  {u"Identifier", {11}},
      {u"String", {3, 4}},      {u"Number", {2}},       {u"Triple quote", {7}},
      {u"Class name", {8}},     {u"Function name", {9}}, {u"Operator", {10}},
  };
  return items;
}

}  // namespace

bool ShellWindow::CreateControl() {
  // An earlier control is released first, so a failed creation does not leave the old one in use.
  control_ = nullptr;
  return SUCCEEDED(CoCreateInstance(CLSID_InteractiveShell, nullptr, CLSCTX_ALL, IID_IUnknown, control_.PutVoid()));
}

HRESULT ShellWindow::ShowShell() {
  if (!frame_) {
    kx::com::ComPtr<IVsUIShell> shell;
    HRESULT hr = kx::vsip::QueryService(site_.Get(), SID_SVsUIShell, shell.Put());
    if (FAILED(hr)) return hr;
    int default_position = 0;
    hr = shell->CreateToolWindow(CTW_fInitNew, 0, control_.Get(), GUID_NULL, GUID_InteractiveShellToolWindow, GUID_NULL,
                                 nullptr, u"Python Interactive Shell", &default_position, frame_.Put());
    if (FAILED(hr)) return hr;
    ApplyFontAndColours();
  }
  frame_->SetProperty(VSFPROPID_BitmapResource, kx::com::Variant(LONG(IDB_SHELL_WINDOW)));
  frame_->SetProperty(VSFPROPID_BitmapIndex, kx::com::Variant(LONG(0)));
  return frame_->Show();
}

void ShellWindow::ApplyFontAndColours() {
  // The control is held as IUnknown, so the interface is asked for here. Without it, or without
  // the storage service, the control keeps its own appearance and the window still opens.
  auto shell = control_ ? control_.As<IInteractiveShell>() : kx::com::ComPtr<IInteractiveShell>();
  if (!shell) return;
  kx::com::ComPtr<IVsFontAndColorStorage> storage;
  if (FAILED(kx::vsip::QueryService(site_.Get(), SID_SVsFontAndColorStorage, storage.Put()))) return;

  if (SUCCEEDED(storage->OpenCategory(GUID_TextEditorFontCategory, FCSF_READONLY))) {
    FontInfo font{};
    if (SUCCEEDED(storage->GetFont(nullptr, &font)) && font.bFaceNameValid && font.bPointSizeValid)
      shell->SetFont(font.bstrFaceName, static_cast<SHORT>(font.wPointSize));
    // Freed whether or not the font was used; a null string is allowed.
    SysFreeString(font.bstrFaceName);
    storage->CloseCategory();
  }
  if (SUCCEEDED(storage->OpenCategory(GUID_TextEditorColorCategory, FCSF_READONLY))) {
    for (const auto& item : StyleItems()) {
      ColorableItemInfo info{};
      // An item the storage does not know is skipped and its styles stay unset; the others are
      // still applied.
      if (FAILED(storage->GetItem(item.item, &info))) continue;
      // The colour value holds red in its lowest byte: 0x00FF0000 is passed as 0, 0, 255, which is
      // blue.
      for (LONG style : item.styles)
        shell->SetStyleColor(style, GetRValue(info.crForeground), GetGValue(info.crForeground),
                             GetBValue(info.crForeground));
    }
    storage->CloseCategory();
  }
}

void ShellWindow::Close() {
  frame_ = nullptr;
  control_ = nullptr;
  site_ = nullptr;
}

}  // namespace kx::project
