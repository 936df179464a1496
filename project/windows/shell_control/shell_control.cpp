// The interactive shell control: runs a Python interpreter interactively with the
// shell backend (share/kestrix/python/kxshell.py), giving it the font and the
// colours of each lexical style. It is a tool window's object too: its pane
// window is where a front end attaches the terminal.
#include <cstdio>
#include <filesystem>
#include <array>
#include <map>
#include <mutex>
#include <string>

#include "platform/com/classfactory.h"
#include "platform/com/bstr.h"
#include "platform/vsip/ui_shell.h"
#include "platform/win/codepage.h"
#include "platform/win/module_file.h"
#include "platform/win/path_search.h"
#include "platform/win/process.h"
#include "platform/win/registrar.h"
#include "platform/win/registry.h"
#include "project/windows/interactive_shell.h"

namespace {

constexpr const char* kPaneClass = "KxInteractiveShell";

// The function's own address lies inside this module, so the lookup finds the control's file and
// not the host program's.
std::filesystem::path ModulePath() { return win::ModuleFileOf(reinterpret_cast<const void*>(&ModulePath)); }

// Goes up two levels from the module: /opt/k/lib/shell.so gives
// /opt/k/share/kestrix/python/kxshell.py. Moving the module to another depth breaks this.
std::filesystem::path BackendScript() {
  return ModulePath().parent_path().parent_path() / "share" / "kestrix" / "python" / "kxshell.py";
}

// The package's interpreter setting, else python3 on PATH.
std::string ConfiguredInterpreter() {
  // A registry error is treated like a missing or empty setting: the search on PATH still runs. An
  // empty result means no interpreter was found, which Interact turns into E_FAIL.
  try {
    if (auto v = win::registry::GetString(win::Hive::LocalMachine, "SOFTWARE\\Mavrel\\Kestrix", "Interpreter");
        v && !v->empty())
      return *v;
  } catch (const std::exception&) {
  }
  auto found = win::FindOnPath("python3");
  return found ? found->string() : std::string();
}

// The setters only store values under mu_. Interact turns them into environment variables when it
// starts the interpreter, so a change made during a session takes effect at the next one.
class CInteractiveShell final : public kx::com::Object<IInteractiveShell, IVsWindowPane> {
 public:
  HRESULT SetInterpreter(BSTR path) override {
    std::lock_guard lock(mu_);
    interpreter_ = kx::com::BstrToUtf8(path);
    return S_OK;
  }
  HRESULT SetFont(BSTR faceName, SHORT pointSize) override {
    std::lock_guard lock(mu_);
    face_ = kx::com::BstrToUtf8(faceName);
    points_ = pointSize;
    return S_OK;
  }
  HRESULT GetFont(BSTR* faceName, SHORT* pointSize) override {
    if (!faceName || !pointSize) return E_POINTER;
    std::lock_guard lock(mu_);
    *faceName = kx::com::AllocBstrFromUtf8(face_);
    *pointSize = points_;
    return S_OK;
  }
  HRESULT GetStyleColor(LONG style, LONG* red, LONG* green, LONG* blue) override {
    if (!red || !green || !blue) return E_POINTER;
    std::lock_guard lock(mu_);
    auto it = colours_.find(style);
    // The three outputs are left untouched for a style without a colour.
    if (it == colours_.end()) return E_INVALIDARG;
    *red = it->second[0];
    *green = it->second[1];
    *blue = it->second[2];
    return S_OK;
  }
  HRESULT SetStyleColor(LONG style, LONG red, LONG green, LONG blue) override {
    // The range keeps each part to two hex digits in the list that Interact builds; 256 would
    // print as 100 and shift the rest.
    auto in_range = [](LONG v) { return v >= 0 && v <= 255; };
    if (!in_range(red) || !in_range(green) || !in_range(blue)) return E_INVALIDARG;
    std::lock_guard lock(mu_);
    colours_[style] = {red, green, blue};
    return S_OK;
  }
  // Blocks until the interpreter ends. The exit code stays -1 when no interpreter is found or the
  // start fails.
  HRESULT Interact(LONG inputFd, LONG outputFd, LONG errorFd, LONG* exitCode) override {
    if (!exitCode) return E_POINTER;
    *exitCode = -1;
    win::ProcessOptions options;
    {
      // The lock covers only the reading of the settings. Held through the wait, it would block
      // every setter and getter for the whole session.
      std::lock_guard lock(mu_);
      std::string interpreter = interpreter_.empty() ? ConfiguredInterpreter() : interpreter_;
      if (interpreter.empty()) return E_FAIL;
      options.program = interpreter;
      options.argv = {interpreter, "-q", BackendScript().string()};
      auto env = win::CurrentEnvironment();
      std::string styles;
      for (const auto& [style, rgb] : colours_) {
        // The longest entry is a separator, an 11-character number, an equals sign, six hex digits
        // and the terminator: 20 bytes, so 32 is enough.
        char buf[32];
        // Entries follow the map's ascending style order. Style 2 as 255,0,0 and style 5 as
        // 0,0,255 give 2=FF0000;5=0000FF.
        std::snprintf(buf, sizeof buf, "%s%d=%02X%02X%02X", styles.empty() ? "" : ";", int(style), unsigned(rgb[0]),
                      unsigned(rgb[1]), unsigned(rgb[2]));
        styles += buf;
      }
      win::SetEnvironmentValue(env, "KX_SHELL_STYLES", styles);
      // Courier New at 10 points becomes Courier New:10; a size of 0 means not set and leaves out
      // the colon and number.
      win::SetEnvironmentValue(env, "KX_SHELL_FONT", face_ + (points_ ? ":" + std::to_string(points_) : ""));
      options.environment = env;
    }
    options.std_in = win::StdStream::FromFd(inputFd);
    options.std_out = win::StdStream::FromFd(outputFd);
    options.std_err = win::StdStream::FromFd(errorFd);
    win::Process process;
    try {
      process = win::Process::Start(options);
    } catch (const win::ProcessError&) {
      return E_FAIL;
    }
    process.Wait();
    *exitCode = static_cast<LONG>(process.ExitCode());
    return S_OK;
  }

