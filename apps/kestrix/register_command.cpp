// `kestrix register` / `kestrix unregister`: every component of this installation
// writes (or removes) its registry entries in $KESTRIX_HOME.
#include <dlfcn.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "apps/kestrix/command.h"
#include "apps/kestrix/components.h"
#include "apps/kestrix/install_prefix.h"
#include "apps/kestrix/python_installs.h"
#include "platform/com/types.h"
#include "platform/win/registry.h"

// Passed on to the executables, which therefore run with this process's environment.
extern char** environ;

namespace {

using kestrix::Component;

// Shows the bits of the result in the usual notation: the negative value of E_FAIL gives
// 0x80004005.
std::string Hex(HRESULT hr) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", unsigned(hr));
  return buf;
}

// Runs the library's entry point; returns an error text, empty on success.
std::string CallLibrary(const std::filesystem::path& path, bool do_register) {
  // RTLD_NOW makes unresolved functions fail here, with a text for the report, instead of ending
  // the process during the entry point's call. RTLD_LOCAL keeps one component's symbols from
  // serving libraries loaded later.
  void* lib = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) return std::string("cannot load: ") + ::dlerror();
  // The library stays loaded: components may keep threads or state until exit.
  const char* entry = do_register ? "DllRegisterServer" : "DllUnregisterServer";
  auto fn = reinterpret_cast<HRESULT (*)()>(::dlsym(lib, entry));
  if (!fn) return std::string("does not export ") + entry;
  HRESULT hr = fn();
  // Only negative results are failures; S_FALSE, which is 1, counts as success.
  if (hr < 0) return std::string(entry) + " returned " + Hex(hr);
  return {};
}

// Starts the executable with its switch and waits for it. Like CallLibrary, it returns an empty
// text on success and the reason otherwise.
std::string RunExecutable(const std::filesystem::path& path, bool do_register) {
  std::string exe = path.string();
  std::string sw = do_register ? "/RegServer" : "/UnregServer";
  // posix_spawn wants writable strings, so argv points into the two local strings, which must
  // outlive the call.
  char* argv[] = {exe.data(), sw.data(), nullptr};
  pid_t pid = 0;
  // The error number is the return value; errno need not be set.
  int rc = ::posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, environ);
  if (rc != 0) return "cannot start: " + std::string(std::strerror(rc));
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return "cannot wait: " + std::string(std::strerror(errno));
  // Must come before the exit code is looked at, which has a meaning only when the process ended
  // by itself.
  if (WIFSIGNALED(status)) return sw + " ended by signal " + std::to_string(WTERMSIG(status));
  if (WEXITSTATUS(status) != 0) return sw + " exited with code " + std::to_string(WEXITSTATUS(status));
  return {};
}

int RegisterAll(const kestrix::Args& args, bool do_register) {
  if (!args.empty()) {
    std::cerr << "kestrix " << (do_register ? "register" : "unregister") << ": takes no arguments\n";
    return kestrix::kExitUsage;
  }
  // A damaged registry file is reported once, before any component runs.
  win::registry::KeyExists(win::Hive::LocalMachine, "");

  auto prefix = kestrix::InstallPrefix();
  std::vector<Component> list = kestrix::KnownComponents();
  if (!do_register) std::reverse(list.begin(), list.end());
  int done = 0, failed = 0;
  for (const auto& c : list) {
    auto path = prefix / (c.kind == Component::Library ? "lib" : "bin") / c.name;
    std::error_code ec;
    // A component that isn't installed is skipped and counts neither as done nor as failed. With
    // the error code, exists doesn't throw, and a path that can't be examined is skipped as well.
    if (!std::filesystem::exists(path, ec)) continue;
    std::string error;
    // A library's entry point runs inside this process, so a standard exception from it is turned
    // into one more failure and the loop goes on with the next component.
    try {
      error = c.kind == Component::Library ? CallLibrary(path, do_register) : RunExecutable(path, do_register);
    } catch (const std::exception& e) {
      error = e.what();
    }
    if (error.empty()) {
      std::cout << (do_register ? "Registered " : "Unregistered ") << path.string() << "\n";
      ++done;
    } else {
      std::cout << "FAILED " << path.string() << ": " << error << "\n";
      ++failed;
    }
  }
  // Done before the early return below, so Python versions are recorded even when no component was
  // found.
  if (do_register) kestrix::RecordPythonInstalls(std::cout);
  if (done + failed == 0) {
    std::cout << "No components found under " << prefix.string() << ".\n";
    return kestrix::kExitOk;
  }
  std::cout << done << " component(s) " << (do_register ? "registered" : "unregistered") << ", " << failed
            << " failed, in " << win::RegistryFile().string() << ".\n";
  return failed ? kestrix::kExitFailure : kestrix::kExitOk;
}

int Register(const kestrix::Args& args) { return RegisterAll(args, true); }
int Unregister(const kestrix::Args& args) { return RegisterAll(args, false); }

const kestrix::CommandRegistration register_registration{{
    "register",
    "Register every component of this installation in $KESTRIX_HOME.",
    "Usage: kestrix register\n\n"
    "Runs the registration of each component found beside this kestrix: the\n"
    "DllRegisterServer entry of the libraries in lib/ and the /RegServer switch of\n"
    "the executables in bin/. Reports each one; exit code 1 when any fails.\n"
    "Each python3.X found on PATH is recorded under HKLM\\SOFTWARE\\Python\\PythonCore,\n"
    "as a Python installer would.\n",
    &Register}};

const kestrix::CommandRegistration unregister_registration{{
    "unregister",
    "Remove the registry entries of every component of this installation.",
    "Usage: kestrix unregister\n\n"
    "The reverse of 'kestrix register', in reverse order: DllUnregisterServer and\n"
    "/UnregServer. Exit code 1 when any component fails.\n",
    &Unregister}};

}  // namespace
