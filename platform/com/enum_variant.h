/*
 * Walks a private list of VARIANT values through the standard COM enumeration calls. Next, Skip
 * and Reset share one cursor, pos_, which stays between zero and the list size. A clone gets its
 * own copy of both list and cursor, so the two then move independently.
 */
#pragma once
// IEnumVARIANT over a list of values taken when the enumerator is made: what an
// automation collection's _NewEnum hands out.
#include <utility>
#include <vector>

#include "platform/com/object.h"
#include "platform/com/variant.h"

struct IEnumVARIANT : IUnknown {
  KX_INTERFACE_ID("00020404-0000-0000-C000-000000000046", IUnknown);
  virtual HRESULT Next(ULONG celt, VARIANT* rgVar, ULONG* pCeltFetched) = 0;
  virtual HRESULT Skip(ULONG celt) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(IEnumVARIANT** ppEnum) = 0;
};

namespace kx::com {

class EnumVariant final : public Object<IEnumVARIANT> {
 public:
  explicit EnumVariant(std::vector<Variant> items, std::size_t pos = 0) : items_(std::move(items)), pos_(pos) {}

  HRESULT Next(ULONG celt, VARIANT* out, ULONG* fetched) override {
    if (!out && celt) return E_POINTER;
    ULONG n = 0;
    for (; n < celt && pos_ < items_.size(); ++n, ++pos_) {
      // VariantCopy clears its destination first, so an uninitialised caller slot must be made
      // empty before it. With 2 values left, Next(5) fills two slots, reports 2 and returns
      // S_FALSE.
      VariantInit(&out[n]);
      VariantCopy(&out[n], &items_[pos_]);
    }
    if (fetched) *fetched = n;
    return n == celt ? S_OK : S_FALSE;
  }
  HRESULT Skip(ULONG celt) override {
    std::size_t left = items_.size() - pos_;
    // Capping the step at what is left keeps the cursor from passing the end.
    pos_ += std::min<std::size_t>(celt, left);
    return celt <= left ? S_OK : S_FALSE;
  }
  HRESULT Reset() override {
    pos_ = 0;
    return S_OK;
  }
  HRESULT Clone(IEnumVARIANT** out) override {
    if (!out) return E_POINTER;
    *out = new EnumVariant(items_, pos_);
    return S_OK;
  }

 private:
  std::vector<Variant> items_;
  std::size_t pos_;
};

// The enumerator as the IUnknown that _NewEnum returns.
inline ComPtr<IUnknown> MakeEnumVariant(std::vector<Variant> items) {
  auto e = Make<EnumVariant>(std::move(items));
  return ComPtr<IUnknown>(e->GetUnknown());
}

}  // namespace kx::com
