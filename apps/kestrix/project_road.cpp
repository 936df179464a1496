/*
 * Drives one project from opening to the end of its run. Open builds a State step by step and
 * wraps it in a ProjectLaunch only once a launchable configuration is found. Launch then starts
 * the run and collects what it displayed, and the caller repeats Pump, TakeRunText and RunEnded to
 * follow it. Text reaches the caller through a listener on the Run window's edit control, which
 * appends to a buffer under a mutex. The destructor undoes the setup in an order that matters.
 */
#include "apps/kestrix/project_road.h"

#include <mutex>
#include <optional>
#include <thread>

#include "apps/kestrix/project_package.h"
#include "apps/kestrix/run_window_terminal.h"
#include "common/paths.h"
#include "common/text.h"
#include "host/shell/environment.h"
#include "host/shell/output_window.h"
#include "platform/com/activation.h"
#include "platform/com/bstr.h"
#include "platform/com/errorinfo.h"
#include "platform/com/dispatch.h"
#include "platform/vsip/persist_file.h"
#include "platform/vsip/project.h"
#include "platform/vsip/project_cfg.h"
#include "platform/vsip/run_window.h"
#include "platform/win/edit_control.h"
#include "platform/win/ui.h"
#include "platform/win/window.h"
#include "project/launch/python_config.h"
#include "project/model/project.h"
#include "project/model/project_type.h"
#include "project/package/package_ids.h"

namespace kestrix {

using kx::com::ComPtr;

namespace {

// Message boxes of the launch, kept for the user instead of being shown at once.
class CollectingSink : public win::UiSink {
 public:
  // Answers with the first reply the buttons allow, so a launch never waits for a user. Each text
  // is made to end in a newline, which keeps successive boxes on separate lines.
  int ShowMessageBox(const win::MessageBoxRequest& request) override {
    std::lock_guard lock(mu);
    texts += request.text;
    if (texts.empty() || texts.back() != '\n') texts += '\n';
    return win::ButtonAnswers(request.buttons).front();
  }
  void DialogOpened(const win::Dialog&) override {}
  std::mutex mu;
  std::string texts;
};

// The syntax check's object, made while the project opens: its interpreter takes
// longer to start than the project takes to load. Let go just before the launch, it
// goes back to the bridge's idle children, where the launch's own check finds it.
class CheckWarmUp {
 public:
  // A failure in the thread is ignored: object_ stays null and the launch merely loses its head
  // start.
  CheckWarmUp()
      : thread_([this] {
          CoInitializeEx(nullptr, COINIT_MULTITHREADED);
          CLSID clsid;
          if (SUCCEEDED(CLSIDFromProgID(u"Kestrix.SyntaxCheck", &clsid)))
            CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                             reinterpret_cast<void**>(object_.Put()));
          CoUninitialize();
        }) {}
  ~CheckWarmUp() { LetGo(); }
  // The join comes first because the thread writes object_. A second call finds nothing to join
  // and a null pointer, so the destructor may follow an explicit call.
  void LetGo() {
    if (thread_.joinable()) thread_.join();
    object_ = nullptr;
  }

 private:
  ComPtr<IDispatch> object_;
  std::thread thread_;  // last: it starts once the object's slot exists
};

}  // namespace

// The interfaces are declared after env, so when Open gives up early they are released before the
// environment is destroyed.
struct ProjectLaunch::State {
  std::optional<CheckWarmUp> checkWarmUp;  // made as the project opens, let go at the launch
  kx::host::Environment env;
  ComPtr<IVsPackage> package;
  ComPtr<IVsSolution> solution;
  ComPtr<IVsHierarchy> hierarchy;
  ComPtr<IVsDebuggableProjectCfg> config;
  ComPtr<IKxRunWindow> runWindow;  // the package's Run window service
  HWND listened = nullptr;
  // Guards runText, which the edit listener appends to and TakeRunText empties.
  std::mutex mu;
  std::string runText;
  DWORD program = 0;  // the captured run's program, once a launch started one

  // Returns 0 when there is no Run window or it cannot answer, so Launch can compare the values
  // before and after without handling errors.
  DWORD LastProgram() {
    DWORD pid = 0, code = 0;
    BOOL running = FALSE;
    if (!runWindow || FAILED(runWindow->GetProgram(&pid, &running, &code))) return 0;
    return pid;
  }
};

ProjectLaunch::ProjectLaunch(std::unique_ptr<State> state) : state_(std::move(state)) {}

