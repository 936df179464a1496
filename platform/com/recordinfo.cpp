/*
 * Describes record layouts at run time and uses them to create, copy, clear and access records
 * field by field. RegisterTypeLibrary has a Resolver check the caller's descriptions and turn them
 * into ResolvedType trees, which go into one mutex-guarded table keyed by library GUID and
 * version. GetRecordInfoFromGuids picks a library from that table and wraps the type in a
 * RecordInfo. Types are held by shared_ptr to const, so a RecordInfo keeps working after its
 * library is unregistered and needs no lock to read its type.
 */
#include "platform/com/recordinfo.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <tuple>
#include <unordered_map>

#include "platform/com/activation.h"
#include "platform/com/object.h"
#include "platform/com/safearray.h"

namespace kx::com {
namespace {

struct ResolvedType;

struct ResolvedField {
  std::string name;
  VARTYPE vt;
  std::size_t offset;
  std::size_t size;
  // Set only for VT_RECORD fields; code that handles such a field dereferences it without a null
  // check.
  std::shared_ptr<const ResolvedType> nested;
};

struct ResolvedType {
  GUID guid;
  std::string name;
  std::size_t size;
  std::vector<ResolvedField> fields;
};

char Lower(char16_t c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c); }

bool SameNameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Lower(static_cast<unsigned char>(a[i])) != Lower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// Compares a UTF-16 name with a stored one, ignoring ASCII case. A unit above 0x7F is refused
// before Lower narrows it to a char; otherwise 0x0161 would be cut to 0x61 and match the letter a.
bool FieldNameMatches(const std::string& name, LPCOLESTR s) {
  std::size_t i = 0;
  for (; s[i]; ++i) {
    if (i >= name.size() || s[i] > 0x7F) return false;
    if (Lower(s[i]) != Lower(static_cast<unsigned char>(name[i]))) return false;
  }
  return i == name.size();
}

// ---- record memory operations ----------------------------------------------------

void ClearRecord(const ResolvedType& t, char* p) {
  for (const auto& f : t.fields) {
    char* at = p + f.offset;
    switch (f.vt) {
      case VT_BSTR: {
        BSTR& b = *reinterpret_cast<BSTR*>(at);
        SysFreeString(b);
        b = nullptr;
        break;
      }
      case VT_VARIANT: VariantClear(reinterpret_cast<VARIANT*>(at)); break;
      // Both kinds are handled through IUnknown, since IDispatch derives from it and AddRef and
      // Release are all that is needed.
      case VT_UNKNOWN:
      case VT_DISPATCH: {
        IUnknown*& u = *reinterpret_cast<IUnknown**>(at);
        if (u) u->Release();
        u = nullptr;
        break;
      }
      case VT_RECORD: ClearRecord(*f.nested, at); break;
      default: break;
    }
  }
}

// After a bitwise copy: forget the source's resources so that a failure part-way
// can clear the destination safely.
void NullResources(const ResolvedType& t, char* p) {
  for (const auto& f : t.fields) {
    char* at = p + f.offset;
    switch (f.vt) {
      case VT_BSTR: *reinterpret_cast<BSTR*>(at) = nullptr; break;
      case VT_VARIANT: VariantInit(reinterpret_cast<VARIANT*>(at)); break;
      case VT_UNKNOWN:
      case VT_DISPATCH: *reinterpret_cast<IUnknown**>(at) = nullptr; break;
      case VT_RECORD: NullResources(*f.nested, at); break;
      default: break;
    }
  }
}

// Gives dst its own strings, variants and references. It expects NullResources to have run on dst,
// and on failure it stops at once, leaving the fields it has not reached null for the caller to
// clear.
HRESULT CopyResources(const ResolvedType& t, const char* src, char* dst) {
  for (const auto& f : t.fields) {
    const char* from = src + f.offset;
    char* to = dst + f.offset;
    switch (f.vt) {
      case VT_BSTR: {
        BSTR s = *reinterpret_cast<const BSTR*>(from);
        BSTR c = CopyBstr(s);
        // A null BSTR is a valid empty string and copies as null, so only a null copy of a
        // non-null source is an allocation failure.
        if (s && !c) return E_OUTOFMEMORY;
        *reinterpret_cast<BSTR*>(to) = c;
        break;
      }
      case VT_VARIANT: {
        // VariantCopy clears its destination before writing. Had NullResources not emptied it, the
        // bitwise copy there would be released and the source would lose its contents.
        HRESULT hr = VariantCopy(reinterpret_cast<VARIANT*>(to), reinterpret_cast<const VARIANT*>(from));
        if (FAILED(hr)) return hr;
        break;
      }
      case VT_UNKNOWN:
      case VT_DISPATCH: {
        IUnknown* u = *reinterpret_cast<IUnknown* const*>(from);
        if (u) u->AddRef();
        *reinterpret_cast<IUnknown**>(to) = u;
        break;
      }
      case VT_RECORD: {
        HRESULT hr = CopyResources(*f.nested, from, to);
        if (FAILED(hr)) return hr;
        break;
      }
      default: break;
    }
  }
  return S_OK;
}

// Copies in three steps: all bits, then null the owned fields, then duplicate what they own. dst
// is treated as raw memory: whatever it held is overwritten, not released, so a caller with a live
// destination clears it first, as Put does.
HRESULT CopyRecord(const ResolvedType& t, const void* src, void* dst) {
  // With one address for both, NullResources would wipe the source's own pointers before they
  // could be duplicated.
  if (src == dst) return S_OK;
  std::memcpy(dst, src, t.size);
  NullResources(t, static_cast<char*>(dst));
  HRESULT hr = CopyResources(t, static_cast<const char*>(src), static_cast<char*>(dst));
  if (FAILED(hr)) ClearRecord(t, static_cast<char*>(dst));
  return hr;
}

// ---- the IRecordInfo object ----------------------------------------------------

class RecordInfo : public Object<IRecordInfo> {
 public:
  // Builds one child RecordInfo per nested record, at the same index as its field; other fields
  // get a null entry. The recursion ends because Resolver refuses a record that contains itself.
  explicit RecordInfo(std::shared_ptr<const ResolvedType> type) : type_(std::move(type)) {
    children_.resize(type_->fields.size());
    for (std::size_t i = 0; i < type_->fields.size(); ++i)
      if (type_->fields[i].nested) children_[i] = AttachPtr(new RecordInfo(type_->fields[i].nested));
  }

