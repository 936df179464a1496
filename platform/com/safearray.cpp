/*
 * Builds, copies, indexes, resizes and frees SAFEARRAYs whose element type is described by feature
 * bits plus a hidden header in front of the descriptor. Creation allocates a zeroed descriptor,
 * lets SetupType fill the type details, stores the bounds reversed, then allocates the data.
 * Element access turns an index vector into a cell number and then branches on the element kind,
 * so ownership rules for strings, variants, interfaces and records sit in a few shared helpers.
 * The lock count blocks destruction and resizing while it is non-zero. Data must be destroyed
 * before the descriptor, because clearing records needs the record info kept in the header.
 */
#include "platform/com/safearray.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/com/dispatch.h"
#include "platform/com/recordinfo.h"

namespace {

constexpr std::size_t kHeader = 16;  // hidden header before the descriptor
// Ceiling of 2^40 for both the element count and the data size in bytes, which keeps later
// count-times-size products from overflowing.
constexpr std::size_t kMaxBytes = std::size_t(1) << 40;

// Start of the real heap block. Callers hold a pointer 16 bytes into it, so this address, not psa,
// is the one to pass to free.
char* HeaderBase(SAFEARRAY* psa) { return reinterpret_cast<char*>(psa) - kHeader; }
// The three slots below share the same 16 bytes: this pointer ends where the descriptor begins,
// the VARTYPE takes the last 4 bytes, and the IID fills the whole header. Only one can be in use
// per array, and the feature bits say which.
IRecordInfo*& RecordInfoSlot(SAFEARRAY* psa) { return reinterpret_cast<IRecordInfo**>(psa)[-1]; }
DWORD& VartypeSlot(SAFEARRAY* psa) { return reinterpret_cast<DWORD*>(psa)[-1]; }
GUID* IidSlot(SAFEARRAY* psa) { return reinterpret_cast<GUID*>(HeaderBase(psa)); }

enum class Kind { kPlain, kBstr, kVariant, kUnknown, kRecord };

// Chooses how elements are owned. VT_UNKNOWN and VT_DISPATCH arrays share one kind because both
// hold reference-counted interface pointers; an array with none of these bits is treated as raw
// bytes.
Kind KindOf(const SAFEARRAY* psa) {
  if (psa->fFeatures & FADF_RECORD) return Kind::kRecord;
  if (psa->fFeatures & FADF_BSTR) return Kind::kBstr;
  if (psa->fFeatures & FADF_VARIANT) return Kind::kVariant;
  if (psa->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) return Kind::kUnknown;
  return Kind::kPlain;
}

// Multiplies the bounds, dividing the ceiling before each step so the product cannot wrap. A zero
// bound makes the count 0 and also skips the division by c. On failure *count is left untouched.
bool ElementCount(const SAFEARRAY* psa, std::size_t* count) {
  std::size_t n = 1;
  for (USHORT i = 0; i < psa->cDims; ++i) {
    std::size_t c = psa->rgsabound[i].cElements;
    if (c != 0 && n > kMaxBytes / c) return false;
    n *= c;
  }
  if (psa->cbElements && n > kMaxBytes / psa->cbElements) return false;
  *count = n;
  return true;
}

char* ElementAt(SAFEARRAY* psa, std::size_t i) { return static_cast<char*>(psa->pvData) + i * psa->cbElements; }

// Converts indices, leftmost first, to a linear cell number. With bounds of 3 and 4 elements, both
// from 0, indices {2, 1} give 2*1 + 1*3 = 5, since the stride grows from 1 to 3 after the leftmost
// dimension.
HRESULT CellOffset(SAFEARRAY* psa, const LONG* rgIndices, std::size_t* cell) {
  if (!rgIndices) return E_INVALIDARG;
  std::size_t offset = 0, stride = 1;
  for (USHORT d = 0; d < psa->cDims; ++d) {
    const SAFEARRAYBOUND& b = psa->rgsabound[psa->cDims - 1 - d];
    // Widened to 64 bits because the difference of two LONGs can exceed the LONG range, for
    // example index 2147483647 with lower bound -1.
    long long rel = static_cast<long long>(rgIndices[d]) - b.lLbound;
    if (rel < 0 || rel >= static_cast<long long>(b.cElements)) return DISP_E_BADINDEX;
    offset += static_cast<std::size_t>(rel) * stride;
    stride *= b.cElements;
  }
  *cell = offset;
  return S_OK;
}

// Releases what an element owns. Strings and interface pointers are also set to null, so clearing
// the same element twice does not free it twice.
void ClearElement(SAFEARRAY* psa, Kind kind, void* elem) {
  switch (kind) {
    case Kind::kBstr: {
      BSTR& b = *static_cast<BSTR*>(elem);
      SysFreeString(b);
      b = nullptr;
      break;
    }
    case Kind::kVariant: VariantClear(static_cast<VARIANT*>(elem)); break;
    case Kind::kUnknown: {
      IUnknown*& p = *static_cast<IUnknown**>(elem);
      if (p) p->Release();
      p = nullptr;
      break;
    }
    case Kind::kRecord:
      if (IRecordInfo* ri = RecordInfoSlot(psa)) ri->RecordClear(elem);
      break;
    case Kind::kPlain: break;
  }
}

// Copies an element into dest, which is treated as uninitialised memory.
HRESULT CopyElementOut(SAFEARRAY* psa, Kind kind, void* elem, void* dest) {
  switch (kind) {
    case Kind::kBstr: {
      BSTR src = *static_cast<BSTR*>(elem);
      BSTR copy = kx::com::CopyBstr(src);
      // A null BSTR is a valid value and copies to null; a null result is an allocation failure
      // only when the source was not null.
      if (src && !copy) return E_OUTOFMEMORY;
      *static_cast<BSTR*>(dest) = copy;
      return S_OK;
    }
    case Kind::kVariant:
      // VariantCopy clears its destination first, so uninitialised memory has to become VT_EMPTY
      // before the call.
      VariantInit(static_cast<VARIANT*>(dest));
      return VariantCopy(static_cast<VARIANT*>(dest), static_cast<VARIANT*>(elem));
    case Kind::kUnknown: {
      IUnknown* p = *static_cast<IUnknown**>(elem);
      if (p) p->AddRef();
      *static_cast<IUnknown**>(dest) = p;
      return S_OK;
    }
    case Kind::kRecord: {
      IRecordInfo* ri = RecordInfoSlot(psa);
      if (!ri) return E_UNEXPECTED;
      return ri->RecordCopy(elem, dest);
    }
    case Kind::kPlain:
      std::memcpy(dest, elem, psa->cbElements);
      return S_OK;
  }
  return E_UNEXPECTED;
}

bool IsSupportedElement(VARTYPE vt) {
  switch (vt) {
    case VT_I1: case VT_UI1: case VT_I2: case VT_UI2: case VT_I4: case VT_UI4: case VT_INT:
    case VT_UINT: case VT_I8: case VT_UI8: case VT_R4: case VT_R8: case VT_DATE: case VT_CY:
    case VT_BOOL: case VT_ERROR: case VT_BSTR: case VT_VARIANT: case VT_UNKNOWN: case VT_DISPATCH:
    case VT_RECORD:
      return true;
    default:
      return false;
  }
}

// Allocates header and descriptor as one zeroed block. SAFEARRAY already contains one bound, hence
// cDims - 1 extra ones: on a 64-bit build two dimensions take 16 + 32 + 8 = 56 bytes. The limit of
// 0xFFFF matches the USHORT that stores cDims.
SAFEARRAY* AllocDescriptorRaw(UINT cDims) {
  if (cDims == 0 || cDims > 0xFFFF) return nullptr;
  std::size_t size = kHeader + sizeof(SAFEARRAY) + (cDims - 1) * sizeof(SAFEARRAYBOUND);
  char* base = static_cast<char*>(std::calloc(1, size));
  if (!base) return nullptr;
  auto* psa = reinterpret_cast<SAFEARRAY*>(base + kHeader);
  psa->cDims = static_cast<USHORT>(cDims);
  return psa;
}

// Sets the type features, element size and hidden header for vt.
HRESULT SetupType(SAFEARRAY* psa, VARTYPE vt, PVOID extra) {
  if (!IsSupportedElement(vt)) return DISP_E_BADVARTYPE;
  if (vt == VT_RECORD) {
    auto* ri = static_cast<IRecordInfo*>(extra);
    if (!ri) return E_INVALIDARG;
    ULONG size = 0;
    HRESULT hr = ri->GetSize(&size);
    if (FAILED(hr)) return hr;
    if (size == 0) return E_INVALIDARG;
    // Set only once the size is known to be good, so a failed setup leaves no record flag behind
    // and FreeDescriptor has no reference to release.
    psa->fFeatures |= FADF_RECORD;
    psa->cbElements = size;
    ri->AddRef();
    RecordInfoSlot(psa) = ri;
    return S_OK;
  }
  psa->cbElements = static_cast<ULONG>(kx::com::VarTypeSize(vt));
  switch (vt) {
    case VT_BSTR: psa->fFeatures |= FADF_BSTR | FADF_HAVEVARTYPE; break;
    case VT_VARIANT: psa->fFeatures |= FADF_VARIANT | FADF_HAVEVARTYPE; break;
    case VT_UNKNOWN:
    case VT_DISPATCH:
      psa->fFeatures |= (vt == VT_DISPATCH ? FADF_DISPATCH : FADF_UNKNOWN) | FADF_HAVEIID;
      *IidSlot(psa) = extra ? *static_cast<const GUID*>(extra) : (vt == VT_DISPATCH ? IID_IDispatch : IID_IUnknown);
      // Returns before the VARTYPE is stored, because that write would overwrite the last 4 bytes
      // of the IID.
      return S_OK;
    default: psa->fFeatures |= FADF_HAVEVARTYPE; break;
  }
  VartypeSlot(psa) = vt;
  return S_OK;
}

// Drops the array's reference on its record info and frees the block. It does not touch pvData, so
// the caller must have dealt with the data first.
void FreeDescriptor(SAFEARRAY* psa) {
  if ((psa->fFeatures & FADF_RECORD) && RecordInfoSlot(psa)) {
    RecordInfoSlot(psa)->Release();
    RecordInfoSlot(psa) = nullptr;
  }
  std::free(HeaderBase(psa));
}

// Runs RecordInit on each new record, since only the record info defines a record's initial state.
HRESULT InitElements(SAFEARRAY* psa) {
  if (KindOf(psa) != Kind::kRecord) return S_OK;  // zeroed memory is empty
  std::size_t n;
  if (!ElementCount(psa, &n)) return E_OUTOFMEMORY;
  IRecordInfo* ri = RecordInfoSlot(psa);
  for (std::size_t i = 0; i < n; ++i) ri->RecordInit(ElementAt(psa, i));
  return S_OK;
}

}  // namespace

