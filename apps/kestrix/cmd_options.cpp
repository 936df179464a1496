// `kestrix options`: the Tools/Options page Projects > Kestrix. Shows the
// interpreter, the module search path and the default listener port, and
// changes them through the page itself, so the command and the page agree.
#include <unistd.h>

#include <filesystem>
#include <iostream>

#include "apps/kestrix/command.h"
#include "apps/kestrix/project_package.h"
#include "host/shell/property_page_frame.h"
#include "platform/win/codepage.h"

namespace {

constexpr GUID kProjectsPage = kx::com::Guid("1E95C665-EBA8-480A-B07F-B789C199667A");
// The page's controls.
constexpr int kInterpreter = 205;
constexpr int kModulePath = 225;
constexpr int kListenerPort = 227;

struct Change {
  const char* option;
  int control;
  std::optional<std::string> value;
};

void Print(const kx::host::PropertyPageFrame& page) {
  std::cout << "Interpreter: " << win::Utf16ToUtf8(page.Text(kInterpreter)) << "\n"
            << "Module search path: " << win::Utf16ToUtf8(page.Text(kModulePath)) << "\n"
            << "Listener port: " << win::Utf16ToUtf8(page.Text(kListenerPort)) << "\n";
}

bool ValidPort(const std::string& text) {
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  int n = std::stoi(text);
  return n >= 1 && n <= 65535;
}

std::unique_ptr<kx::host::PropertyPageFrame> OpenPage(IVsPackage* package) {
  VSPROPSHEETPAGE record{};
  if (FAILED(package->GetPropertyPage(kProjectsPage, &record))) return nullptr;
  return kx::host::PropertyPageFrame::Open(record);
}

int Run(const kestrix::Args& args) {
  Change changes[] = {{"--interpreter", kInterpreter, {}},
                      {"--module-path", kModulePath, {}},
                      {"--listener-port", kListenerPort, {}}};
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i], value;
    bool have_value = false;
    if (auto eq = arg.find('='); eq != std::string::npos && arg.rfind("--", 0) == 0) {
      value = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
      have_value = true;
    }
    Change* change = nullptr;
    for (auto& c : changes)
      if (arg == c.option) change = &c;
    if (!change) {
      std::cerr << "kestrix options: unknown option '" << args[i] << "'. Run 'kestrix options --help'.\n";
      return kestrix::kExitUsage;
    }
    if (!have_value) {
      if (i + 1 >= args.size()) {
        std::cerr << "kestrix options: " << arg << " needs a value.\n";
        return kestrix::kExitUsage;
      }
      value = args[++i];
    }
    change->value = value;
  }
  if (changes[2].value && !ValidPort(*changes[2].value)) {
    std::cerr << "kestrix options: '" << *changes[2].value << "' is not a port number (1 to 65535).\n";
    return kestrix::kExitUsage;
  }

  kx::host::Environment env;
  std::string error;
  auto package = kestrix::LoadProjectPackage(env, &error);
  if (!package) {
    std::cerr << "kestrix options: " << error << "\n";
    return kestrix::kExitFailure;
  }
  auto page = OpenPage(package.Get());
  if (!page) {
    std::cerr << "kestrix options: the project package offers no Options page. Run 'kestrix register' again.\n";
    return kestrix::kExitFailure;
  }
  bool changing = false;
  for (const auto& c : changes) changing = changing || c.value.has_value();
  if (!changing) {
    Print(*page);
    return kestrix::kExitOk;
  }

  if (const auto& path = changes[0].value; path && !path->empty()) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(*path, ec))
      std::cerr << "warning: the interpreter '" << *path << "' does not exist; runs will fail until it does.\n";
    else if (::access(path->c_str(), X_OK) != 0)
      std::cerr << "warning: the interpreter '" << *path << "' is not executable; runs will fail until it is.\n";
  }
  for (const auto& c : changes)
    if (c.value) page->SetText(c.control, win::Utf8ToUtf16(*c.value));
  page->Apply();

  // What the page kept is what a fresh page shows.
  page.reset();
  page = OpenPage(package.Get());
  int status = kestrix::kExitOk;
  for (const auto& c : changes) {
    if (!c.value || win::Utf16ToUtf8(page->Text(c.control)) == *c.value) continue;
    std::cerr << "kestrix options: " << c.option << " was not saved";
    if (c.control != kInterpreter)
      std::cerr << ": the page keeps the module search path and the listener port only while a Python "
                   "distribution is registered (HKLM\\SOFTWARE\\Mavrel\\Corvith, value CurrentVersion)";
    std::cerr << ".\n";
    status = kestrix::kExitFailure;
  }
  Print(*page);
  return status;
}

const kestrix::CommandRegistration registration{{
    "options",
    "Show or change the interpreter, module search path and listener port.",
    "Usage: kestrix options [--interpreter PATH] [--module-path TEXT] [--listener-port N]\n\n"
    "Without options, shows the settings of the Tools/Options page Projects > Kestrix:\n"
    "the Python interpreter (found on PATH and remembered when none is set), the\n"
    "module search path of the registered Python distribution, and the default\n"
    "listener port of new configurations (9000 when none is set).\n\n"
    "With options, types the values into the page and applies it, as the Options\n"
    "dialog does, then shows what was kept. An interpreter path that does not exist\n"
    "or is not executable is saved with a warning; an empty one makes the next run\n"
    "search again. Exit code 1 when a value could not be saved.\n",
    &Run}};

}  // namespace
