#pragma once
// The Output window: panes by GUID, each keeping its text. A front end listens
// for what is written to show it.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/com/object.h"
#include "platform/vsip/output_window.h"

namespace kx::host {

class OutputPane final : public kx::com::Object<IVsOutputWindowPane> {
 public:
  using Listener = std::function<void(OutputPane&, std::u16string_view text)>;
  OutputPane(const GUID& guid, std::u16string name, bool visible, Listener listener);

  HRESULT OutputString(LPCOLESTR pszOutputString) override;
  HRESULT Activate() override;
  HRESULT Hide() override;
  HRESULT Clear() override;
  HRESULT GetName(BSTR* pbstrPaneName) override;
  HRESULT SetName(LPCOLESTR pszPaneName) override;
  HRESULT OutputStringThreadSafe(LPCOLESTR pszOutputString) override;

  const GUID& guid() const { return guid_; }
  std::u16string name() const;
  std::u16string text() const;
  bool visible() const;

 private:
  GUID guid_;
  mutable std::mutex mu_;
  std::u16string name_;
  std::u16string text_;
  bool visible_;
  Listener listener_;
};

class OutputWindow final : public kx::com::Object<IVsOutputWindow> {
 public:
  static constexpr GUID kSid = SID_SVsOutputWindow;
  using Interface = IVsOutputWindow;

  // Panes registered under <root>\OutputWindow\{guid} ("Name", "InitiallyInvisible")
  // exist from the first GetPane on, as the environment makes them at start.
  explicit OutputWindow(std::string registry_root = {}) : registry_root_(std::move(registry_root)) {}

  HRESULT GetPane(REFGUID rguidPane, IVsOutputWindowPane** ppPane) override;
  HRESULT CreatePane(REFGUID rguidPane, LPCOLESTR pszPaneName, BOOL fInitVisible, BOOL fClearWithSolution) override;
  HRESULT DeletePane(REFGUID rguidPane) override;

  // Told of every string written to any pane (on the writer's thread).
  void SetListener(OutputPane::Listener listener);
  OutputPane* Pane(const GUID& guid);

 private:
  bool CreateRegisteredPane(const GUID& guid);

  std::string registry_root_;
  std::mutex mu_;
  std::map<std::string, kx::com::ComPtr<OutputPane>> panes_;
  struct ListenerBox {
    std::mutex mu;
    OutputPane::Listener listener;
  };
  // Shared with the panes, which may outlive the window.
  std::shared_ptr<ListenerBox> listener_ = std::make_shared<ListenerBox>();
};

}  // namespace kx::host