  // IVsWindowPane: a window of its own; the text lives in the front end's terminal.
  HRESULT SetSite(IServiceProvider*) override { return S_OK; }
  HRESULT CreatePaneWindow(HWND parent, int x, int y, int cx, int cy, HWND* hwnd) override {
    if (!hwnd) return E_POINTER;
    // A function-local static registers the class once, however many panes are created, and its
    // initialisation is thread-safe.
    static const bool registered = win::RegisterWindowClass(kPaneClass, &win::DefWindowProc);
    (void)registered;
    *hwnd = win::CreateChildWindow(kPaneClass, u"", win::WS_CHILD | win::WS_VISIBLE, RECT{x, y, x + cx, y + cy},
                                   parent, 0);
    return *hwnd ? S_OK : E_FAIL;
  }
  HRESULT GetDefaultSize(SIZE* size) override {
    if (!size) return E_POINTER;
    *size = {400, 300};
    return S_OK;
  }
  HRESULT ClosePane() override { return S_OK; }
  HRESULT LoadViewState(IUnknown*) override { return S_OK; }
  HRESULT SaveViewState(IUnknown*) override { return S_OK; }
  HRESULT TranslateAccelerator(void*) override { return S_OK; }

 private:
  std::mutex mu_;
  // Empty until SetInterpreter is called; Interact then looks up the configured interpreter at
  // each start.
  std::string interpreter_;
  std::string face_;
  SHORT points_ = 0;
  // Red, green and blue by lexical style number; a style that was never set has no entry and is
  // not sent to the backend.
  std::map<LONG, std::array<LONG, 3>> colours_;
};

// The class id here must equal CLSID_InteractiveShell, or activation would not find this module.
// NoRemove keeps the shared CLSID key when unregistering, while ForceRemove clears the control's
// own key before writing it again.
constexpr const char* kScript = R"(
HKCR
{
  NoRemove CLSID
  {
    ForceRemove '{227DFD10-8F89-49AC-BD71-92E79550E910}' = s 'Kestrix Interactive Shell'
    {
      InprocServer32 = s '%MODULE%'
      {
        val ThreadingModel = s 'Both'
      }
    }
  }
}
)";

// Registering and unregistering use the same script and variables, so what one writes the other
// removes. Exceptions become an error code here because they must not leave the exported
// functions.
HRESULT Update(bool do_register) {
  try {
    win::registrar::Replacements vars{{"MODULE", ModulePath().string()}};
    if (do_register) win::registrar::Register(kScript, vars);
    else win::registrar::Unregister(kScript, vars);
    return S_OK;
  } catch (const std::exception&) {
    return SELFREG_E_CLASS;
  }
}

}  // namespace

KX_COM_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
  return kx::com::GetClassObject(rclsid, riid, ppv, {kx::com::ClassEntry::Of<CInteractiveShell>(CLSID_InteractiveShell)});
}
KX_COM_EXPORT HRESULT DllCanUnloadNow() { return kx::com::ModuleLock::CanUnloadNow(); }
KX_COM_EXPORT HRESULT DllRegisterServer() { return Update(true); }
KX_COM_EXPORT HRESULT DllUnregisterServer() { return Update(false); }
