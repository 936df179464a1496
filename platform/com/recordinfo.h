#pragma once
// IRecordInfo (standard slot order) and the record type registry that stands in for
// type libraries.
//
// A component describes its records and registers them under its type library's GUID
// and version, normally with a static object so that loading the library registers:
//
//   static const kx::com::TypeLibraryRegistration kTypes{
//       kLibId, 1, 0,
//       {kx::com::RecordType{kFrameGuid, "COMFrame", sizeof(COMFrame), {
//            KX_RECORD_FIELD(COMFrame, file, VT_BSTR),
//            KX_RECORD_FIELD(COMFrame, lineno, VT_I4),
//            KX_RECORD_NESTED(COMFrame, data, kSubFrameGuid)}},
//        kx::com::RecordType{kSubFrameGuid, "COMSubFrame", ...}}};
//
// Callers then obtain IRecordInfo with GetRecordInfoFromGuids(libid, 1, 0, 0, guid, &ri).
#include <cstddef>
#include <string>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/com/guid.h"
#include "platform/com/unknown.h"
#include "platform/com/variant.h"

struct ITypeInfo;

// PutField flags.
constexpr ULONG INVOKE_PROPERTYPUT = 4;
constexpr ULONG INVOKE_PROPERTYPUTREF = 8;

struct IRecordInfo : IUnknown {
  KX_INTERFACE_ID("0000002F-0000-0000-C000-000000000046", IUnknown);
  // Zero-initialises a record in caller memory.
  virtual HRESULT RecordInit(PVOID pvNew) = 0;
  // Frees the BSTRs, VARIANTs, interfaces and nested records a record holds.
  virtual HRESULT RecordClear(PVOID pvExisting) = 0;
  // Deep-copies into pvNew, which is treated as uninitialised memory.
  virtual HRESULT RecordCopy(PVOID pvExisting, PVOID pvNew) = 0;
  virtual HRESULT GetGuid(GUID* pguid) = 0;
  virtual HRESULT GetName(BSTR* pbstrName) = 0;
  virtual HRESULT GetSize(ULONG* pcbSize) = 0;
  virtual HRESULT GetTypeInfo(ITypeInfo** ppTypeInfo) = 0;
  virtual HRESULT GetField(PVOID pvData, LPCOLESTR szFieldName, VARIANT* pvarField) = 0;
  virtual HRESULT GetFieldNoCopy(PVOID pvData, LPCOLESTR szFieldName, VARIANT* pvarField,
                                 PVOID* ppvDataCArray) = 0;
  virtual HRESULT PutField(ULONG wFlags, PVOID pvData, LPCOLESTR szFieldName, VARIANT* pvarField) = 0;
  virtual HRESULT PutFieldNoCopy(ULONG wFlags, PVOID pvData, LPCOLESTR szFieldName, VARIANT* pvarField) = 0;
  virtual HRESULT GetFieldNames(ULONG* pcNames, BSTR* rgBstrNames) = 0;
  virtual BOOL IsMatchingType(IRecordInfo* pRecordInfo) = 0;
  virtual PVOID RecordCreate() = 0;
  virtual HRESULT RecordCreateCopy(PVOID pvSource, PVOID* ppvDest) = 0;
  virtual HRESULT RecordDestroy(PVOID pvRecord) = 0;
};
inline constexpr IID IID_IRecordInfo = IRecordInfo::iid;

// The flat API has C linkage, so C clients and ctypes can call it by name.
extern "C" {
// Finds a registered record type. The type library must be registered with the same
// major version and at least the minor version asked for (the highest such wins);
// lcid is accepted and ignored. TYPE_E_LIBNOTREGISTERED for an unknown library,
// TYPE_E_ELEMENTNOTFOUND for an unknown record.
HRESULT GetRecordInfoFromGuids(REFGUID rGuidTypeLib, ULONG uVerMajor, ULONG uVerMinor, LCID lcid,
                               REFGUID rGuidTypeInfo, IRecordInfo** ppRecInfo);
}  // extern "C"


namespace kx::com {

struct RecordField {
  std::string name;
  VARTYPE vt = VT_EMPTY;   // a scalar, VT_BSTR, VT_VARIANT, VT_UNKNOWN, VT_DISPATCH or VT_RECORD
  std::size_t offset = 0;
  std::size_t size = 0;    // the member's size, checked against vt
  GUID record{};           // VT_RECORD: the nested record's GUID (same type library)
};

struct RecordType {
  GUID guid{};
  std::string name;
  std::size_t size = 0;
  std::vector<RecordField> fields;
};

#define KX_RECORD_FIELD(Struct, member, vartype) \
  ::kx::com::RecordField{#member, vartype, offsetof(Struct, member), sizeof(Struct::member), GUID{}}
#define KX_RECORD_NESTED(Struct, member, guid) \
  ::kx::com::RecordField{#member, VT_RECORD, offsetof(Struct, member), sizeof(Struct::member), guid}

// Registers (or replaces) a type library's records. Nested records must be among
// `records` or already registered for that library and version. E_INVALIDARG when a
// description is inconsistent (unknown nested GUID, field outside the record, size
// not matching the VARTYPE, unsupported VARTYPE, duplicate field name); nothing is
// registered then.
HRESULT RegisterTypeLibrary(REFGUID libid, WORD major, WORD minor, const std::vector<RecordType>& records);
void UnregisterTypeLibrary(REFGUID libid, WORD major, WORD minor);

// Registers for the lifetime of the object (a static one: while the library is loaded).
// A bad description is a programming error: it is reported on stderr.
class TypeLibraryRegistration {
 public:
  TypeLibraryRegistration(REFGUID libid, WORD major, WORD minor, const std::vector<RecordType>& records);
  ~TypeLibraryRegistration();
  TypeLibraryRegistration(const TypeLibraryRegistration&) = delete;
  TypeLibraryRegistration& operator=(const TypeLibraryRegistration&) = delete;
  HRESULT Result() const { return hr_; }

 private:
  GUID libid_;
  WORD major_, minor_;
  HRESULT hr_;
  std::vector<GUID> guids_;
};

// Owns one record instance in caller-chosen memory: init on construction, clear on
// destruction. Typical use: a temporary record filled and handed to SafeArrayPutElement.
template <class T>
class Record {
 public:
  explicit Record(IRecordInfo* info) : info_(info) {
    info_->AddRef();
    info_->RecordInit(&value_);
  }
  ~Record() {
    info_->RecordClear(&value_);
    info_->Release();
  }
  Record(const Record&) = delete;
  Record& operator=(const Record&) = delete;
  T* operator->() { return &value_; }
  T& operator*() { return value_; }
  T* Get() { return &value_; }
  void Clear() { info_->RecordClear(&value_); }

 private:
  IRecordInfo* info_;
  T value_;
};

}  // namespace kx::com