HRESULT SafeArrayAllocDescriptor(UINT cDims, SAFEARRAY** ppsaOut) {
  if (!ppsaOut) return E_POINTER;
  *ppsaOut = nullptr;
  if (cDims == 0 || cDims > 0xFFFF) return E_INVALIDARG;
  SAFEARRAY* psa = AllocDescriptorRaw(cDims);
  if (!psa) return E_OUTOFMEMORY;
  *ppsaOut = psa;
  return S_OK;
}

HRESULT SafeArrayAllocDescriptorEx(VARTYPE vt, UINT cDims, SAFEARRAY** ppsaOut) {
  HRESULT hr = SafeArrayAllocDescriptor(cDims, ppsaOut);
  if (FAILED(hr)) return hr;
  // SetupType would reject VT_RECORD without an IRecordInfo, so just the flag is set. The element
  // size stays 0 until SafeArraySetRecordInfo supplies the type.
  if (vt == VT_RECORD) {
    (*ppsaOut)->fFeatures |= FADF_RECORD;  // the record info follows later
    return S_OK;
  }
  hr = SetupType(*ppsaOut, vt, nullptr);
  if (FAILED(hr)) {
    FreeDescriptor(*ppsaOut);
    *ppsaOut = nullptr;
  }
  return hr;
}

