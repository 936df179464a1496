#pragma once
// A tool window's frame. There are no pixels: the frame holds its object (a
// window pane, or any object the package gives it), creates the pane's window
// when first shown and keeps the properties packages set; the front end reads
// the pane's window to show its content.
#include <functional>
#include <string>

#include "platform/com/object.h"
#include "platform/vsip/ui_shell.h"

namespace kx::host {

class WindowFrame final : public kx::com::Object<IVsWindowFrame> {
 public:
  enum class Event { Shown, Hidden, Closed };
  using Listener = std::function<void(WindowFrame&, Event)>;

  WindowFrame(const GUID& slot, std::u16string caption, IUnknown* object, IServiceProvider* site,
              Listener listener);

  HRESULT Show() override;
  HRESULT Hide() override;
  HRESULT IsVisible() override;
  HRESULT ShowNoActivate() override;
  HRESULT CloseFrame(DWORD grfSaveOptions) override;
  HRESULT GetProperty(int propid, VARIANT* pvar) override;
  HRESULT SetProperty(int propid, VARIANT var) override;
  HRESULT GetGuidProperty(int propid, GUID* pguid) override;
  HRESULT SetGuidProperty(int propid, REFGUID rguid) override;

  const GUID& slot() const { return slot_; }
  const std::u16string& caption() const { return caption_; }
  IUnknown* object() const { return object_.Get(); }
  // The pane's own window once the frame has been shown; null before.
  HWND pane_window() const { return pane_window_; }
  bool visible() const { return visible_; }
  bool closed() const { return closed_; }
  LONG bitmap_resource() const { return bitmap_resource_; }
  LONG bitmap_index() const { return bitmap_index_; }

 private:
  ~WindowFrame() override;
  HRESULT CreatePaneWindow();
  void Notify(Event e);

  GUID slot_;
  std::u16string caption_;
  kx::com::ComPtr<IUnknown> object_;
  kx::com::ComPtr<IServiceProvider> site_;
  Listener listener_;
  HWND frame_window_ = nullptr;
  HWND pane_window_ = nullptr;
  bool visible_ = false;
  bool closed_ = false;
  LONG bitmap_resource_ = 0;
  LONG bitmap_index_ = 0;
};

}  // namespace kx::host
