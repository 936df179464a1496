/*
 * Hosts a page's dialog procedure in a plain window. Open creates the window and its controls,
 * attaches the procedure as a window property and sends WM_INITDIALOG; from then on PageProc looks
 * the procedure up for each message and forwards to it. Click and Apply send messages along that
 * same path, while Text and SetText go straight to the controls.
 */
#include "host/shell/property_page_frame.h"

namespace kx::host {
namespace {

constexpr const char* kPageClass = "KxPropertyPage";
constexpr const char* kDialogProcProp = "dialog procedure";

// The page window hands every message to the page's dialog procedure first.
LRESULT PageProc(HWND hwnd, std::uint32_t message, WPARAM wparam, LPARAM lparam) {
  auto proc = reinterpret_cast<DLGPROC>(win::GetProp(hwnd, kDialogProcProp));
  if (proc) {
    std::intptr_t r = proc(hwnd, message, wparam, lparam);
    // A zero result normally means the procedure did not handle the message, so the default
    // handling follows. For WM_NOTIFY zero is itself an answer, PSNRET_NOERROR, which Apply has to
    // receive unchanged.
    if (r || message == win::WM_NOTIFY) return r;
  }
  return win::DefWindowProc(hwnd, message, wparam, lparam);
}

}  // namespace

std::unique_ptr<PropertyPageFrame> PropertyPageFrame::Open(const VSPROPSHEETPAGE& page) {
  if (!page.pfnDlgProc) return nullptr;
  // The static makes registration run once per process, however many pages are opened.
  static const bool registered = win::RegisterWindowClass(kPageClass, &PageProc);
  (void)registered;
  std::unique_ptr<PropertyPageFrame> frame(new PropertyPageFrame);
  frame->dialog_ = win::CreateWindow(kPageClass, u"", win::WS_VISIBLE, RECT{0, 0, 400, 300}, nullptr);
  if (!frame->dialog_) return nullptr;
  int y = 0;
  // Controls are stacked in template order, 20 high with a step of 24, so the third one spans y =
  // 48 to 68.
  for (const auto& control : win::LoadDialogControls(page.hInstance, page.wTemplateId)) {
    win::CreateChildWindow(control.class_name, u"", win::WS_CHILD | win::WS_VISIBLE, RECT{0, y, 300, y + 20},
                           frame->dialog_, control.id);
    y += 24;
  }
  // Attached only now, so the procedure sees none of the messages sent during creation and finds
  // its controls in place at WM_INITDIALOG.
  win::SetProp(frame->dialog_, kDialogProcProp, reinterpret_cast<void*>(page.pfnDlgProc));
  win::SendMessage(frame->dialog_, win::WM_INITDIALOG, 0, page.lParam);
  return frame;
}

PropertyPageFrame::~PropertyPageFrame() {
  if (dialog_) win::DestroyWindow(dialog_);
}

std::u16string PropertyPageFrame::Text(int id) const { return win::GetDlgItemText(dialog_, id); }

bool PropertyPageFrame::SetText(int id, std::u16string_view text) { return win::SetDlgItemText(dialog_, id, text); }

void PropertyPageFrame::Click(int id) {
  // WM_COMMAND carries the id in the low word and the notification code in the high word; the mask
  // keeps a negative id out of the high word.
  win::SendMessage(dialog_, win::WM_COMMAND, static_cast<WPARAM>(id & 0xFFFF) | (WPARAM(win::BN_CLICKED) << 16),
                   reinterpret_cast<LPARAM>(win::GetDlgItem(dialog_, id)));
}

bool PropertyPageFrame::Apply() {
  NMHDR header{dialog_, 0, PSN_APPLY};
  return win::SendMessage(dialog_, win::WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&header)) == PSNRET_NOERROR;
}

}  // namespace kx::host