// Expects bounds and element size to be in place already. Existing data is refused rather than
// replaced, and an array of zero bytes succeeds with pvData left null.
HRESULT SafeArrayAllocData(SAFEARRAY* psa) {
  if (!psa) return E_INVALIDARG;
  if (psa->pvData) return E_UNEXPECTED;
  std::size_t n;
  if (!ElementCount(psa, &n)) return E_OUTOFMEMORY;
  std::size_t bytes = n * psa->cbElements;
  if (bytes == 0) return S_OK;
  psa->pvData = std::calloc(1, bytes);
  if (!psa->pvData) return E_OUTOFMEMORY;
  return InitElements(psa);
}

HRESULT SafeArrayDestroyData(SAFEARRAY* psa) {
  if (!psa) return E_INVALIDARG;
  if (psa->cLocks) return DISP_E_ARRAYISLOCKED;
  if (psa->pvData) {
    // Starts at 0 so that the loop below runs no iterations if ElementCount rejects the bounds.
    std::size_t n = 0;
    ElementCount(psa, &n);
    Kind kind = KindOf(psa);
    if (kind != Kind::kPlain)
      for (std::size_t i = 0; i < n; ++i) ClearElement(psa, kind, ElementAt(psa, i));
    // Memory flagged as automatic, static or embedded is not owned by this heap: its elements are
    // cleared, but the block and pvData stay.
    if (!(psa->fFeatures & (FADF_AUTO | FADF_STATIC | FADF_EMBEDDED))) {
      std::free(psa->pvData);
      psa->pvData = nullptr;
    }
  }
  return S_OK;
}

