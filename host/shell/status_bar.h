#pragma once
// The status bar: its text and which animations run. Callable from any thread
// (the Run window's waiter thread switches the animation off).
#include <functional>
#include <mutex>
#include <set>
#include <string>

#include "platform/com/object.h"
#include "platform/vsip/status_bar.h"

namespace kx::host {

class StatusBar final : public kx::com::Object<IVsStatusbar> {
 public:
  static constexpr GUID kSid = SID_SVsStatusbar;
  using Interface = IVsStatusbar;
  using Listener = std::function<void(StatusBar&)>;

  HRESULT Clear() override;
  HRESULT SetText(LPCOLESTR pszText) override;
  HRESULT GetText(BSTR* pbstrText) override;
  HRESULT Animation(BOOL fOnOff, VARIANT* pvIcon) override;
  HRESULT Progress(DWORD* pdwCookie, BOOL fInProgress, LPCOLESTR pwszLabel, ULONG nComplete, ULONG nTotal) override;
  HRESULT IsFrozen(BOOL* pfFrozen) override;
  HRESULT FreezeOutput(BOOL fFreeze) override;

  std::u16string text() const;
  bool animating() const;  // any animation on
  void SetListener(Listener listener);

 private:
  void Changed();

  mutable std::mutex mu_;
  std::u16string text_;
  std::set<int> animations_;
  bool frozen_ = false;
  Listener listener_;
};

}  // namespace kx::host
