#pragma once
// The folder of a document's project, for languages that hand it to their
// analysers (module lists, imports of the project's own files). Offered by
// the environment; a document outside every project has none.
#include "platform/com/bstr.h"
#include "platform/com/unknown.h"

struct IKxDocumentProject : IUnknown {
  KX_INTERFACE_ID("437A74F3-BD98-40E1-84D5-0CBB9B5FAC58", IUnknown);
  // The project folder of the document (its moniker: a path or a file URL),
  // ending in a separator; S_FALSE and null when it belongs to no project.
  virtual HRESULT GetProjectPath(LPCOLESTR pszMkDocument, BSTR* pbstrPath) = 0;
};

inline constexpr GUID SID_SKxDocumentProject = ::kx::com::Guid("4F3B74C5-B61A-4F9B-AF03-98EEB9F8F774");
