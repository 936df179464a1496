/*
 * Finds the folder a document belongs to by searching the disk upward from it, then falling back
 * on the workspace folders. GetProjectPath turns the client's URL into a path, asks ProjectFolder
 * and returns the answer as a BSTR.
 */
#include "host/lsp/document_project.h"

#include <filesystem>
#include <system_error>

#include "common/fileurl.h"
#include "common/text.h"

namespace kx::lsp {
namespace fs = std::filesystem;
namespace {

constexpr const char* kProjectExtension = ".pythonproj";

// An error, such as a folder that doesn't exist, ends the scan and counts as no project. A
// directory with the extension doesn't count.
bool HoldsProjectFile(const fs::path& dir) {
  std::error_code ec;
  fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec))
    if (it->path().extension() == kProjectExtension && it->is_regular_file(ec)) return true;
  return false;
}

std::string WithSlash(std::string dir) {
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir;
}

// `inner` is `outer` or lies below it, comparing whole path components.
bool Within(const fs::path& inner, const fs::path& outer) {
  // So "/work/app" doesn't hold "/work/apple/x.py", which a plain prefix test would accept.
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;  // the trailing separator of "a/b/"
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

}  // namespace

std::string DocumentProject::ProjectFolder(const std::string& document) const {
  if (document.empty()) return {};
  const fs::path file = fs::path(document).lexically_normal();
  if (!file.is_absolute()) return {};
  for (fs::path dir = file.parent_path();; dir = dir.parent_path()) {
    if (HoldsProjectFile(dir)) return WithSlash(dir.string());
    // The root is its own parent, so without this the loop would never end.
    if (dir == dir.root_path() || dir.empty()) break;
  }
  // No project file: the innermost workspace folder that holds the document.
  std::vector<std::string> folders;
  {
    // Copied so that the path work below runs without the lock.
    std::lock_guard lock(mutex_);
    folders = folders_;
  }
  std::string best;
  for (const std::string& folder : folders) {
    const fs::path root = fs::path(folder).lexically_normal();
    // Folders that hold the same file are nested, so the longest path is the innermost.
    if (root.is_absolute() && Within(file, root) && root.string().size() > best.size()) best = root.string();
  }
  return best.empty() ? std::string() : WithSlash(best);
}

HRESULT DocumentProject::GetProjectPath(LPCOLESTR pszMkDocument, BSTR* pbstrPath) {
  if (!pbstrPath) return E_POINTER;
  *pbstrPath = nullptr;
  if (!pszMkDocument) return E_INVALIDARG;
  const std::string folder = ProjectFolder(kx::FileUrlToPath(kx::WideToAnsi(pszMkDocument)));
  // No folder is an answer, not an error: the path stays null.
  if (folder.empty()) return S_FALSE;
  *pbstrPath = SysAllocString(kx::AnsiToWide(folder).c_str());
  return *pbstrPath ? S_OK : E_OUTOFMEMORY;
}

}  // namespace kx::lsp
