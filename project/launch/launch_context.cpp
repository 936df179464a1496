/*
 * Carries out a launch of the project's startup script, with or without the debugger. DebugLaunch
 * fills a CLaunchContext and calls Launch, which finds the script, checks it and picks one of four
 * ways to run it. Most failures travel as a thrown CLaunchContext that DebugLaunch catches and
 * Report shows; a few return early with the result in the context. Afterwards a project that was
 * clean before the launch is marked clean again.
 */
#include "project/launch/launch_context.h"

#include <sys/stat.h>

#include <cstring>

#include "common/paths.h"
#include "common/text.h"
#include "platform/com/bstr.h"
#include "platform/com/variant.h"
#include "platform/vsip/debugger.h"
#include "platform/vsip/persist_file.h"
#include "platform/vsip/status_bar.h"
#include "platform/win/ui.h"
#include "project/model/ui_strings.h"
#include "project/package/package_ids.h"

namespace kx::launch {
namespace {

constexpr char kCaption[] = "Kestrix";

// printf's "%.Ns" of a wide text: at most `n` characters of it.
std::u16string AtMost(std::u16string_view s, std::size_t n) { return std::u16string(s.substr(0, n)); }

void ShowBox(std::u16string_view text) { win::MessageBox(kCaption, WideToAnsi(text)); }

// stat also succeeds for a folder, so true means that something has this path, not that it is a
// file.
bool PathExists(const std::u16string& path) {
  struct stat st {};
  return ::stat(WideToAnsi(path).c_str(), &st) == 0;
}

void WriteToPane(IVsOutputWindowPane* pane, const std::u16string& text) {
  // Callers may pass the null pane that LaunchOutputPane gives when the window or pane is
  // unavailable.
  if (!pane) return;
  pane->Clear();
  pane->Activate();
  pane->OutputString(text.c_str());
}

// What the user is told of a launch that failed.
void Report(CLaunchContext& c, const LaunchServices& services) {
  c.result = S_OK;  // the environment shows nothing of its own
  // A nonzero value is read as an errno number and told in addition to errorText, not in place of
  // it.
  if (c.systemError != 0) {
    std::u16string message = AnsiToWide(std::strerror(static_cast<int>(c.systemError)));
    project::ReportError(E_INVALIDARG, kSystemErrorString, message);
    c.result = S_OK;
  }
  const std::u16string text = u"Error: " + c.errorText;
  ShowBox(text);
  com::ComPtr<IVsStatusbar> status;
  if (services.site && SUCCEEDED(vsip::QueryService(services.site, SID_SVsStatusbar, status.Put())) && status)
    status->SetText(text.c_str());
}

std::u16string RootName(IVsHierarchy* root) {
  // bstrVal is one member of a union, so the type is tested before it is read. A failure gives an
  // empty name.
  com::Variant v;
  if (!root || FAILED(root->GetProperty(VSITEMID_ROOT, VSHPROPID_Name, &v)) || v.vt != VT_BSTR) return {};
  return std::u16string(com::OleStrView(v.bstrVal));
}

bool ProjectIsDirty(IVsHierarchy* root) {
  com::ComPtr<IPersistFileFormat> file;
  // A root that can't say whether it is dirty counts as clean, so DebugLaunch will call
  // RestoreProjectClean for it.
  if (!root || FAILED(root->QueryInterface(KX_IID_PPV_ARGS(file.Put())))) return false;
  BOOL dirty = FALSE;
  return SUCCEEDED(file->IsDirty(&dirty)) && dirty;
}

}  // namespace

// Does not return. The fields are set before the throw, so both the caller's context and the
// thrown copy carry them.
void CLaunchContext::Fail(std::u16string text, HRESULT hr) {
  errorText = std::move(text);
  result = hr;
  throw *this;
}

void FailNoInterpreter(CLaunchContext& c) {
  // This box tells the user where to set the path; the throw that follows leads to Report's own
  // message.
  ShowBox(
      u"Kestrix can't find the Python interpreter.\r\n"
      u"Please use Tools|Options|Projects|Kestrix to specify its location in order to run or debug programs");
  c.Fail(kNoInterpreter);
}

com::ComPtr<IVsOutputWindowPane> LaunchOutputPane(IServiceProvider* site) {
  com::ComPtr<IVsOutputWindow> window;
  com::ComPtr<IVsOutputWindowPane> pane;
  if (site && SUCCEEDED(vsip::QueryService(site, SID_SVsOutputWindow, window.Put())) && window)
    window->GetPane(project::OUTPUTPANEGUID, pane.Put());
  return pane;
}

HRESULT DebugLaunch(ProjectConfig& config, DWORD flags, const LaunchServices& services) {
  // The flag is a negative one: its absence means a debug launch.
  const bool debug = (flags & DBGLAUNCH_NoDebug) == 0;
  CLaunchContext c;
  c.launchFlags = flags;
  config.ConfigRootItem(c.rootItem.Put());
  // Must be read before Launch, which may store a found startup script in the settings.
  const bool wasDirty = ProjectIsDirty(c.rootItem.Get());
  c.projectName = RootName(c.rootItem.Get());
  c.workingDirectory = config.ProjectFolder();
  try {
    Launch(debug, config, c, services);
  } catch (CLaunchContext& thrown) {
    // Report sets the thrown context's result to S_OK, so its result is copied after the call. The
    // environment then gets success for a failure the user has already seen.
    Report(thrown, services);
    c.result = thrown.result;
  } catch (...) {
    // Anything else simply ends the launch.
  }
  // Reached after success and failure alike. A project with unsaved changes of its own stays
  // dirty.
  if (!wasDirty) config.RestoreProjectClean();
  return c.result;
}

HRESULT Launch(bool debug, ProjectConfig& config, CLaunchContext& c, const LaunchServices& services) {
  c.stdinPort = c.stdoutPort = c.stderrPort = 0;
  LaunchSettings& s = config.Settings();
  if (s.launchCmdLine.empty()) {
    std::u16string found = config.FindStartupScript();
    if (found.empty()) c.Fail(kNoStartupScript);
    com::Bstr value(found);
    // BuildArguments is backed by launchCmdLine, and s is a reference, so the tests below see the
    // script just found.
    config.put_BuildArguments(value.Get());
  }
  // Returned rather than thrown, so Report isn't run and the caller receives E_INVALIDARG.
  if (c.workingDirectory.empty()) {
    c.result = E_INVALIDARG;
    return c.result;
  }
  if (!s.launchCmdLine.empty()) {
    std::u16string path = s.launchCmdLine;
    // With the folder /work/demo, "main.py" becomes /work/demo/main.py; an absolute path is not
    // joined to the folder.
    if (IsRelativePath(path)) path = JoinPath(c.workingDirectory, path);
    c.scriptPath = NormalizePath(path);
  } else {
    c.scriptPath.clear();
  }
  if (s.launchCmdLine.empty()) c.Fail(kNoScriptFile);

  com::ComPtr<IVsOutputWindowPane> pane = LaunchOutputPane(services.site);
  if (!PathExists(c.scriptPath)) {
    const std::u16string text = u"The startup script " + AtMost(c.scriptPath, 130) + u" cannot be found.";
    WriteToPane(pane.Get(), text);
    ShowBox(text);
    // The user has been told in the pane and in a box, so this returns instead of throwing, which
    // would bring a second box from Report. The E_FAIL reaches the caller.
    c.errorText = kNoScriptFile;
    c.result = E_FAIL;
    return c.result;
  }
  const std::string ansiScript = WideToAnsi(c.scriptPath);
  const std::u16string interpreter = services.interpreter ? services.interpreter() : std::u16string();
  if (interpreter.empty()) FailNoInterpreter(c);

  // The interpreter and script path are quoted so that a space in a folder name doesn't split
  // them; the argument settings stay unquoted because each may hold several arguments. The debug
  // host doesn't use this text: BuildLaunchText makes its own.
  c.commandLine = u"\"" + interpreter + u"\" " + s.launchArgs + config.LaunchOptions() + u" \"" + c.scriptPath +
                  u"\" " + s.scriptArgs;

  // Null for any other kind of configuration, which then skips the syntax check and can't be
  // debugged.
  auto* python = dynamic_cast<PythonConfig*>(&config);
  if (python && !python->CheckScript(ansiScript, services)) c.Fail(kSyntaxCheckFailed);

  // The cut at 900 characters affects the display; c.commandLine stays whole.
  WriteToPane(pane.Get(), u"Command-line:\r\n" + AtMost(c.commandLine, 900) + u"\r\n");

  // The shell setting and the debug flag give four cases. With the shell, a plain run goes to
  // RunInConsole and a debug run straight to LaunchDebugHost. Without it, a plain run goes to
  // RunCaptured and a debug run to DebugCaptured, which sets up the output ports and then calls
  // LaunchDebugHost itself.
  if (s.runInShell && !debug) {
    RunInConsole(config, c, services);
  } else if (debug) {
    // Only a Python configuration has the debug host's text.
    if (!python) c.Fail(kDebugEngineFailed);
    if (s.runInShell)
      LaunchDebugHost(*python, c, services);
    else
      DebugCaptured(*python, c, services);
  } else {
    RunCaptured(c, services);
  }
  return c.result;
}

}  // namespace kx::launch
