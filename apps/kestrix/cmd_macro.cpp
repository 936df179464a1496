// `kestrix macro`: runs a Python script against the project package's collection of
// open projects, as a macro does in the IDE.
#include <iostream>

#include "apps/kestrix/command.h"
#include "apps/kestrix/install_prefix.h"
#include "apps/kestrix/project_workspace.h"
#include "host/shell/macro_host.h"
#include "platform/vsip/package.h"
#include "project/model/automation.h"
#include "project/model/project.h"

namespace {

using kx::com::ComPtr;

constexpr char kUsage[] =
    "Usage: kestrix macro [--project PATH]... SCRIPT.py [ARGS...]\n"
    "\n"
    "Opens the projects, then runs SCRIPT.py with one global, `projects`: the project\n"
    "package's collection of open projects (newest first). Objects answer by their\n"
    "automation names, for example:\n"
    "\n"
    "    for p in projects:\n"
    "        print(p.Name, p.ProjectItems.Count)\n"
    "    p = projects.Item(1)\n"
    "    p.ProjectItems.AddFromFile('/abs/path/new.py')\n"
    "    cfg = p.Properties.Item('ProjectConfig').Value\n"
    "    cfg.ScriptArguments = '-v'\n"
    "    p.SaveAs(p.Name + '.pythonproj')\n"
    "\n"
    "A refused call raises AutomationError (with .hresult). The exit status is the\n"
    "script's.\n";

int Run(const kestrix::Args& args) {
  std::vector<std::string> projects;
  std::size_t i = 0;
  for (; i < args.size(); ++i) {
    if (args[i] == "--project" && i + 1 < args.size()) projects.push_back(args[++i]);
    else if (!args[i].empty() && args[i][0] == '-') {
      std::cerr << "kestrix macro: unknown option '" << args[i] << "'; see `kestrix macro --help`\n";
      return kestrix::kExitUsage;
    } else break;
  }
  if (i >= args.size()) {
    std::cerr << "kestrix macro: name the script; see `kestrix macro --help`\n";
    return kestrix::kExitUsage;
  }
  kx::host::MacroRun run;
  run.interpreter = "python3";
  run.runtime = kestrix::InstallPrefix() / "share" / "kestrix" / "python" / "kxmacro.py";
  run.script = kestrix::AbsolutePath(args[i]);
  run.args.assign(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
  if (!std::filesystem::is_regular_file(run.script)) {
    std::cerr << "kestrix macro: " << args[i] << ": no such script\n";
    return kestrix::kExitFailure;
  }
  try {
    kestrix::ProjectWorkspace ws;
    for (const auto& p : projects) ws.Open(p);
    ComPtr<IDispatch> root;
    ComPtr<IVsPackage> package;
    HRESULT hr = SUCCEEDED(ws.Env().FindPackage(kx::project::GUID_PythonPackage, package.Put()))
                     ? package->GetAutomationObject(u"Projects", root.Put())
                     : kx::project::GetPackageAutomationObject(u"Projects", root.Put());
    if (FAILED(hr)) throw kestrix::WorkspaceError("the package has no projects object: " + kestrix::Why(hr));
    std::string error;
    int code = kx::host::RunMacro(run, root.Get(), &error);
    if (code < 0) throw kestrix::WorkspaceError(error);
    return code;
  } catch (const kestrix::WorkspaceError& e) {
    std::cerr << "kestrix macro: " << e.what() << "\n";
    return kestrix::kExitFailure;
  }
}

const kestrix::CommandRegistration registration{
    {"macro", "Run a Python script against the open projects' automation objects.", kUsage, &Run}};

}  // namespace