HRESULT SafeArrayDestroyDescriptor(SAFEARRAY* psa) {
  if (!psa) return E_INVALIDARG;
  if (psa->cLocks) return DISP_E_ARRAYISLOCKED;
  FreeDescriptor(psa);
  return S_OK;
}

HRESULT SafeArrayDestroy(SAFEARRAY* psa) {
  if (!psa) return S_OK;
  if (psa->cLocks) return DISP_E_ARRAYISLOCKED;
  HRESULT hr = SafeArrayDestroyData(psa);
  if (FAILED(hr)) return hr;
  return SafeArrayDestroyDescriptor(psa);
}

SAFEARRAY* SafeArrayCreateEx(VARTYPE vt, UINT cDims, const SAFEARRAYBOUND* rgsabound, PVOID pvExtra) {
  if (!rgsabound || cDims == 0 || cDims > 0xFFFF) return nullptr;
  SAFEARRAY* psa = AllocDescriptorRaw(cDims);
  if (!psa) return nullptr;
  // pvExtra is the IRecordInfo for records or an optional IID pointer for interfaces. Every
  // failure here reaches the caller as null, with no error code.
  if (FAILED(SetupType(psa, vt, pvExtra))) {
    FreeDescriptor(psa);
    return nullptr;
  }
  // Callers list bounds leftmost first but the descriptor keeps them last-first: for {3, 4}
  // elements, rgsabound[1] gets 3 and rgsabound[0] gets 4.
  for (UINT i = 0; i < cDims; ++i) psa->rgsabound[cDims - 1 - i] = rgsabound[i];
  if (FAILED(SafeArrayAllocData(psa))) {
    FreeDescriptor(psa);
    return nullptr;
  }
  return psa;
}

SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, const SAFEARRAYBOUND* rgsabound) {
  if (vt == VT_RECORD) return nullptr;  // needs its IRecordInfo: SafeArrayCreateEx
  return SafeArrayCreateEx(vt, cDims, rgsabound, nullptr);
}

SAFEARRAY* SafeArrayCreateVectorEx(VARTYPE vt, LONG lLbound, ULONG cElements, PVOID pvExtra) {
  SAFEARRAYBOUND b{cElements, lLbound};
  return SafeArrayCreateEx(vt, 1, &b, pvExtra);
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements) {
  if (vt == VT_RECORD) return nullptr;
  return SafeArrayCreateVectorEx(vt, lLbound, cElements, nullptr);
}

HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut) {
  if (!ppsaOut) return E_INVALIDARG;
  *ppsaOut = nullptr;
  if (!psa) return S_OK;
  SAFEARRAY* copy = AllocDescriptorRaw(psa->cDims);
  if (!copy) return E_OUTOFMEMORY;
  // Brings over the IID, VARTYPE or record info pointer in one go. The pointer arrives without a
  // reference of its own, which is why AddRef follows before any path that may free the copy.
  std::memcpy(HeaderBase(copy), HeaderBase(psa), kHeader);
  // The copy's data comes from the heap, so flags that describe the source's storage or forbid
  // resizing must not carry over. The lock count is not copied either; the copy starts unlocked.
  copy->fFeatures = psa->fFeatures & ~(FADF_AUTO | FADF_STATIC | FADF_EMBEDDED | FADF_FIXEDSIZE);
  copy->cbElements = psa->cbElements;
  for (USHORT i = 0; i < psa->cDims; ++i) copy->rgsabound[i] = psa->rgsabound[i];
  if ((copy->fFeatures & FADF_RECORD) && RecordInfoSlot(copy)) RecordInfoSlot(copy)->AddRef();
  if (!psa->pvData) {
    *ppsaOut = copy;
    return S_OK;
  }
  std::size_t n;
  if (!ElementCount(psa, &n)) {
    FreeDescriptor(copy);
    return E_OUTOFMEMORY;
  }
  if (n * psa->cbElements != 0) {
    copy->pvData = std::calloc(1, n * psa->cbElements);
    if (!copy->pvData) {
      FreeDescriptor(copy);
      return E_OUTOFMEMORY;
    }
  }
  Kind kind = KindOf(psa);
  for (std::size_t i = 0; i < n; ++i) {
    HRESULT hr = CopyElementOut(psa, kind, ElementAt(psa, i), ElementAt(copy, i));
    if (FAILED(hr)) {
      // Elements not yet copied are zero, which clears as empty.
      SafeArrayDestroy(copy);
      return hr;
    }
  }
  *ppsaOut = copy;
  return S_OK;
}

// Yields a pointer into the array itself, not a copy, and takes no lock. A bad index is reported
// before missing data, so an empty array gives DISP_E_BADINDEX.
HRESULT SafeArrayPtrOfIndex(SAFEARRAY* psa, const LONG* rgIndices, void** ppvData) {
  if (!psa || !ppvData) return E_INVALIDARG;
  std::size_t cell;
  HRESULT hr = CellOffset(psa, rgIndices, &cell);
  if (FAILED(hr)) return hr;
  if (!psa->pvData) return E_UNEXPECTED;
  *ppvData = ElementAt(psa, cell);
  return S_OK;
}

HRESULT SafeArrayPutElement(SAFEARRAY* psa, const LONG* rgIndices, void* pv) {
  if (!psa) return E_INVALIDARG;
  void* elem;
  HRESULT hr = SafeArrayPtrOfIndex(psa, rgIndices, &elem);
  if (FAILED(hr)) return hr;
  Kind kind = KindOf(psa);
  // For strings and interfaces pv is the value itself, so null is storable; for the other kinds pv
  // is an address to read from.
  if (!pv && kind != Kind::kBstr && kind != Kind::kUnknown) return E_INVALIDARG;
  // Copying and releasing can run code of the stored objects; the lock makes destroy and redim
  // calls on this array fail until the element is settled.
  hr = SafeArrayLock(psa);
  if (FAILED(hr)) return hr;
  switch (kind) {
    case Kind::kBstr: {
      BSTR src = static_cast<BSTR>(pv);
      // Copied before the old string is freed, so storing an element's own BSTR back works and a
      // failed allocation leaves the element unchanged.
      BSTR copy = kx::com::CopyBstr(src);
      if (src && !copy) {
        hr = E_OUTOFMEMORY;
        break;
      }
      BSTR& slot = *static_cast<BSTR*>(elem);
      SysFreeString(slot);
      slot = copy;
      break;
    }
    case Kind::kVariant:
      hr = VariantCopy(static_cast<VARIANT*>(elem), static_cast<VARIANT*>(pv));
      break;
    case Kind::kUnknown: {
      auto* p = static_cast<IUnknown*>(pv);
      // AddRef comes before the old pointer's Release; when both are the same object, the reverse
      // order could destroy it in between.
      if (p) p->AddRef();
      IUnknown*& slot = *static_cast<IUnknown**>(elem);
      if (slot) slot->Release();
      slot = p;
      break;
    }
    case Kind::kRecord: {
      // Storing a record onto itself must stop here, because the RecordClear below would wipe the
      // source before it was copied.
      if (pv == elem) break;
      IRecordInfo* ri = RecordInfoSlot(psa);
      if (!ri) {
        hr = E_UNEXPECTED;
        break;
      }
      // RecordCopy treats its target as uninitialised memory, so whatever the element holds has to
      // be released first.
      ri->RecordClear(elem);
      hr = ri->RecordCopy(pv, elem);
      break;
    }
    case Kind::kPlain:
      // memmove rather than memcpy, since pv may point into this array's own data.
      std::memmove(elem, pv, psa->cbElements);
      break;
  }
  SafeArrayUnlock(psa);
  return hr;
}

