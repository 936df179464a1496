#pragma once
// CodeWindowManager: made for each code window of a Python buffer; puts a
// ViewFilter in front of each of its views until the adornments are removed.
#include <vector>

#include "langsvc/buffer_source.h"
#include "langsvc/view_filter.h"
#include "platform/com/comptr.h"
#include "platform/com/object.h"
#include "platform/vsip/code_window.h"

namespace kx::langsvc {

class CodeWindowManager final : public kx::com::Object<IVsCodeWindowManager> {
 public:
  CodeWindowManager(IVsCodeWindow* window, IStyleEngine* engine, BufferSource* source, IServiceProvider* site);

  // The filter of a view, or null.
  ViewFilter* FilterOf(IVsTextView* view) const;

  HRESULT AddAdornments() override;
  HRESULT RemoveAdornments() override;
  HRESULT OnNewView(IVsTextView* pView) override;

 private:
  kx::com::ComPtr<IVsCodeWindow> window_;
  kx::com::ComPtr<IStyleEngine> engine_;
  kx::com::ComPtr<BufferSource> source_;
  kx::com::ComPtr<IServiceProvider> site_;
  struct Entry {
    kx::com::ComPtr<IVsTextView> view;
    kx::com::ComPtr<ViewFilter> filter;
  };
  std::vector<Entry> filters_;
};

}  // namespace kx::langsvc