ProjectLaunch::~ProjectLaunch() {
  // The listener goes first, since it holds a raw pointer to the State. The program is ended while
  // its window service is still held, the project is closed while the solution is, and the
  // interfaces are released before the environment closes.
  if (state_->listened) win::SetEditListener(state_->listened, nullptr);
  if (state_->program && state_->runWindow) state_->runWindow->EndProgram();
  state_->runWindow = nullptr;
  if (state_->hierarchy) state_->solution->CloseSolutionElement(0, state_->hierarchy.Get(), 0);
  state_->config = nullptr;
  state_->hierarchy = nullptr;
  state_->solution = nullptr;
  state_->package = nullptr;
  state_->env.Close();
}

std::unique_ptr<ProjectLaunch> ProjectLaunch::Open(const std::string& project, const std::string& configuration,
                                                   std::string* error) {
  auto state = std::make_unique<State>();
  std::error_code ec;
  const std::string path = kx::NormalizePath(std::filesystem::absolute(project, ec).string());
  if (!std::filesystem::is_regular_file(path, ec)) {
    *error = path + ": no such project file";
    return nullptr;
  }
  state->checkWarmUp.emplace();  // before the package and the project are loaded
  state->package = LoadProjectPackage(state->env, error);
  if (!state->package) return nullptr;
  if (FAILED(state->env.QueryService(SID_SKxRunWindow, state->runWindow.Put()))) {
    *error = "the project package offers no Run window";
    return nullptr;
  }
  if (FAILED(state->env.QueryService(SID_SVsSolution, state->solution.Put()))) {
    *error = "the environment has no solution";
    return nullptr;
  }
  const std::u16string file = kx::AnsiToWide(path);
  HRESULT hr = state->solution->CreateProject(kx::project::CLSID_PythonProject, file.c_str(), nullptr, nullptr,
                                              CPF_OPENFILE, kx::com::IidOf<IVsHierarchy>(),
                                              reinterpret_cast<void**>(state->hierarchy.Put()));
  if (FAILED(hr) || !state->hierarchy) {
    *error = path + ": the project could not be opened";
    return nullptr;
  }
  ComPtr<IVsGetCfgProvider> get;
  ComPtr<IVsCfgProvider> base;
  ComPtr<IVsCfgProvider2> provider;
  // The hierarchy hands out its provider in two steps, and the lookup by name below needs the
  // extended IVsCfgProvider2 interface.
  if (FAILED(state->hierarchy->QueryInterface(KX_IID_PPV_ARGS(get.Put()))) || FAILED(get->GetCfgProvider(base.Put())) ||
      FAILED(base->QueryInterface(KX_IID_PPV_ARGS(provider.Put())))) {
    *error = path + ": the project has no configurations";
    return nullptr;
  }
  ComPtr<IVsCfg> cfg;
  // An empty name means the first configuration the project lists; only one is asked for.
  if (configuration.empty()) {
    IVsCfg* first = nullptr;
    ULONG got = 0;
    if (FAILED(provider->GetCfgs(1, &first, &got, nullptr)) || got == 0) {
      *error = path + ": the project has no configuration";
      return nullptr;
    }
    cfg = kx::com::AttachPtr(first);
  } else if (FAILED(provider->GetCfgOfName(kx::AnsiToWide(configuration).c_str(), u"", cfg.Put())) || !cfg) {
    *error = path + ": no configuration named '" + configuration + "'";
    return nullptr;
  }
  if (FAILED(cfg->QueryInterface(KX_IID_PPV_ARGS(state->config.Put())))) {
    *error = path + ": the configuration cannot be launched";
    return nullptr;
  }
  // From here on the destructor closes the project; the earlier returns just drop the State.
  return std::unique_ptr<ProjectLaunch>(new ProjectLaunch(std::move(state)));
}

bool ProjectLaunch::Launch(DWORD flags, std::string* error) {
  auto sink = std::make_shared<CollectingSink>();
  // A launch that started a captured program shows up as a changed process id: 0 before and 4711
  // after makes 4711 the program to follow. With no change, the earlier value of program stays.
  const DWORD before = state_->LastProgram();
  HRESULT hr;
  if (state_->checkWarmUp) state_->checkWarmUp->LetGo();
  // Discards error text left by earlier calls, so that what is taken after the launch belongs to
  // it.
  kx::com::TakeErrorText();
  {
    // The sink is in place only for the launch itself; boxes shown later go wherever they went
    // before.
    win::ScopedUiSink scoped(sink);
    hr = state_->config->DebugLaunch(flags);
  }
  // The environment shows the error information a launch leaves (a system message),
  // which came before the launch's own box.
  std::string info;
  if (auto e = kx::com::TakeErrorText(); e && !e->description.empty()) info = kx::WideToAnsi(e->description) + "\n";
  if (const DWORD after = state_->LastProgram(); after != before) state_->program = after;
  RunEdit();  // the window's text is followed from now on
  // A successful HRESULT is not enough: a launch that showed a box or left error information
  // returns false, so that the caller sees the text.
  if (SUCCEEDED(hr) && sink->texts.empty() && info.empty()) return true;
  // What the environment would have shown: the output pane, then the boxes.
  std::string shown;
  ComPtr<IVsOutputWindow> output;
  ComPtr<IVsOutputWindowPane> pane;
  if (SUCCEEDED(state_->env.QueryService(SID_SVsOutputWindow, output.Put())) &&
      SUCCEEDED(output->GetPane(kx::project::OUTPUTPANEGUID, pane.Put())) && pane)
    shown = kx::WideToAnsi(static_cast<kx::host::OutputPane*>(pane.Get())->text());
  if (!shown.empty() && shown.back() != '\n') shown += '\n';
  *error = shown + info + sink->texts;
  while (!error->empty() && error->back() == '\n') error->pop_back();
  return false;
}

