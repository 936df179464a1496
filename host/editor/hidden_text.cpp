/*
 * Keeps the hidden regions of a buffer, each tied to a line marker that holds its position.
 * AddHiddenRegions makes the markers and regions, EnumHiddenRegions hands out filtered and sorted
 * snapshots, and Remove and Terminate invalidate markers and take regions off the session's list.
 * A client may hold a removed region for longer, but its link to the session is cleared.
 */
#include "host/editor/hidden_text.h"

#include <algorithm>

namespace kx::host {
namespace {

// Strict order by line, then by index: (2,9) is before (3,0), and equal positions are not before
// each other.
bool Before(LONG l1, LONG c1, LONG l2, LONG c2) { return l1 < l2 || (l1 == l2 && c1 < c2); }

// Holds its own references, so later changes to the session's list neither shorten the enumeration
// nor free its regions.
class EnumRegions final : public kx::com::Object<IVsEnumHiddenRegions> {
 public:
  explicit EnumRegions(std::vector<kx::com::ComPtr<HiddenRegion>> regions) : regions_(std::move(regions)) {}
  HRESULT Next(ULONG cEl, IVsHiddenRegion** ppOut, ULONG* pcElFetched) override {
    if (!ppOut) return E_POINTER;
    ULONG n = 0;
    // Each pointer handed out carries a reference for the caller. With three regions and a cEl of
    // 2, the first call gives two and S_OK, the next gives one and S_FALSE.
    for (; n < cEl && next_ < regions_.size(); ++n, ++next_) ppOut[n] = regions_[next_].Get(), ppOut[n]->AddRef();
    if (pcElFetched) *pcElFetched = n;
    return n == cEl ? S_OK : S_FALSE;
  }
  HRESULT Reset() override {
    next_ = 0;
    return S_OK;
  }

