/*
 * Carries a tool window through its life: shown and hidden as often as needed, then closed for
 * good. The first Show creates a host window and, inside it, the pane's window. State changes set
 * the flags first and then call the listener, which therefore sees the new state. After
 * CloseFrame, Show and Hide fail, but properties can still be read.
 */
#include "host/shell/window_frame.h"

#include "platform/com/variant.h"

namespace kx::host {
namespace {

constexpr const char* kFrameClass = "KxToolWindowFrame";

LRESULT FrameProc(HWND hwnd, std::uint32_t message, WPARAM wparam, LPARAM lparam) {
  return win::DefWindowProc(hwnd, message, wparam, lparam);
}

}  // namespace

WindowFrame::WindowFrame(const GUID& slot, std::u16string caption, IUnknown* object, IServiceProvider* site,
                         Listener listener)
    : slot_(slot), caption_(std::move(caption)), object_(object), site_(site), listener_(std::move(listener)) {}

// The host window lasts until here, so it is still there as the parent when CloseFrame tells the
// pane to close.
WindowFrame::~WindowFrame() {
  if (frame_window_) win::DestroyWindow(frame_window_);
}

void WindowFrame::Notify(Event e) {
  if (listener_) listener_(*this, e);
}

HRESULT WindowFrame::CreatePaneWindow() {
  auto pane = object_ ? object_.As<IVsWindowPane>() : kx::com::ComPtr<IVsWindowPane>();
  // An object that is not a window pane is no error: the frame can be shown without a window. The
  // second test makes repeated Shows harmless.
  if (!pane || pane_window_) return S_OK;
  // A static local registers the window class once per process, when the first pane needs it.
  static const bool registered = win::RegisterWindowClass(kFrameClass, &FrameProc);
  (void)registered;
  // These dimensions stand if the pane does not fill in its own.
  SIZE size{300, 200};
  pane->GetDefaultSize(&size);
  frame_window_ = win::CreateWindow(kFrameClass, caption_, win::WS_VISIBLE, RECT{0, 0, size.cx, size.cy}, nullptr);
  if (!frame_window_) return E_FAIL;
  // The site is set before the pane creates its window, so the pane can reach its services while
  // doing so.
  pane->SetSite(site_.Get());
  HWND hwnd = nullptr;
  HRESULT hr = pane->CreatePaneWindow(frame_window_, 0, 0, size.cx, size.cy, &hwnd);
  if (FAILED(hr)) return hr;
  pane_window_ = hwnd;
  return S_OK;
}

HRESULT WindowFrame::Show() {
  if (closed_) return E_UNEXPECTED;
  HRESULT hr = CreatePaneWindow();
  if (FAILED(hr)) return hr;
  bool was_visible = visible_;
  visible_ = true;
  // Only a change is reported: two Shows in a row raise one Shown event. Hide follows the same
  // rule.
  if (!was_visible) Notify(Event::Shown);
  return S_OK;
}

HRESULT WindowFrame::ShowNoActivate() { return Show(); }

HRESULT WindowFrame::Hide() {
  if (closed_) return E_UNEXPECTED;
  if (visible_) {
    visible_ = false;
    Notify(Event::Hidden);
  }
  return S_OK;
}

HRESULT WindowFrame::IsVisible() { return visible_ && !closed_ ? S_OK : S_FALSE; }

HRESULT WindowFrame::CloseFrame(DWORD) {
  if (closed_) return S_OK;
  // Set before the pane is called, so a pane that calls CloseFrame again from ClosePane returns at
  // once, and Closed is raised only once.
  closed_ = true;
  visible_ = false;
  if (auto pane = object_ ? object_.As<IVsWindowPane>() : kx::com::ComPtr<IVsWindowPane>(); pane && pane_window_)
    pane->ClosePane();
  pane_window_ = nullptr;
  // This stays last because the receiver may drop its reference to the frame; no member should be
  // used after it.
  Notify(Event::Closed);
  return S_OK;
}

HRESULT WindowFrame::GetProperty(int propid, VARIANT* pvar) {
  if (!pvar) return E_POINTER;
  VariantInit(pvar);
  switch (propid) {
    case VSFPROPID_DocView:
    case VSFPROPID_ExtWindowObject:
      pvar->vt = VT_UNKNOWN;
      pvar->punkVal = object_.Get();
      // The variant carries its own reference, which the caller releases with VariantClear. A
      // frame without an object gives VT_UNKNOWN with a null pointer.
      if (pvar->punkVal) pvar->punkVal->AddRef();
      return S_OK;
    case VSFPROPID_Caption:
      pvar->vt = VT_BSTR;
      pvar->bstrVal = kx::com::AllocBstr(caption_);
      return S_OK;
    case VSFPROPID_BitmapResource:
      pvar->vt = VT_I4;
      pvar->lVal = bitmap_resource_;
      return S_OK;
    case VSFPROPID_BitmapIndex:
      pvar->vt = VT_I4;
      pvar->lVal = bitmap_index_;
      return S_OK;
    case VSFPROPID_IsVisible:
      pvar->vt = VT_BOOL;
      pvar->boolVal = visible_ ? VARIANT_TRUE : VARIANT_FALSE;
      return S_OK;
    default:
      return E_NOTIMPL;
  }
}

HRESULT WindowFrame::SetProperty(int propid, VARIANT var) {
  switch (propid) {
    case VSFPROPID_Caption: {
      if (var.vt != VT_BSTR) return E_INVALIDARG;
      // The text is copied, as the BSTR still belongs to the caller.
      caption_ = std::u16string(kx::com::BstrView(var.bstrVal));
      return S_OK;
    }
    case VSFPROPID_BitmapResource:
    case VSFPROPID_BitmapIndex: {
      kx::com::Variant v;
      // Any type that converts to VT_I4 is accepted, so a VT_I2 holding 301 is stored as 301.
      if (FAILED(kx::com::ConvertVariant(var, VT_I4, &v))) return E_INVALIDARG;
      (propid == VSFPROPID_BitmapResource ? bitmap_resource_ : bitmap_index_) = v.lVal;
      return S_OK;
    }
    default:
      return E_NOTIMPL;
  }
}

HRESULT WindowFrame::GetGuidProperty(int propid, GUID* pguid) {
  if (!pguid) return E_POINTER;
  if (propid != VSFPROPID_GuidPersistenceSlot) return E_NOTIMPL;
  *pguid = slot_;
  return S_OK;
}

HRESULT WindowFrame::SetGuidProperty(int, REFGUID) { return E_NOTIMPL; }

}  // namespace kx::host
