#pragma once
// The web browsing service: prints the address it is asked to open.
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/com/object.h"
#include "platform/vsip/web_browsing.h"

namespace kx::host {

class Environment;

class WebBrowsing final : public kx::com::Object<IVsWebBrowsingService> {
 public:
  static constexpr GUID kSid = SID_SVsWebBrowsingService;
  using Interface = IVsWebBrowsingService;
  using Listener = std::function<void(const std::u16string& url)>;

  explicit WebBrowsing(Environment&) {}
  HRESULT Navigate(LPCOLESTR lpszURL, DWORD dwNaviageFlags, IVsWindowFrame** ppFrame) override;

  std::vector<std::u16string> visited() const;
  // Replaces printing to standard output.
  void SetListener(Listener listener);

 private:
  mutable std::mutex mu_;
  std::vector<std::u16string> visited_;
  Listener listener_;
};

}  // namespace kx::host
