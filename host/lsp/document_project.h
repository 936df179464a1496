#pragma once
// The project a client's document belongs to, as the language asks for it:
// the nearest folder upward that holds a project file, else the workspace
// folder the document lies in.
#include <mutex>
#include <string>
#include <vector>

#include "platform/com/object.h"
#include "platform/vsip/document_project.h"

namespace kx::lsp {

class DocumentProject : public kx::com::Object<IKxDocumentProject> {
 public:
  // The folders change while the language may be asking from its worker thread.
  void set_workspaceFolders(std::vector<std::string> folders) {
    std::lock_guard lock(mutex_);
    folders_ = std::move(folders);
  }
  HRESULT GetProjectPath(LPCOLESTR pszMkDocument, BSTR* pbstrPath) override;

  // The folder for a document path, ending in "/"; empty when there is none.
  std::string ProjectFolder(const std::string& document) const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> folders_;
};

}  // namespace kx::lsp
