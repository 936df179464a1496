#pragma once
// The file a document is kept in (the member of the persistence contract the
// language service reads).
#include "platform/com/unknown.h"

struct IPersistFileFormat : IUnknown {
  KX_INTERFACE_ID("3AFAE242-B530-11D0-8199-00A0C91BBEE3", IUnknown);
  // A new string (CoTaskMemAlloc) with the file's path; E_FAIL when it has none.
  virtual HRESULT GetCurFile(LPOLESTR* ppszFilename, DWORD* pnFormatIndex) = 0;
};
