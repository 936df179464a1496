#pragma once
// OpenDocumentService: the shell's open-document service as the editor
// answers it. Opening a file makes a window frame through the front end's
// factory; the service remembers which documents are open and which one was
// shown last, which is what a front end without windows reports.
#include <functional>
#include <set>
#include <string>

#include "platform/com/object.h"
#include "platform/vsip/open_document.h"
#include "platform/vsip/ui_shell.h"

namespace kx::host {

class OpenDocumentService final : public kx::com::Object<IVsUIShellOpenDocument> {
 public:
  // Makes the frame of a document that is being opened; a failure (or no
  // factory) means the document cannot be opened.
  using FrameFactory = std::function<HRESULT(const std::u16string& path, IVsWindowFrame** frame)>;
  explicit OpenDocumentService(FrameFactory factory = {}) : factory_(std::move(factory)) {}

  // The document last opened or brought to the front; empty when none.
  const std::u16string& lastShown() const { return lastShown_; }
  void ClearLastShown() { lastShown_.clear(); }
  // Forgets the open documents (their windows were closed).
  void CloseAll() { open_.clear(); }

  HRESULT OpenDocumentViaProject(LPCOLESTR pszMkDocument, REFGUID rguidLogicalView, IServiceProvider** ppSP,
                                 IVsUIHierarchy** ppHier, VSITEMID* pitemid, IVsWindowFrame** ppWindowFrame) override;
  HRESULT IsDocumentOpen(IVsUIHierarchy* pHierCaller, VSITEMID itemidCaller, LPCOLESTR pszMkDocument,
                         REFGUID rguidLogicalView, DWORD grfIDO, IVsUIHierarchy** ppHierOpen, VSITEMID* pitemidOpen,
                         IVsWindowFrame** ppWindowFrame, BOOL* pfOpen) override;
  HRESULT OpenStandardPreviewer(DWORD ospOpenDocPreviewer, LPCOLESTR pszURL, int resolution,
                                DWORD dwReserved) override;

 private:
  FrameFactory factory_;
  std::set<std::u16string> open_;
  std::u16string lastShown_;
};

}  // namespace kx::host
