/*
 * Looks up the requester's ProgID and, if that fails, lets the given program register the
 * components in a child process, then judges by a second lookup and not by the child's exit code.
 */
#include "host/debugger/registration_check.h"

#include "platform/com/activation.h"
#include "platform/win/process.h"

namespace kx::debugger {
namespace {

bool RequesterRegistered() {
  CLSID clsid{};
  return SUCCEEDED(CLSIDFromProgID(u"kxrequester.Requester.1", &clsid));
}

}  // namespace

bool EnsureComponentsRegistered(const std::filesystem::path& kestrixProgram, std::string* error) {
  if (RequesterRegistered()) return true;
  if (!kestrixProgram.empty()) {
    win::ProcessOptions run;
    run.program = kestrixProgram.string();
    run.argv = {kestrixProgram.string(), "register"};
    run.show_console = false;
    // With all three streams on Null, nothing the child prints gets into this process's own
    // streams.
    run.std_in = win::Stdio::Null;
    run.std_out = win::Stdio::Null;
    run.std_err = win::Stdio::Null;
    try {
      win::Process p = win::Process::Start(run);
      p.Wait();
    } catch (const win::ProcessError&) {
    }
    if (RequesterRegistered()) return true;
  }
  *error = "The Kestrix components are not registered in this KESTRIX_HOME: run 'kestrix register'.";
  return false;
}

}  // namespace kx::debugger
