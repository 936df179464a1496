#pragma once
// The enumerators the engine hands out: a fixed list and a cursor. Interface lists
// hold a reference on each element; record lists hold their own copies of the
// records. Next hands out new references and new BSTRs, which the caller owns.
#include <algorithm>
#include <memory>
#include <vector>

#include "debughost/module/host_module.h"
#include "platform/ad7/ad7.h"
#include "platform/com/object.h"

namespace debughost {

// The cursor rules every enumerator shares.
class EnumCursor {
 protected:
  explicit EnumCursor(std::size_t size, std::size_t position = 0) : size_(size), pos_(position) {}
  ULONG Take(ULONG count) {
    ULONG n = static_cast<ULONG>(std::min<std::size_t>(count, size_ - pos_));
    pos_ += n;
    return n;
  }
  HRESULT SkipItems(ULONG count) {
    if (count > size_ - pos_) {
      pos_ = size_;
      return S_FALSE;
    }
    pos_ += count;
    return S_OK;
  }
  std::size_t size_;
  std::size_t pos_;
};

template <class IEnum, class IElem, bool Cloneable>
class CEnumInterfaces : public kx::com::Object<IEnum>, private EnumCursor {
 public:
  using List = std::vector<kx::com::ComPtr<IElem>>;
  explicit CEnumInterfaces(List items)
      : CEnumInterfaces(std::make_shared<const List>(std::move(items)), 0) {}

  HRESULT Next(ULONG count, IElem** out, ULONG* fetched) override {
    if (!out) return E_POINTER;
    std::size_t first = pos_;
    ULONG n = Take(count);
    for (ULONG i = 0; i < n; ++i) (*items_)[first + i].CopyTo(&out[i]);
    if (fetched) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT Skip(ULONG count) override { return SkipItems(count); }
  HRESULT Reset() override {
    pos_ = 0;
    return S_OK;
  }
  HRESULT Clone(IEnum** clone) override {
    if constexpr (!Cloneable) {
      return E_NOTIMPL;
    } else {
      if (!clone) return E_POINTER;
      // The clone shares the list and starts where this one stands.
      *clone = new CEnumInterfaces(items_, pos_);
      return S_OK;
    }
  }
  HRESULT GetCount(ULONG* count) override {
    if (!count) return E_POINTER;
    *count = static_cast<ULONG>(size_);
    return S_OK;
  }

 private:
  CEnumInterfaces(std::shared_ptr<const List> items, std::size_t position)
      : EnumCursor(items->size(), position), items_(std::move(items)) {}
  std::shared_ptr<const List> items_;
  HostObjectLock lock_;
};

using CEnumThreads = CEnumInterfaces<IEnumDebugThreads2, IDebugThread2, false>;
using CEnumBoundBreakpoints =
    CEnumInterfaces<IEnumDebugBoundBreakpoints2, IDebugBoundBreakpoint2, true>;

// Copying and clearing the records of the record enumerators.
void CopyRecord(const FRAMEINFO& from, FRAMEINFO* to);
void ClearRecord(FRAMEINFO* record);
void CopyRecord(const DEBUG_PROPERTY_INFO& from, DEBUG_PROPERTY_INFO* to);
void ClearRecord(DEBUG_PROPERTY_INFO* record);

// Takes over the records it is given (their BSTRs and references); Clone is E_NOTIMPL.
template <class IEnum, class Record>
class CEnumRecords : public kx::com::Object<IEnum>, private EnumCursor {
 public:
  explicit CEnumRecords(std::vector<Record> records)
      : EnumCursor(records.size()), records_(std::move(records)) {}
  ~CEnumRecords() override {
    for (Record& r : records_) ClearRecord(&r);
  }

  HRESULT Next(ULONG count, Record* out, ULONG* fetched) override {
    if (!out) return E_POINTER;
    std::size_t first = pos_;
    ULONG n = Take(count);
    for (ULONG i = 0; i < n; ++i) CopyRecord(records_[first + i], &out[i]);
    if (fetched) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT Skip(ULONG count) override { return SkipItems(count); }
  HRESULT Reset() override {
    pos_ = 0;
    return S_OK;
  }
  HRESULT Clone(IEnum**) override { return E_NOTIMPL; }
  HRESULT GetCount(ULONG* count) override {
    if (!count) return E_POINTER;
    *count = static_cast<ULONG>(size_);
    return S_OK;
  }

 private:
  std::vector<Record> records_;
  HostObjectLock lock_;
};

using CEnumFrameInfo = CEnumRecords<IEnumDebugFrameInfo2, FRAMEINFO>;
using CEnumPropertyInfo = CEnumRecords<IEnumDebugPropertyInfo2, DEBUG_PROPERTY_INFO>;

}  // namespace debughost