HRESULT SafeArrayGetElement(SAFEARRAY* psa, const LONG* rgIndices, void* pv) {
  if (!psa || !pv) return E_INVALIDARG;
  void* elem;
  HRESULT hr = SafeArrayPtrOfIndex(psa, rgIndices, &elem);
  if (FAILED(hr)) return hr;
  hr = SafeArrayLock(psa);
  if (FAILED(hr)) return hr;
  hr = CopyElementOut(psa, KindOf(psa), elem, pv);
  SafeArrayUnlock(psa);
  return hr;
}

UINT SafeArrayGetDim(SAFEARRAY* psa) { return psa ? psa->cDims : 0; }
UINT SafeArrayGetElemsize(SAFEARRAY* psa) { return psa ? psa->cbElements : 0; }

HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound) {
  if (!psa || !plLbound) return E_INVALIDARG;
  // Dimension 1 is the leftmost and sits at rgsabound[cDims - 1]; dimension cDims sits at index 0.
  if (nDim == 0 || nDim > psa->cDims) return DISP_E_BADINDEX;
  *plLbound = psa->rgsabound[psa->cDims - nDim].lLbound;
  return S_OK;
}

// The upper bound is inclusive: lower bound 1 with 5 elements gives 5, and an empty dimension
// gives one less than its lower bound, so 0 elements from 0 gives -1.
HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound) {
  if (!psa || !plUbound) return E_INVALIDARG;
  if (nDim == 0 || nDim > psa->cDims) return DISP_E_BADINDEX;
  const SAFEARRAYBOUND& b = psa->rgsabound[psa->cDims - nDim];
  *plUbound = static_cast<LONG>(static_cast<long long>(b.lLbound) + b.cElements - 1);
  return S_OK;
}

HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt) {
  if (!psa || !pvt) return E_INVALIDARG;
  // Record and IID flags are tested before the stored VARTYPE because in those arrays the header
  // holds something else. The plain feature bits come last, for descriptors that have no stored
  // type; a plain element type can be reported only from the header.
  if (psa->fFeatures & FADF_RECORD) *pvt = VT_RECORD;
  else if (psa->fFeatures & FADF_HAVEIID) *pvt = (psa->fFeatures & FADF_DISPATCH) ? VT_DISPATCH : VT_UNKNOWN;
  else if (psa->fFeatures & FADF_HAVEVARTYPE) *pvt = static_cast<VARTYPE>(VartypeSlot(psa));
  else if (psa->fFeatures & FADF_BSTR) *pvt = VT_BSTR;
  else if (psa->fFeatures & FADF_VARIANT) *pvt = VT_VARIANT;
  else if (psa->fFeatures & FADF_DISPATCH) *pvt = VT_DISPATCH;
  else if (psa->fFeatures & FADF_UNKNOWN) *pvt = VT_UNKNOWN;
  else return E_INVALIDARG;
  return S_OK;
}

// Succeeds with a null *prinfo when a record descriptor has not been given its type yet. A
// non-null result carries a reference the caller must release.
HRESULT SafeArrayGetRecordInfo(SAFEARRAY* psa, IRecordInfo** prinfo) {
  if (!psa || !prinfo) return E_INVALIDARG;
  *prinfo = nullptr;
  if (!(psa->fFeatures & FADF_RECORD)) return E_INVALIDARG;
  IRecordInfo* ri = RecordInfoSlot(psa);
  if (ri) ri->AddRef();
  *prinfo = ri;
  return S_OK;
}

