// The selection monitor: what the hierarchy window has selected. Front ends set it
// the way a click in the solution explorer would.
#include <vector>

#include "host/shell/service_registry.h"
#include "platform/com/object.h"
#include "platform/vsip/clipboard.h"

namespace kx::host {
namespace {

using kx::com::ComPtr;

// One selected item; an item id has meaning only together with its hierarchy.
struct Selected {
  ComPtr<IVsHierarchy> hierarchy;
  VSITEMID item;
};

// Holds its own copy of the selection, so a later SetCurrentSelection does not alter an object
// already handed out.
class MultiSelect final : public kx::com::Object<IVsMultiItemSelect> {
 public:
  explicit MultiSelect(std::vector<Selected> items) : items_(std::move(items)) {}
  HRESULT GetSelectionInfo(ULONG* count, BOOL* single) override {
    if (!count) return E_POINTER;
    *count = static_cast<ULONG>(items_.size());
    if (single) {
      *single = TRUE;
      // Every item is compared with the first by object identity: items from hierarchies A, A, B
      // clear the flag, while A, A, A leave it TRUE.
      for (const auto& s : items_)
        if (!kx::com::SameObject(s.hierarchy.Get(), items_.front().hierarchy.Get())) *single = FALSE;
    }
    return S_OK;
  }
  HRESULT GetSelectedItems(ULONG count, IVsHierarchy** hierarchies, VSITEMID* items) override {
    if (!hierarchies || !items) return E_POINTER;
    // A smaller count is allowed and yields the first items; a larger one is refused before
    // anything is written.
    if (count > items_.size()) return E_INVALIDARG;
    for (ULONG i = 0; i < count; ++i) {
      hierarchies[i] = items_[i].hierarchy.Get();
      // Each returned pointer carries a reference that the caller has to release.
      if (hierarchies[i]) hierarchies[i]->AddRef();
      items[i] = items_[i].item;
    }
    return S_OK;
  }

 private:
  std::vector<Selected> items_;
};

class SelectionMonitor final : public kx::com::Object<IVsMonitorSelection> {
 public:
  // The result takes one of three forms. An empty selection gives nulls and VSITEMID_NIL; a single
  // item gives its hierarchy and id with no multi object; several items give VSITEMID_SELECTION
  // and a multi object that lists them.
  HRESULT GetCurrentSelection(IVsHierarchy** hierarchy, VSITEMID* item, IVsMultiItemSelect** multi) override {
    if (!hierarchy || !item || !multi) return E_POINTER;
    *hierarchy = nullptr;
    *multi = nullptr;
    *item = VSITEMID_NIL;
    if (selection_.empty()) return S_OK;
    if (selection_.size() == 1) {
      *hierarchy = selection_[0].hierarchy.Get();
      if (*hierarchy) (*hierarchy)->AddRef();
      *item = selection_[0].item;
      return S_OK;
    }
    *item = VSITEMID_SELECTION;
    auto m = kx::com::Make<MultiSelect>(selection_);
    BOOL single = FALSE;
    ULONG count = 0;
    m->GetSelectionInfo(&count, &single);
    // With items from more than one hierarchy the hierarchy output stays null, and the caller has
    // to ask the multi object.
    if (single) {
      *hierarchy = selection_[0].hierarchy.Get();
      (*hierarchy)->AddRef();
    }
    *multi = m.Detach();
    return S_OK;
  }
  HRESULT SetCurrentSelection(ULONG count, IVsHierarchy* const* hierarchies, const VSITEMID* items) override {
    if (count && (!hierarchies || !items)) return E_POINTER;
    // The new selection replaces the old one entirely. A count of zero clears it, and the arrays
    // may then be null.
    selection_.clear();
    for (ULONG i = 0; i < count; ++i) selection_.push_back({ComPtr<IVsHierarchy>(hierarchies[i]), items[i]});
    return S_OK;
  }

 private:
  std::vector<Selected> selection_;
};

const ServiceRegistration registration{SID_SVsShellMonitorSelection, [](Environment&) -> ComPtr<IUnknown> {
  return kx::com::Make<SelectionMonitor>();
}};

}  // namespace
}  // namespace kx::host
