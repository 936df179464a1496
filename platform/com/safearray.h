#pragma once
// SAFEARRAY in its standard layout. A hidden 16-byte header sits before the
// descriptor: for FADF_RECORD the element type's IRecordInfo* is the pointer just
// before it, for FADF_HAVEIID the IID fills the header, for FADF_HAVEVARTYPE the
// element VARTYPE is the DWORD just before it.
//
// Dimensions are kept as the standard does: rgsabound holds them last-first
// (rgsabound[cDims - 1] is the leftmost), index vectors (rgIndices) list the leftmost
// index first, and the leftmost index varies fastest in memory. Functions that take
// bounds (SafeArrayCreate) take them leftmost first.
#include <cstddef>

#include "platform/com/types.h"
#include "platform/com/unknown.h"
#include "platform/com/variant.h"

struct IRecordInfo;

struct SAFEARRAYBOUND {
  ULONG cElements;
  LONG lLbound;
};

struct SAFEARRAY {
  USHORT cDims;
  USHORT fFeatures;
  ULONG cbElements;
  ULONG cLocks;
  PVOID pvData;
  SAFEARRAYBOUND rgsabound[1];
};
using LPSAFEARRAY = SAFEARRAY*;

static_assert(offsetof(SAFEARRAY, cDims) == 0);
static_assert(offsetof(SAFEARRAY, fFeatures) == 2);
static_assert(offsetof(SAFEARRAY, cbElements) == 4);
static_assert(offsetof(SAFEARRAY, cLocks) == 8);
static_assert(offsetof(SAFEARRAY, pvData) == (sizeof(void*) == 8 ? 16 : 12));
static_assert(offsetof(SAFEARRAY, rgsabound) == (sizeof(void*) == 8 ? 24 : 16));
static_assert(sizeof(SAFEARRAYBOUND) == 8);

constexpr USHORT FADF_AUTO = 0x0001;
constexpr USHORT FADF_STATIC = 0x0002;
constexpr USHORT FADF_EMBEDDED = 0x0004;
constexpr USHORT FADF_FIXEDSIZE = 0x0010;
constexpr USHORT FADF_RECORD = 0x0020;
constexpr USHORT FADF_HAVEIID = 0x0040;
constexpr USHORT FADF_HAVEVARTYPE = 0x0080;
constexpr USHORT FADF_BSTR = 0x0100;
constexpr USHORT FADF_UNKNOWN = 0x0200;
constexpr USHORT FADF_DISPATCH = 0x0400;
constexpr USHORT FADF_VARIANT = 0x0800;
constexpr USHORT FADF_RESERVED = 0xF008;

// The flat API has C linkage, so C clients and ctypes can call it by name.
extern "C" {
// Element types: VT_I1..VT_UI8, VT_INT, VT_UINT, VT_R4, VT_R8, VT_DATE, VT_CY, VT_BOOL,
// VT_ERROR, VT_BSTR, VT_VARIANT, VT_UNKNOWN, VT_DISPATCH, and VT_RECORD through
// SafeArrayCreateEx with the IRecordInfo as pvExtra. Null on bad arguments.
SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, const SAFEARRAYBOUND* rgsabound);
SAFEARRAY* SafeArrayCreateEx(VARTYPE vt, UINT cDims, const SAFEARRAYBOUND* rgsabound, PVOID pvExtra);
SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements);
SAFEARRAY* SafeArrayCreateVectorEx(VARTYPE vt, LONG lLbound, ULONG cElements, PVOID pvExtra);
// Clears every element (BSTR freed, VARIANT cleared, interface released, record
// cleared) and frees the array; DISP_E_ARRAYISLOCKED while locked.
HRESULT SafeArrayDestroy(SAFEARRAY* psa);

HRESULT SafeArrayAllocDescriptor(UINT cDims, SAFEARRAY** ppsaOut);
HRESULT SafeArrayAllocDescriptorEx(VARTYPE vt, UINT cDims, SAFEARRAY** ppsaOut);
HRESULT SafeArrayAllocData(SAFEARRAY* psa);
HRESULT SafeArrayDestroyData(SAFEARRAY* psa);
HRESULT SafeArrayDestroyDescriptor(SAFEARRAY* psa);