 private:
  std::vector<kx::com::ComPtr<HiddenRegion>> regions_;
  std::size_t next_ = 0;
};

}  // namespace

HiddenRegion::HiddenRegion(HiddenTextSession* session, const NewHiddenRegion& r, IVsTextLineMarker* marker)
    : session_(session), type_(r.iType), state_(r.dwState), client_(r.dwClient),
      banner_(r.pszBanner ? r.pszBanner : u""), marker_(marker) {}

HRESULT HiddenRegion::GetType(int* p) {
  if (!p) return E_POINTER;
  *p = type_;
  // The value is written in either case; the return code alone tells that the region is no longer
  // live.
  return live() ? S_OK : E_UNEXPECTED;
}

HRESULT HiddenRegion::GetState(DWORD* p) {
  if (!p) return E_POINTER;
  *p = state_;
  return live() ? S_OK : E_UNEXPECTED;
}

HRESULT HiddenRegion::SetState(DWORD dwState, DWORD) {
  if (!live()) return E_UNEXPECTED;
  state_ = dwState;
  return S_OK;
}

HRESULT HiddenRegion::GetSpan(TextSpan* pSpan) {
  if (!pSpan) return E_POINTER;
  if (!live()) return E_UNEXPECTED;
  // The position is asked of the marker each time, as the region keeps no copy of the span it was
  // created with.
  return marker_->GetCurrentSpan(pSpan);
}

HRESULT HiddenRegion::SetSpan(const TextSpan* s) {
  if (!s) return E_POINTER;
  if (!live()) return E_UNEXPECTED;
  return marker_->ResetSpan(s->iStartLine, s->iStartIndex, s->iEndLine, s->iEndIndex);
}

HRESULT HiddenRegion::GetBanner(BSTR* p) {
  if (!p) return E_POINTER;
  *p = kx::com::AllocBstr(banner_);
  return live() ? S_OK : E_UNEXPECTED;
}

HRESULT HiddenRegion::GetClientData(DWORD* p) {
  if (!p) return E_POINTER;
  *p = client_;
  return live() ? S_OK : E_UNEXPECTED;
}

HRESULT HiddenRegion::Remove() {
  if (!live()) return E_UNEXPECTED;
  // Drop may release the last other reference to this region; `self` keeps the object alive until
  // session_ has been cleared.
  kx::com::ComPtr<HiddenRegion> self(this);
  marker_->Invalidate();
  session_->Drop(this);
  session_ = nullptr;
  return S_OK;
}

void HiddenTextSession::Drop(HiddenRegion* region) {
  std::erase_if(regions_, [&](const auto& r) { return r.Get() == region; });
}

HRESULT HiddenTextSession::AddHiddenRegions(DWORD, LONG cRegions, const NewHiddenRegion* rgHidReg,
                                            IVsEnumHiddenRegions** ppEnum) {
  if (ppEnum) *ppEnum = nullptr;
  // Zero regions with a null array are valid and give an empty enumerator.
  if (cRegions < 0 || (cRegions && !rgHidReg)) return E_INVALIDARG;
  auto markers = buffer_ ? buffer_.As<IVsTextLinesMarkers>() : kx::com::ComPtr<IVsTextLinesMarkers>();
  if (!markers) return E_UNEXPECTED;
  // New regions are gathered here first, so a marker that cannot be created leaves regions_ as it
  // was.
  std::vector<kx::com::ComPtr<HiddenRegion>> added;
  for (LONG i = 0; i < cRegions; ++i) {
    const TextSpan& s = rgHidReg[i].tsHiddenText;
    kx::com::ComPtr<IVsTextLineMarker> marker;
    HRESULT hr = markers->CreateLineMarker(-1, s.iStartLine, s.iStartIndex, s.iEndLine, s.iEndIndex, nullptr,
                                           marker.Put());
    if (FAILED(hr)) return hr;
    added.push_back(kx::com::Make<HiddenRegion>(this, rgHidReg[i], marker.Get()));
  }
  // The session takes its references before `added` is moved into the enumerator.
  regions_.insert(regions_.end(), added.begin(), added.end());
  if (ppEnum) *ppEnum = kx::com::Make<EnumRegions>(std::move(added)).Detach();
  return S_OK;
}

HRESULT HiddenTextSession::EnumHiddenRegions(DWORD dwFindFlags, DWORD dwCookie, const TextSpan* pSpan,
                                             IVsEnumHiddenRegions** ppEnum) {
  if (!ppEnum) return E_POINTER;
  *ppEnum = nullptr;
  if ((dwFindFlags & FHR_INTERSECTS_SPAN) && !pSpan) return E_INVALIDARG;
  std::vector<std::pair<TextSpan, kx::com::ComPtr<HiddenRegion>>> found;
  for (const auto& r : regions_) {
    TextSpan s{};
    DWORD client = 0;
    // A region that cannot give its span or client data is left out and does not fail the whole
    // call.
    if (FAILED(r->GetSpan(&s)) || FAILED(r->GetClientData(&client))) continue;
    if ((dwFindFlags & FHR_BY_CLIENT_DATA) && client != dwCookie) continue;
    // Touching counts as intersecting: a region that ends at (4,2) is kept for a span that starts
    // at (4,2), as neither is strictly before the other.
    if ((dwFindFlags & FHR_INTERSECTS_SPAN) &&
        (Before(s.iEndLine, s.iEndIndex, pSpan->iStartLine, pSpan->iStartIndex) ||
         Before(pSpan->iEndLine, pSpan->iEndIndex, s.iStartLine, s.iStartIndex)))
      continue;
    found.emplace_back(s, r);
  }
  // The list is in the order of adding; the result is ordered by start, and regions with equal
  // starts keep the order of adding.
  std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    return Before(a.first.iStartLine, a.first.iStartIndex, b.first.iStartLine, b.first.iStartIndex);
  });
  std::vector<kx::com::ComPtr<HiddenRegion>> regions;
  for (auto& f : found) regions.push_back(std::move(f.second));
  *ppEnum = kx::com::Make<EnumRegions>(std::move(regions)).Detach();
  return S_OK;
}

// Remove takes the region off regions_ through Drop, so the loop takes the last one until none is
// left and does not iterate over a changing list. With the buffer released, AddHiddenRegions then
// answers valid arguments with E_UNEXPECTED.
HRESULT HiddenTextSession::Terminate() {
  while (!regions_.empty()) regions_.back()->Remove();
  buffer_.Reset();
  return S_OK;
}

}  // namespace kx::host