HRESULT SafeArraySetRecordInfo(SAFEARRAY* psa, IRecordInfo* prinfo) {
  if (!psa || !prinfo) return E_INVALIDARG;
  if (!(psa->fFeatures & FADF_RECORD)) return E_INVALIDARG;
  if (psa->pvData) return E_UNEXPECTED;  // elements were laid out for the old type
  ULONG size = 0;
  HRESULT hr = prinfo->GetSize(&size);
  if (FAILED(hr)) return hr;
  if (size == 0) return E_INVALIDARG;
  // The new reference is taken before the old one is dropped, so setting the same record info
  // again cannot release it to zero.
  prinfo->AddRef();
  if (IRecordInfo* old = RecordInfoSlot(psa)) old->Release();
  RecordInfoSlot(psa) = prinfo;
  psa->cbElements = size;
  return S_OK;
}

HRESULT SafeArrayGetIID(SAFEARRAY* psa, GUID* pguid) {
  if (!psa || !pguid) return E_INVALIDARG;
  if (!(psa->fFeatures & FADF_HAVEIID)) return E_INVALIDARG;
  *pguid = *IidSlot(psa);
  return S_OK;
}

// Locks nest: each successful call needs its own SafeArrayUnlock, and the count stops at 65535.
HRESULT SafeArrayLock(SAFEARRAY* psa) {
  if (!psa) return E_INVALIDARG;
  if (psa->cLocks >= 0xFFFF) return E_UNEXPECTED;
  ++psa->cLocks;
  return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* psa) {
  if (!psa) return E_INVALIDARG;
  if (psa->cLocks == 0) return E_UNEXPECTED;
  --psa->cLocks;
  return S_OK;
}

// Success does not imply a usable pointer: an array without data is locked too, and *ppvData is
// then null.
HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData) {
  if (!psa || !ppvData) return E_INVALIDARG;
  HRESULT hr = SafeArrayLock(psa);
  if (FAILED(hr)) return hr;
  *ppvData = psa->pvData;
  return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* psa) { return SafeArrayUnlock(psa); }

HRESULT SafeArrayRedim(SAFEARRAY* psa, const SAFEARRAYBOUND* psaboundNew) {
  if (!psa || !psaboundNew) return E_INVALIDARG;
  // Resizing may move or free the data, which would invalidate pointers held under a lock.
  if (psa->cLocks) return DISP_E_ARRAYISLOCKED;
  if (psa->fFeatures & (FADF_FIXEDSIZE | FADF_AUTO | FADF_STATIC | FADF_EMBEDDED)) return E_INVALIDARG;
  std::size_t oldCount;
  if (!ElementCount(psa, &oldCount)) return E_UNEXPECTED;
  // Index 0 is the rightmost dimension. As it varies slowest, existing cells keep their positions:
  // going from 3x4 to 3x6 leaves cells 0 to 11 in place and adds 12 to 17.
  SAFEARRAYBOUND saved = psa->rgsabound[0];
  psa->rgsabound[0] = *psaboundNew;
  std::size_t newCount;
  if (!ElementCount(psa, &newCount)) {
    psa->rgsabound[0] = saved;
    return E_OUTOFMEMORY;
  }
  Kind kind = KindOf(psa);
  if (newCount < oldCount && kind != Kind::kPlain)
    for (std::size_t i = newCount; i < oldCount; ++i) ClearElement(psa, kind, ElementAt(psa, i));
  std::size_t bytes = newCount * psa->cbElements;
  // Zero bytes is handled apart from realloc, whose result for size 0 varies between
  // implementations. Elements that owned something were cleared just above.
  if (bytes == 0) {
    std::free(psa->pvData);
    psa->pvData = nullptr;
    return S_OK;
  }
  // With pvData null, as in an array that was empty, realloc acts as malloc, and the growth step
  // below then fills the whole block.
  void* grown = std::realloc(psa->pvData, bytes);
  if (!grown) {
    // Shrinking never fails in practice; growing leaves the array as it was.
    psa->rgsabound[0] = saved;
    return E_OUTOFMEMORY;
  }
  psa->pvData = grown;
  if (newCount > oldCount) {
    // realloc leaves the added tail indeterminate. All-zero bytes are a null BSTR, a null
    // interface or a VT_EMPTY variant, so only records need a further init.
    std::memset(ElementAt(psa, oldCount), 0, (newCount - oldCount) * psa->cbElements);
    if (kind == Kind::kRecord)
      for (std::size_t i = oldCount; i < newCount; ++i) RecordInfoSlot(psa)->RecordInit(ElementAt(psa, i));
  }
  return S_OK;
}
