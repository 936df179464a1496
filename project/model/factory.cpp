/*
 * Turns a template or an existing file into a loaded project. CreateProject settles the target
 * path, folder and project name, copies the template there when cloning, then hands all three to
 * InitProject and answers with the interface asked for. An open uses the target as it is.
 */
#include "project/model/factory.h"

#include <filesystem>

#include "common/paths.h"
#include "common/text.h"
#include "platform/com/bstr.h"
#include "platform/win/fileinfo.h"
#include "project/model/project.h"

namespace kx::project {

HRESULT CPythonProjectFactory::CanCreateProject(LPCOLESTR, DWORD, BOOL* can) {
  if (!can) return E_INVALIDARG;
  *can = TRUE;
  return S_OK;
}

HRESULT CPythonProjectFactory::CreateProject(LPCOLESTR pfile, LPCOLESTR plocation, LPCOLESTR pname, DWORD flags,
                                             REFIID iid, void** out, BOOL* canceled) {
  if (!out || !canceled) return E_INVALIDARG;
  *out = nullptr;
  *canceled = FALSE;
  std::u16string file(com::OleStrView(pfile)), location(com::OleStrView(plocation)), name(com::OleStrView(pname));
  std::u16string target, folder, project_name;
  if (!name.empty() && !location.empty()) {
    folder = location;
    target = JoinPath(location, name);
    // The name ends before the extension and its dot: in app.pythonproj the text is found at 4,
    // which gives app. A name without it is kept whole.
    std::size_t at = name.find(u"pythonproj");
    project_name = at == std::u16string::npos ? name : name.substr(0, at > 0 && name[at - 1] == u'.' ? at - 1 : at);
  } else {
    target = file;
    folder = DriveAndDirectory(file);
    project_name = FileStem(file);
  }
  if (!folder.empty() && !IsPathSeparator(folder.back(), NativePathStyle())) folder += PathSeparator(NativePathStyle());
  if (!(flags & CPF_OPENFILE)) {
    if (!(flags & CPF_CLONEFILE)) return E_FAIL;
    // With an error code a failed copy does not throw. The read-only flag is cleared only on a
    // file copied just now, as the copy can inherit it from the template.
    std::error_code ec;
    // An existing target is kept (and then loaded): a template never overwrites a project.
    if (std::filesystem::copy_file(WideToAnsi(file), WideToAnsi(target), std::filesystem::copy_options::none, ec))
      win::SetReadOnly(WideToAnsi(target), false);
  }
  auto project = com::Make<CPythonProject>();
  HRESULT hr = project->InitProject(site_.Get(), target, folder, project_name);
  if (FAILED(hr) || *canceled) {
    project->Close();
    return FAILED(hr) ? hr : E_ABORT;
  }
  return project->QueryInterface(iid, out);
}

}  // namespace kx::project