// Deep copy (elements copied as SafeArrayPutElement would).
HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut);

// Store a copy of *pv (BSTR: pv is the BSTR itself; VARIANT: VARIANT*; interface: the
// pointer itself; record: pointer to the record; else pointer to the value),
// releasing what the element held.
HRESULT SafeArrayPutElement(SAFEARRAY* psa, const LONG* rgIndices, void* pv);
// Copies the element into *pv, which is treated as uninitialised (the caller owns
// the copy: BSTR duplicated, VARIANT copied, interface AddRef'ed, record copied).
HRESULT SafeArrayGetElement(SAFEARRAY* psa, const LONG* rgIndices, void* pv);
HRESULT SafeArrayPtrOfIndex(SAFEARRAY* psa, const LONG* rgIndices, void** ppvData);

UINT SafeArrayGetDim(SAFEARRAY* psa);
UINT SafeArrayGetElemsize(SAFEARRAY* psa);
// nDim counts from 1 (the leftmost dimension).
HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound);
HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound);
HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt);
// AddRefs the element type's record info.
HRESULT SafeArrayGetRecordInfo(SAFEARRAY* psa, IRecordInfo** prinfo);
// For a VT_RECORD descriptor from SafeArrayAllocDescriptorEx (AddRefs; sets cbElements).
HRESULT SafeArraySetRecordInfo(SAFEARRAY* psa, IRecordInfo* prinfo);
HRESULT SafeArrayGetIID(SAFEARRAY* psa, GUID* pguid);

HRESULT SafeArrayLock(SAFEARRAY* psa);
HRESULT SafeArrayUnlock(SAFEARRAY* psa);
HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData);
HRESULT SafeArrayUnaccessData(SAFEARRAY* psa);

// Changes the bounds of the rightmost (slowest varying) dimension; shrinking clears the elements
// that go, growing zero-initialises the new ones.
HRESULT SafeArrayRedim(SAFEARRAY* psa, const SAFEARRAYBOUND* psaboundNew);
}  // extern "C"


namespace kx::com {

// Locks an array's data for the lifetime of the object.
class SafeArrayData {
 public:
  explicit SafeArrayData(SAFEARRAY* psa) : psa_(psa) {
    if (psa_ && FAILED(SafeArrayAccessData(psa_, &data_))) psa_ = nullptr;
  }
  ~SafeArrayData() {
    if (psa_) SafeArrayUnaccessData(psa_);
  }
  SafeArrayData(const SafeArrayData&) = delete;
  SafeArrayData& operator=(const SafeArrayData&) = delete;
  bool Ok() const { return psa_ != nullptr; }
  template <class T>
  T* As() const {
    return static_cast<T*>(data_);
  }

 private:
  SAFEARRAY* psa_;
  void* data_ = nullptr;
};

// Owns one SAFEARRAY.
class SafeArray {
 public:
  SafeArray() = default;
  explicit SafeArray(SAFEARRAY* psa) noexcept : psa_(psa) {}
  SafeArray(SafeArray&& o) noexcept : psa_(o.Detach()) {}
  SafeArray& operator=(SafeArray&& o) noexcept {
    if (this != &o) Reset(o.Detach());
    return *this;
  }
  SafeArray(const SafeArray&) = delete;
  SafeArray& operator=(const SafeArray&) = delete;
  ~SafeArray() { Reset(); }

  SAFEARRAY* Get() const noexcept { return psa_; }
  SAFEARRAY** Put() {
    Reset();
    return &psa_;
  }
  [[nodiscard]] SAFEARRAY* Detach() noexcept {
    SAFEARRAY* p = psa_;
    psa_ = nullptr;
    return p;
  }
  void Reset(SAFEARRAY* p = nullptr) {
    if (psa_) SafeArrayDestroy(psa_);
    psa_ = p;
  }
  explicit operator bool() const noexcept { return psa_ != nullptr; }
  // Element count of a one-dimensional array (0 for none).
  ULONG Count() const noexcept { return psa_ && psa_->cDims ? psa_->rgsabound[0].cElements : 0; }

 private:
  SAFEARRAY* psa_ = nullptr;
};

}  // namespace kx::com
