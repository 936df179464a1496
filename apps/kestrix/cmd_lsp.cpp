// `kestrix lsp`: a language server for Python on standard input and output.
#include <dlfcn.h>
#include <unistd.h>

#include <iostream>

#include "apps/kestrix/command.h"
#include "apps/kestrix/install_prefix.h"
#include "apps/kestrix/language_registration.h"
#include "host/local_registry.h"
#include "host/lsp/server.h"
#include "platform/com/activation.h"
#include "platform/win/fd.h"

namespace {

// The installation's own library, for a tree that was never registered.
HRESULT CreateInstalledEngine(IStyleEngine** engine) {
  static void* handle = ::dlopen((kestrix::InstallPrefix() / "lib" / "libkxstyle.so").c_str(),
                                 RTLD_NOW | RTLD_LOCAL);
  if (!handle) return REGDB_E_CLASSNOTREG;
  auto getClass = reinterpret_cast<DllGetClassObjectFn>(::dlsym(handle, "DllGetClassObject"));
  if (!getClass) return REGDB_E_CLASSNOTREG;
  kx::com::ComPtr<IClassFactory> factory;
  HRESULT hr = getClass(CLSID_StyleEngine, kx::com::IidOf<IClassFactory>(), factory.PutVoid());
  if (FAILED(hr)) return hr;
  return factory->CreateInstance(nullptr, kx::com::IidOf<IStyleEngine>(), reinterpret_cast<void**>(engine));
}

// One engine per document, made as an editor makes one per buffer: through the
// local registry service, by class identifier.
HRESULT CreateEngine(IStyleEngine** engine) {
  static bool fallbackNoted = false;
  auto registry = kx::com::Make<kx::host::LocalRegistry>();
  HRESULT hr = registry->CreateInstance(CLSID_StyleEngine, nullptr, kx::com::IidOf<IStyleEngine>(),
                                        CLSCTX_INPROC_SERVER, reinterpret_cast<void**>(engine));
  if (hr != REGDB_E_CLASSNOTREG) return hr;
  if (!fallbackNoted) {
    fallbackNoted = true;
    std::cerr << "kestrix lsp: the StyleEngine is not registered; using this installation's library\n";
  }
  return CreateInstalledEngine(engine);
}

int Run(const kestrix::Args& args) {
  for (const auto& a : args) {
    // Editors often pass --stdio; standard input and output are all we speak.
    if (a == "--stdio") continue;
    std::cerr << "kestrix lsp: unexpected argument '" << a << "'\n";
    return kestrix::kExitUsage;
  }
  // The protocol owns standard output: anything else printed goes to stderr.
  const int protocolOut = ::dup(STDOUT_FILENO);
  if (protocolOut < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
    std::cerr << "kestrix lsp: cannot set up standard output\n";
    return kestrix::kExitFailure;
  }
  win::SetCloseOnExec(protocolOut);

  kx::lsp::ServerOptions options;
  options.version = KX_VERSION;
  options.engines = &CreateEngine;
  options.registerLanguage = [] { return kestrix::RegisterInstalledLanguage("kestrix lsp"); };
  options.log = [](const std::string& text) { std::cerr << "kestrix lsp: " << text << std::endl; };
  kx::lsp::Server server(std::move(options));
  return kx::lsp::Serve(server, STDIN_FILENO, protocolOut);
}

const kestrix::CommandRegistration registration{{
    "lsp", "Serve the Language Server Protocol for Python on stdin/stdout.",
    "Usage: kestrix lsp [--stdio]\n"
    "\n"
    "A language server for Python files, for editors that speak the Language\n"
    "Server Protocol. Each open file is an editor buffer with a view whose\n"
    "commands the Python language service handles: semantic tokens (Kestrix's\n"
    "colouring), folding of blocks, indentation after Enter (on-type\n"
    "formatting), matching-brace highlights, go to the imported module\n"
    "(definition, document links), help keywords and pydoc text (hover),\n"
    "comment and uncomment selection (code actions) and go to matching brace\n"
    "(commands). See docs/editors.md for setting up an editor.\n"
    "Messages come on standard input and go to standard output; diagnostics go\n"
    "to standard error. The styling component is created through the registry\n"
    "of $KESTRIX_HOME ('kestrix register'), or else from this installation.\n"
    "Exit status: 0 after shutdown and exit, 1 otherwise.\n",
    &Run}};

}  // namespace
