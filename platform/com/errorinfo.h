#pragma once
// Per-thread error information: a failing method describes the failure (source,
// description) with SetErrorInfo; the caller on the same thread takes it with
// GetErrorInfo, which hands it over and clears the thread's slot.
#include <optional>
#include <string>
#include <string_view>

#include "platform/com/bstr.h"
#include "platform/com/unknown.h"

struct IErrorInfo : IUnknown {
  KX_INTERFACE_ID("1CF2B120-547D-101B-8E65-08002B2BD119", IUnknown);
  virtual HRESULT GetGUID(GUID* pGUID) = 0;
  virtual HRESULT GetSource(BSTR* pBstrSource) = 0;
  virtual HRESULT GetDescription(BSTR* pBstrDescription) = 0;
  virtual HRESULT GetHelpFile(BSTR* pBstrHelpFile) = 0;
  virtual HRESULT GetHelpContext(DWORD* pdwHelpContext) = 0;
};

struct ICreateErrorInfo : IUnknown {
  KX_INTERFACE_ID("22F03340-547D-101B-8E65-08002B2BD119", IUnknown);
  virtual HRESULT SetGUID(REFGUID rguid) = 0;
  virtual HRESULT SetSource(LPOLESTR szSource) = 0;
  virtual HRESULT SetDescription(LPOLESTR szDescription) = 0;
  virtual HRESULT SetHelpFile(LPOLESTR szHelpFile) = 0;
  virtual HRESULT SetHelpContext(DWORD dwHelpContext) = 0;
};

struct ISupportErrorInfo : IUnknown {
  KX_INTERFACE_ID("DF0B3D60-548F-101B-8E65-08002B2BD119", IUnknown);
  virtual HRESULT InterfaceSupportsErrorInfo(REFIID riid) = 0;
};

inline constexpr IID IID_IErrorInfo = IErrorInfo::iid;
inline constexpr IID IID_ICreateErrorInfo = ICreateErrorInfo::iid;
inline constexpr IID IID_ISupportErrorInfo = ISupportErrorInfo::iid;

// The flat API has C linkage, so C clients and ctypes can call it by name.
extern "C" {
// Replaces the calling thread's error object (null clears it). dwReserved must be 0.
HRESULT SetErrorInfo(ULONG dwReserved, IErrorInfo* perrinfo);
// Hands the thread's error object to the caller and clears the slot; S_FALSE and
// *pperrinfo = null when there is none.
HRESULT GetErrorInfo(ULONG dwReserved, IErrorInfo** pperrinfo);
// A new error object (answers IErrorInfo and ICreateErrorInfo).
HRESULT CreateErrorInfo(ICreateErrorInfo** pperrinfo);
}  // extern "C"


namespace kx::com {

// Sets the thread's error information in one call; returns the SetErrorInfo result.
HRESULT SetErrorText(std::u16string_view source, std::u16string_view description, REFGUID iid = GUID_NULL);
HRESULT SetErrorTextUtf8(std::string_view source, std::string_view description, REFGUID iid = GUID_NULL);

struct ErrorText {
  std::u16string source;
  std::u16string description;
  GUID iid{};
};
// Takes (and clears) the thread's error information.
std::optional<ErrorText> TakeErrorText();

}  // namespace kx::com
