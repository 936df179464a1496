/*
 * A session owns its regions, and each region points back at its session for as long as it is
 * live. The session also holds a reference to its buffer, which is the key TextManager uses to
 * find the session again. Text positions are left to the markers, so a region needs both its
 * session and its marker.
 */
#pragma once
// Hidden-text sessions: per buffer, the outlining regions a language adds,
// each following the buffer's edits through a marker of its own.
#include <string>
#include <vector>

#include "platform/com/comptr.h"
#include "platform/com/object.h"
#include "platform/vsip/hidden_regions.h"
#include "platform/vsip/text_markers.h"

namespace kx::host {

class HiddenTextSession;

class HiddenRegion final : public kx::com::Object<IVsHiddenRegion> {
 public:
  HiddenRegion(HiddenTextSession* session, const NewHiddenRegion& r, IVsTextLineMarker* marker);
  // Clears only the back pointer; the marker and the stored values stay as they are.
  void Detach() { session_ = nullptr; }
  bool live() const { return session_ != nullptr; }

  HRESULT GetType(int* piHiddenRegionType) override;
  HRESULT GetState(DWORD* dwState) override;
  HRESULT SetState(DWORD dwState, DWORD dwUpdateFlags) override;
  HRESULT GetSpan(TextSpan* pSpan) override;
  HRESULT SetSpan(const TextSpan* pSpan) override;
  HRESULT GetBanner(BSTR* pbstrBanner) override;
  HRESULT GetClientData(DWORD* pdwData) override;
  HRESULT Remove() override;

 private:
  // Not counted: the session's regions_ already holds a reference to the region, and a counted
  // pointer back would form a cycle. Null after Detach.
  HiddenTextSession* session_;
  int type_;
  DWORD state_;
  DWORD client_;
  std::u16string banner_;
  kx::com::ComPtr<IVsTextLineMarker> marker_;
};

class HiddenTextSession final : public kx::com::Object<IVsHiddenTextSession> {
 public:
  explicit HiddenTextSession(IUnknown* buffer) : buffer_(buffer) {}
  // A null result makes TextManager drop the session at its next lookup.
  IUnknown* buffer() const { return buffer_.Get(); }
  void Drop(HiddenRegion* region);

  HRESULT AddHiddenRegions(DWORD dwUpdateFlags, LONG cRegions, const NewHiddenRegion* rgHidReg,
                           IVsEnumHiddenRegions** ppEnum) override;
  HRESULT EnumHiddenRegions(DWORD dwFindFlags, DWORD dwCookie, const TextSpan* pSpan,
                            IVsEnumHiddenRegions** ppEnum) override;
  HRESULT UnadviseClient() override { return S_OK; }
  HRESULT Terminate() override;

 private:
  kx::com::ComPtr<IUnknown> buffer_;
  std::vector<kx::com::ComPtr<HiddenRegion>> regions_;
};

}  // namespace kx::host