  HRESULT RecordInit(PVOID pvNew) override {
    if (!pvNew) return E_INVALIDARG;
    // Zero bytes are null pointers and VT_EMPTY variants, so the record can be cleared straight
    // away. Nothing is released here, so this is for new memory and not for a record in use.
    std::memset(pvNew, 0, type_->size);
    return S_OK;
  }
  HRESULT RecordClear(PVOID pvExisting) override {
    if (!pvExisting) return E_INVALIDARG;
    ClearRecord(*type_, static_cast<char*>(pvExisting));
    return S_OK;
  }
  HRESULT RecordCopy(PVOID pvExisting, PVOID pvNew) override {
    if (!pvExisting || !pvNew) return E_INVALIDARG;
    return CopyRecord(*type_, pvExisting, pvNew);
  }
  HRESULT GetGuid(GUID* pguid) override {
    if (!pguid) return E_INVALIDARG;
    *pguid = type_->guid;
    return S_OK;
  }
  HRESULT GetName(BSTR* pbstrName) override {
    if (!pbstrName) return E_INVALIDARG;
    *pbstrName = AllocBstrFromUtf8(type_->name);
    return *pbstrName ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT GetSize(ULONG* pcbSize) override {
    if (!pcbSize) return E_INVALIDARG;
    *pcbSize = static_cast<ULONG>(type_->size);
    return S_OK;
  }
  HRESULT GetTypeInfo(ITypeInfo** ppTypeInfo) override {
    if (!ppTypeInfo) return E_INVALIDARG;
    *ppTypeInfo = nullptr;
    return E_NOTIMPL;
  }
  HRESULT GetField(PVOID pvData, LPCOLESTR name, VARIANT* pvarField) override {
    if (!pvarField) return E_INVALIDARG;
    VariantInit(pvarField);
    VARIANT view;
    // The view only points into the record; VariantCopyInd then follows it to make an independent
    // value. A VT_I4 field at offset 8 gives a view of VT_I4 | VT_BYREF at pvData + 8, and the
    // caller receives a plain VT_I4.
    HRESULT hr = FieldView(pvData, name, &view, nullptr);
    if (FAILED(hr)) return hr;
    return VariantCopyInd(pvarField, &view);
  }
  HRESULT GetFieldNoCopy(PVOID pvData, LPCOLESTR name, VARIANT* pvarField, PVOID* ppvDataCArray) override {
    if (!pvarField || !ppvDataCArray) return E_INVALIDARG;
    VariantInit(pvarField);
    return FieldView(pvData, name, pvarField, ppvDataCArray);
  }
  HRESULT PutField(ULONG wFlags, PVOID pvData, LPCOLESTR name, VARIANT* pvarField) override {
    return Put(wFlags, pvData, name, pvarField, false);
  }
  HRESULT PutFieldNoCopy(ULONG wFlags, PVOID pvData, LPCOLESTR name, VARIANT* pvarField) override {
    return Put(wFlags, pvData, name, pvarField, true);
  }
  HRESULT GetFieldNames(ULONG* pcNames, BSTR* rgBstrNames) override {
    if (!pcNames) return E_INVALIDARG;
    ULONG count = static_cast<ULONG>(type_->fields.size());
    // A null array asks only for the number of fields. Otherwise *pcNames is the array's capacity
    // on entry and the number written on return: with 5 fields and room for 3, the first 3 names
    // are given.
    if (!rgBstrNames) {
      *pcNames = count;
      return S_OK;
    }
    ULONG n = std::min(*pcNames, count);
    for (ULONG i = 0; i < n; ++i) {
      rgBstrNames[i] = AllocBstrFromUtf8(type_->fields[i].name);
      if (!rgBstrNames[i]) {
        // On failure the names already written are freed and nulled, so the caller has nothing to
        // release.
        for (ULONG j = 0; j < i; ++j) SysFreeString(std::exchange(rgBstrNames[j], nullptr));
        return E_OUTOFMEMORY;
      }
    }
    *pcNames = n;
    return S_OK;
  }
  BOOL IsMatchingType(IRecordInfo* other) override {
    if (!other) return FALSE;
    GUID g;
    if (FAILED(other->GetGuid(&g))) return FALSE;
    return g == type_->guid ? TRUE : FALSE;
  }
  PVOID RecordCreate() override {
    void* p = CoTaskMemAlloc(type_->size);
    if (p) std::memset(p, 0, type_->size);
    return p;
  }
  HRESULT RecordCreateCopy(PVOID pvSource, PVOID* ppvDest) override {
    if (!pvSource || !ppvDest) return E_INVALIDARG;
    *ppvDest = nullptr;
    void* p = CoTaskMemAlloc(type_->size);
    if (!p) return E_OUTOFMEMORY;
    HRESULT hr = CopyRecord(*type_, pvSource, p);
    // CopyRecord has already cleared the partial copy, so only the memory block is left to free.
    if (FAILED(hr)) {
      CoTaskMemFree(p);
      return hr;
    }
    *ppvDest = p;
    return S_OK;
  }
  HRESULT RecordDestroy(PVOID pvRecord) override {
    if (!pvRecord) return S_OK;
    // The fields must be released while the block still exists. The block must come from
    // CoTaskMemAlloc, as those from RecordCreate and RecordCreateCopy do.
    ClearRecord(*type_, static_cast<char*>(pvRecord));
    CoTaskMemFree(pvRecord);
    return S_OK;
  }

 private:
  int FindField(LPCOLESTR name) const {
    if (!name) return -1;
    for (std::size_t i = 0; i < type_->fields.size(); ++i)
      if (FieldNameMatches(type_->fields[i].name, name)) return static_cast<int>(i);
    return -1;
  }

  // A VT_BYREF view of the field (owns nothing; valid while this object lives).
  HRESULT FieldView(PVOID pvData, LPCOLESTR name, VARIANT* view, PVOID* fieldPtr) {
    if (!pvData || !name) return E_INVALIDARG;
    int i = FindField(name);
    if (i < 0) return TYPE_E_FIELDNOTFOUND;
    const ResolvedField& f = type_->fields[i];
    char* at = static_cast<char*>(pvData) + f.offset;
    VariantInit(view);
    view->vt = static_cast<VARTYPE>(f.vt | VT_BYREF);
    if (f.vt == VT_RECORD) {
      view->pvRecord = at;
      // The child's pointer is lent without an AddRef, which is why the view depends on this
      // object staying alive.
      view->pRecInfo = children_[i].Get();
    } else {
      view->byref = at;
    }
    if (fieldPtr) *fieldPtr = at;
    return S_OK;
  }

  // Shared by PutField and PutFieldNoCopy. With noCopy, a value that is not by reference can be
  // moved into the field instead of duplicated; a VT_VARIANT field takes any type, a VT_RECORD
  // field needs a record of the same GUID, and other fields get the value converted to their type.
  HRESULT Put(ULONG wFlags, PVOID pvData, LPCOLESTR name, VARIANT* in, bool noCopy) {
    if (!pvData || !name || !in) return E_INVALIDARG;
    if (!(wFlags & (INVOKE_PROPERTYPUT | INVOKE_PROPERTYPUTREF))) return E_INVALIDARG;
    int i = FindField(name);
    if (i < 0) return TYPE_E_FIELDNOTFOUND;
    const ResolvedField& f = type_->fields[i];
    char* at = static_cast<char*>(pvData) + f.offset;

    if (f.vt == VT_VARIANT) {
      if (noCopy && !(in->vt & VT_BYREF)) {
        HRESULT hr = VariantClear(reinterpret_cast<VARIANT*>(at));
        if (FAILED(hr)) return hr;
        *reinterpret_cast<VARIANT*>(at) = *in;
        // The field now holds the same bits, so the caller's variant is emptied to keep one owner
        // for whatever it contains.
        VariantInit(in);
        return S_OK;
      }
      return VariantCopyInd(reinterpret_cast<VARIANT*>(at), in);
    }
    if (f.vt == VT_RECORD) {
      VARTYPE base = in->vt & ~VT_BYREF;
      if (base != VT_RECORD || !in->pvRecord || !in->pRecInfo || !children_[i]->IsMatchingType(in->pRecInfo))
        return DISP_E_TYPEMISMATCH;
      // The type check comes first so that a mismatch leaves the old field untouched. From here
      // the old contents are gone, even if the copy below then fails.
      ClearRecord(*f.nested, at);
      if (noCopy && !(in->vt & VT_BYREF)) {
        // Take the caller's record: its bits move in, its memory and info go.
        std::memcpy(at, in->pvRecord, f.nested->size);
        // The block is freed without clearing the record in it, because the strings and references
        // it held now belong to the field.
        CoTaskMemFree(in->pvRecord);
        in->pRecInfo->Release();
        VariantInit(in);
        return S_OK;
      }
      return CopyRecord(*f.nested, in->pvRecord, at);
    }

    Variant value;
    if (noCopy && in->vt == f.vt) {
      value = Variant::Attach(in);
    } else {
      // Conversion goes into a local value before the field is touched, so a failure keeps the old
      // contents. A VT_I2 holding 7 put into a VT_I4 field arrives as a VT_I4 holding 7.
      HRESULT hr = VariantChangeType(&value, in, 0, f.vt);
      if (FAILED(hr)) return hr;
    }
    switch (f.vt) {
      case VT_BSTR: {
        BSTR& slot = *reinterpret_cast<BSTR*>(at);
        SysFreeString(slot);
        slot = value.bstrVal;
        break;
      }
      case VT_UNKNOWN:
      case VT_DISPATCH: {
        IUnknown*& slot = *reinterpret_cast<IUnknown**>(at);
        if (slot) slot->Release();
        slot = value.punkVal;
        break;
      }
      default:
        // The members of the VARIANT's value union share one address, so copying from llVal works
        // for each plain type. Resolver has checked that f.size is the size of the type: a VT_I4
        // field takes 4 bytes.
        std::memcpy(at, &value.llVal, f.size);
        return S_OK;
    }
    VariantInit(&value);  // ownership went into the field
    return S_OK;
  }

  std::shared_ptr<const ResolvedType> type_;
  std::vector<ComPtr<RecordInfo>> children_;
};

// ---- the process-wide table ----------------------------------------------------

using LibKey = std::tuple<GUID, WORD, WORD>;
struct LibKeyLess {
  bool operator()(const LibKey& a, const LibKey& b) const {
    // GUID has no less-than operator, so raw bytes give the order. It need not follow the text
    // form; the map needs only a consistent order.
    int c = std::memcmp(&std::get<0>(a), &std::get<0>(b), sizeof(GUID));
    if (c != 0) return c < 0;
    return std::tie(std::get<1>(a), std::get<2>(a)) < std::tie(std::get<1>(b), std::get<2>(b));
  }
};
using TypeMap = std::unordered_map<GUID, std::shared_ptr<const ResolvedType>, GuidHash>;

struct Table {
  // Guards libs; each function here that reads or changes the map holds it throughout.
  std::mutex mu;
  std::map<LibKey, TypeMap, LibKeyLess> libs;
};

Table& TheTable() {
  static Table* t = new Table;  // never destroyed: libraries unregister during exit
  return *t;
}

// Lists the types a field may have besides VT_RECORD, which Resolve handles separately. A type
// combined with VT_BYREF or VT_ARRAY matches no case and is refused.
bool IsFieldType(VARTYPE vt) {
  switch (vt) {
    case VT_I1: case VT_UI1: case VT_I2: case VT_UI2: case VT_I4: case VT_UI4: case VT_INT:
    case VT_UINT: case VT_I8: case VT_UI8: case VT_R4: case VT_R8: case VT_DATE: case VT_BOOL:
    case VT_ERROR: case VT_BSTR: case VT_VARIANT: case VT_UNKNOWN: case VT_DISPATCH:
      return true;
    default:
      return false;
  }
}

// Turns descriptions into ResolvedTypes depth first, so a nested record is complete before the one
// that holds it. It keeps pointers into the caller's vector, which must outlive it, and is meant
// to be dropped after the first error, since visiting_ is not unwound then.
class Resolver {
 public:
  Resolver(const std::vector<RecordType>& records, const TypeMap* existing) : existing_(existing) {
    for (const auto& r : records) pending_[r.guid] = &r;
  }

