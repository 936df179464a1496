/*
 * Answers open and open-state requests from a set of open paths and one last-shown string. A path
 * enters the set only after the factory has made its frame, and the state query looks it up by
 * exact string match. Opening, activating and previewing each update the last-shown string.
 */
#include "host/editor/open_document.h"

#include <filesystem>

#include "platform/win/codepage.h"

namespace kx::host {

HRESULT OpenDocumentService::OpenDocumentViaProject(LPCOLESTR pszMkDocument, REFGUID, IServiceProvider** ppSP,
                                                    IVsUIHierarchy** ppHier, VSITEMID* pitemid,
                                                    IVsWindowFrame** ppWindowFrame) {
  // Optional outputs are cleared before any check, so an early return leaves no stale values. They
  // keep these values on success too, since no project owns the file.
  if (ppSP) *ppSP = nullptr;
  if (ppHier) *ppHier = nullptr;
  if (pitemid) *pitemid = 0;
  if (!ppWindowFrame) return E_POINTER;
  *ppWindowFrame = nullptr;
  if (!pszMkDocument) return E_INVALIDARG;
  const std::u16string path = pszMkDocument;
  // With an error code, a failed file check reads as false instead of throwing out of a COM
  // method.
  std::error_code ec;
  // No project holds it: it opens as a loose file, which must exist.
  if (!std::filesystem::is_regular_file(win::Utf16ToUtf8(path), ec)) return E_FAIL;
  if (!factory_) return E_FAIL;
  HRESULT hr = factory_(path, ppWindowFrame);
  if (FAILED(hr)) return hr;
  open_.insert(path);
  lastShown_ = path;
  return S_OK;
}

HRESULT OpenDocumentService::IsDocumentOpen(IVsUIHierarchy*, VSITEMID, LPCOLESTR pszMkDocument, REFGUID, DWORD grfIDO,
                                            IVsUIHierarchy** ppHierOpen, VSITEMID* pitemidOpen,
                                            IVsWindowFrame** ppWindowFrame, BOOL* pfOpen) {
  if (ppHierOpen) *ppHierOpen = nullptr;
  if (pitemidOpen) *pitemidOpen = 0;
  if (ppWindowFrame) *ppWindowFrame = nullptr;
  if (!pfOpen) return E_POINTER;
  if (!pszMkDocument) return E_INVALIDARG;
  *pfOpen = open_.count(pszMkDocument) ? TRUE : FALSE;
  if (*pfOpen && (grfIDO & IDO_ActivateIfOpen)) lastShown_ = pszMkDocument;
  return S_OK;
}

HRESULT OpenDocumentService::OpenStandardPreviewer(DWORD, LPCOLESTR pszURL, int, DWORD) {
  if (!pszURL) return E_INVALIDARG;
  // The URL does not enter open_, so previewing alone never makes IsDocumentOpen report it.
  lastShown_ = pszURL;
  return S_OK;
}

}  // namespace kx::host