// Called after a launch and on each Pump, because the window may appear late or be replaced. The
// existing text is copied only when the control differs from the one already followed; otherwise
// it would be reported twice.
HWND ProjectLaunch::RunEdit() {
  HWND edit = nullptr;
  if (state_->runWindow) state_->runWindow->GetEditWindow(&edit);
  if (edit && edit != state_->listened) {
    State* s = state_.get();
    {
      // What the launch showed before the window was followed.
      std::lock_guard lock(s->mu);
      s->runText += kx::WideToAnsi(win::GetWindowText(edit));
    }
    win::SetEditListener(edit, [s](HWND, const win::EditChange& change) {
      // Only text added at the end counts as run output; edits elsewhere in the control are
      // ignored.
      if (!change.at_end) return;
      std::lock_guard lock(s->mu);
      s->runText += kx::WideToAnsi(change.inserted);
    });
    state_->listened = edit;
  }
  return edit;
}

void ProjectLaunch::Pump() {
  // Pending work runs first, as it may create the window that RunEdit then starts to follow.
  state_->env.RunPending();
  RunEdit();
}

std::string ProjectLaunch::TakeRunText() {
  std::lock_guard lock(state_->mu);
  // The buffer is left empty, so each piece of text is handed out once.
  return std::exchange(state_->runText, std::string());
}

// No value means that no captured program was started or that it is still running. If the window
// cannot answer or now reports another process, the run counts as ended with code 1.
std::optional<int> ProjectLaunch::RunEnded() {
  if (!state_->program) return std::nullopt;
  DWORD pid = 0, code = 0;
  BOOL running = FALSE;
  if (FAILED(state_->runWindow->GetProgram(&pid, &running, &code)) || pid != state_->program) return 1;
  if (running) return std::nullopt;
  // The program's last output is read before its end counts.
  state_->runWindow->WaitForOutput();
  // Delivers the output still queued, so a caller should take the run text once more after
  // receiving the exit code.
  state_->env.RunPending();
  return static_cast<int>(code);
}

std::string ProjectLaunch::Input(const std::string& text, bool end) {
  // Only S_OK counts as delivered; another success code such as S_FALSE also gives the message. An
  // empty result means success.
  if (state_->runWindow && state_->runWindow->SendInput(kx::AnsiToWide(text).c_str(), end ? TRUE : FALSE) == S_OK)
    return {};
  return "The program has no input open in the Run window.";
}

void ProjectLaunch::EndRun() {
  // program stays set, so RunEnded can still report how the run finished.
  if (state_->program && state_->runWindow) state_->runWindow->EndProgram();
}

win::Process ProjectLaunch::ConsoleRun() {
  // The downcast holds because Open creates the project with the Python project type, whose
  // configurations are of this class. The other accessors depend on the same fact.
  auto* cfg = static_cast<kx::launch::ProjectConfig*>(state_->config.Get());
  return cfg->LastConsoleRun().process;
}

std::string ProjectLaunch::ConsoleScript() {
  auto* cfg = static_cast<kx::launch::ProjectConfig*>(state_->config.Get());
  return cfg->LastConsoleRun().script;
}

std::string ProjectLaunch::StartupScript() {
  auto* cfg = static_cast<kx::launch::ProjectConfig*>(state_->config.Get());
  return kx::WideToAnsi(cfg->Settings().launchCmdLine);
}

bool ProjectLaunch::ProjectDirty() {
  ComPtr<IPersistFileFormat> file;
  BOOL dirty = FALSE;
  // If the project cannot be asked, it is reported as having no unsaved changes.
  return SUCCEEDED(state_->hierarchy->QueryInterface(KX_IID_PPV_ARGS(file.Put()))) &&
         SUCCEEDED(file->IsDirty(&dirty)) && dirty;
}

bool ProjectLaunch::RunInShell() {
  auto* cfg = static_cast<kx::launch::ProjectConfig*>(state_->config.Get());
  return cfg->Settings().runInShell;
}

}  // namespace kestrix