  std::shared_ptr<const ResolvedType> Resolve(const GUID& g, std::string* error) {
    if (auto it = done_.find(g); it != done_.end()) return it->second;
    auto pit = pending_.find(g);
    // A record of the current batch takes precedence; only a GUID that the batch lacks is looked
    // up among those registered earlier for the same library version.
    if (pit == pending_.end()) {
      if (existing_) {
        if (auto e = existing_->find(g); e != existing_->end()) return e->second;
      }
      *error = "nested record " + FormatGuid(g) + " is not described";
      return nullptr;
    }
    // visiting_ holds the records on the current path. If A contains B and B contains A, the
    // second arrival at A fails to insert, which stops an endless recursion.
    if (!visiting_.insert(g).second) {
      *error = "record " + pit->second->name + " contains itself";
      return nullptr;
    }
    const RecordType& r = *pit->second;
    auto t = std::make_shared<ResolvedType>();
    t->guid = r.guid;
    t->name = r.name;
    t->size = r.size;
    if (r.name.empty() || r.size == 0 || r.guid == GUID_NULL) {
      *error = "record needs a name, a size and a GUID";
      return nullptr;
    }
    for (const auto& f : r.fields) {
      auto bad = [&](const std::string& why) {
        *error = r.name + "." + f.name + ": " + why;
        return nullptr;
      };
      if (f.name.empty()) return bad("empty field name");
      for (const auto& other : t->fields)
        if (SameNameNoCase(other.name, f.name)) return bad("duplicate field name");
      // Subtracting after the first test avoids an overflow that offset plus size could have. In a
      // 24-byte record, a field at offset 16 may have 8 bytes, but 12 is refused because only 8
      // remain.
      if (f.offset > r.size || f.size > r.size - f.offset) return bad("field lies outside the record");
      ResolvedField rf{f.name, f.vt, f.offset, f.size, nullptr};
      if (f.vt == VT_RECORD) {
        rf.nested = Resolve(f.record, error);
        if (!rf.nested) return nullptr;
        if (rf.nested->size != f.size) return bad("nested record size differs from the member's");
      } else {
        if (!IsFieldType(f.vt)) return bad("unsupported field type");
        std::size_t need = VarTypeSize(f.vt);
        if (need != f.size) return bad("member size does not match its VARTYPE");
        // Alignment is the type's size capped at pointer size. On a 64-bit build a VT_R8 at offset
        // 12 is refused and one at 16 accepted, while a larger VARIANT needs only a multiple of 8.
        std::size_t align = std::min<std::size_t>(need, alignof(void*));
        if (f.offset % align) return bad("misaligned field");
      }
      t->fields.push_back(std::move(rf));
    }
    visiting_.erase(g);
    done_[g] = t;
    return t;
  }

