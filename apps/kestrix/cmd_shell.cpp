// `kestrix shell`: the Python Interactive Shell. Opens it with the project
// package's command 4099, as the menu does, so that its font and colours come
// from the font-and-colour storage, then hands the terminal to the shell control.
#include <csignal>
#include <iostream>

#include "apps/kestrix/command.h"
#include "apps/kestrix/project_package.h"
#include "platform/com/guid.h"
#include "project/windows/interactive_shell.h"

namespace {

constexpr GUID kPackageCommands = kx::com::Guid("CE18395E-7E02-442F-9653-321CEF560653");
constexpr GUID kInteractiveShellService = kx::com::Guid("7A11C82C-7945-49B3-99D4-53581E85F067");
constexpr DWORD kShowInteractiveShell = 4099;

// Ctrl+C belongs to the shell's Python while it runs; a handler (unlike an
// ignored signal) is not inherited by the interpreter.
void IgnoreInterrupt(int) {}

int Run(const kestrix::Args& args) {
  if (!args.empty()) {
    std::cerr << "kestrix shell: takes no arguments. Run 'kestrix shell --help'.\n";
    return kestrix::kExitUsage;
  }
  kx::host::Environment env;
  std::string error;
  auto package = kestrix::LoadProjectPackage(env, &error);
  if (!package) {
    std::cerr << "kestrix shell: " << error << "\n";
    return kestrix::kExitFailure;
  }
  HRESULT hr = env.ExecCommand(kPackageCommands, kShowInteractiveShell);
  if (FAILED(hr)) {
    std::cerr << "kestrix shell: the shell window could not be opened.\n";
    return kestrix::kExitFailure;
  }
  kx::com::ComPtr<IInteractiveShell> shell;
  if (FAILED(env.QueryService(kInteractiveShellService, shell.Put()))) {
    std::cerr << "kestrix shell: the interactive shell control is not available. Run 'kestrix register' so that "
                 "libkxshellctl.so is registered.\n";
    return kestrix::kExitFailure;
  }
  struct sigaction quiet {}, previous {};
  quiet.sa_handler = &IgnoreInterrupt;
  sigaction(SIGINT, &quiet, &previous);
  LONG code = 0;
  hr = shell->Interact(0, 1, 2, &code);
  sigaction(SIGINT, &previous, nullptr);
  if (FAILED(hr)) {
    std::cerr << "kestrix shell: no Python interpreter could be started. Set one with "
                 "'kestrix options --interpreter PATH'.\n";
    return kestrix::kExitFailure;
  }
  return static_cast<int>(code);
}

const kestrix::CommandRegistration registration{{
    "shell",
    "Open the Python Interactive Shell.",
    "Usage: kestrix shell\n\n"
    "Runs the configured interpreter (see 'kestrix options') interactively in the\n"
    "Python Interactive Shell, with the editor's colours for the Python styles. On a\n"
    "terminal it has prompts, line editing and a history; otherwise it runs the\n"
    "statements read from standard input, e.g. echo 'print(6*7)' | kestrix shell.\n"
    "The exit code is the interpreter's.\n",
    &Run}};

}  // namespace