  const TypeMap& Done() const { return done_; }

 private:
  const TypeMap* existing_;
  std::unordered_map<GUID, const RecordType*, GuidHash> pending_;
  struct GuidLess {
    bool operator()(const GUID& a, const GUID& b) const { return std::memcmp(&a, &b, sizeof a) < 0; }
  };
  std::set<GUID, GuidLess> visiting_;
  TypeMap done_;
};

}  // namespace

HRESULT RegisterTypeLibrary(REFGUID libid, WORD major, WORD minor, const std::vector<RecordType>& records) {
  std::string error;
  Table& table = TheTable();
  std::lock_guard lock(table.mu);
  LibKey key{libid, major, minor};
  auto existing = table.libs.find(key);
  Resolver resolver(records, existing == table.libs.end() ? nullptr : &existing->second);
  // The whole batch is checked before the table is changed, so a bad description registers
  // nothing.
  for (const auto& r : records) {
    for (const auto& other : records)
      if (&other != &r && other.guid == r.guid) {
        std::fprintf(stderr, "kxcom: record %s described twice\n", FormatGuid(r.guid).c_str());
        return E_INVALIDARG;
      }
    if (!resolver.Resolve(r.guid, &error)) {
      std::fprintf(stderr, "kxcom: bad record description: %s\n", error.c_str());
      return E_INVALIDARG;
    }
  }
  // Merges into the library version if it is already there: a record with the same GUID is
  // replaced and the others stay. RecordInfo objects made earlier keep the type they were built
  // with.
  TypeMap& lib = table.libs[key];
  for (const auto& [g, t] : resolver.Done()) lib[g] = t;
  return S_OK;
}

void UnregisterTypeLibrary(REFGUID libid, WORD major, WORD minor) {
  Table& table = TheTable();
  std::lock_guard lock(table.mu);
  table.libs.erase(LibKey{libid, major, minor});
}

namespace {
void UnregisterRecords(REFGUID libid, WORD major, WORD minor, const std::vector<GUID>& guids) {
  Table& table = TheTable();
  std::lock_guard lock(table.mu);
  auto it = table.libs.find(LibKey{libid, major, minor});
  if (it == table.libs.end()) return;
  // Only the listed records are removed, because other registrations may have added theirs to the
  // same library version. The entry itself goes when its last record does, so that later lookups
  // do not select an empty library.
  for (const auto& g : guids) it->second.erase(g);
  if (it->second.empty()) table.libs.erase(it);
}
}  // namespace

TypeLibraryRegistration::TypeLibraryRegistration(REFGUID libid, WORD major, WORD minor,
                                                 const std::vector<RecordType>& records)
    : libid_(libid), major_(major), minor_(minor), hr_(RegisterTypeLibrary(libid, major, minor, records)) {
  if (SUCCEEDED(hr_))
    for (const auto& r : records) guids_.push_back(r.guid);
}

TypeLibraryRegistration::~TypeLibraryRegistration() {
  // A failed registration added nothing, so it must not remove anything either.
  if (SUCCEEDED(hr_)) UnregisterRecords(libid_, major_, minor_, guids_);
}

}  // namespace kx::com

HRESULT GetRecordInfoFromGuids(REFGUID libid, ULONG major, ULONG minor, LCID, REFGUID typeGuid,
                               IRecordInfo** ppRecInfo) {
  using namespace kx::com;
  if (!ppRecInfo) return E_INVALIDARG;
  *ppRecInfo = nullptr;
  std::shared_ptr<const ResolvedType> found;
  {
    Table& table = TheTable();
    std::lock_guard lock(table.mu);
    const TypeMap* best = nullptr;
    int bestMinor = -1;
    for (const auto& [key, types] : table.libs) {
      // The major version must match exactly, and the highest minor not below the requested one
      // wins. With minors 0, 2 and 5 registered, asking for 1 selects 5.
      if (std::get<0>(key) != libid || std::get<1>(key) != major || std::get<2>(key) < minor) continue;
      if (std::get<2>(key) > bestMinor) {
        bestMinor = std::get<2>(key);
        best = &types;
      }
    }
    if (!best) return TYPE_E_LIBNOTREGISTERED;
    auto it = best->find(typeGuid);
    // Only the selected version is searched; a lower minor that has the record is not tried.
    if (it == best->end()) return TYPE_E_ELEMENTNOTFOUND;
    found = it->second;
  }
  // Built outside the lock, which is possible because found holds its own share of the type. The
  // object starts with one reference, and that one passes to the caller.
  auto* info = new (std::nothrow) RecordInfo(std::move(found));
  if (!info) return E_OUTOFMEMORY;
  *ppRecInfo = info;
  return S_OK;
}
