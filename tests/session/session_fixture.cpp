/*
 * Turns a Launch into the line-feed-separated text a session parses, writes a temporary host
 * folder whose kxcall.py only announces itself, and ties both to a CInterp that is ended on
 * destruction. The launch text is taken when the session is constructed, so the Launch has to be
 * filled in before that. QuickOptions and ProvenCookie share one key, which lets a test predict
 * the cookie its fake program sends.
 */
#include "tests/session/session_fixture.h"

#include <dlfcn.h>

#include <cstdio>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <stdexcept>

#include "common/session_proof.h"
#include "platform/com/activation.h"
#include "tests/support/test_env.h"

namespace sessiontest {

std::string Launch::Text() const {
  const std::string& python = interpreter.empty() ? PythonPath() : interpreter;
  std::string text = hostPath + "\n";
  // The order is the format, since tokens are known by place alone. An empty field would be lost
  // in a run of line feeds and shift the rest, so workingDirectory, which has no default, must be
  // set first.
  for (const std::string* t : {&workingDirectory, &python, &options, &script, &arguments,
                               &stdoutRedirect, &stdinRedirect, &stderrRedirect, &console,
                               &remote, &listenerPort})
    text += *t + "\n";
  return text;
}

void Launch::SetScript(const std::filesystem::path& path) {
  script = "\"" + path.string() + "\" ";
  workingDirectory = path.parent_path().string() + "/";
}

const std::string& PythonPath() {
  static const std::string path = [] {
    std::string out;
    if (FILE* p = popen("python3 -c 'import sys; print(sys.executable)'", "r")) {
      char buffer[4096];
      while (fgets(buffer, sizeof buffer, p)) out += buffer;
      pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    // Used when python3 cannot be run or prints nothing.
    return out.empty() ? std::string("/usr/bin/python3") : out;
  }();
  return path;
}

std::filesystem::path MakeHandshakeOnlyHost(double delaySeconds, const std::string& handshake,
                                            double lingerSeconds) {
  std::filesystem::path dir = kxtest::MakeTempDir("host");
  std::ostringstream script;
  // The arguments are written before the connection is made, so args.txt is complete once a
  // handshake arrives. argv[1] is the host name and argv[2] the port. proven() needs two colons in
  // the handshake; with fewer the script fails and sends nothing.
  script << "import socket, sys, time\n"
         << kProveHandshake
         << "open(" << std::quoted((dir / "args.txt").string()) << ", 'w').write('\\n'.join(sys.argv[1:]) + '\\n')\n"
         << "time.sleep(" << delaySeconds << ")\n"
         << "s = socket.create_connection(('127.0.0.1', int(sys.argv[2])))\n"
         << "s.sendall(proven(" << std::quoted(handshake) << ").encode())\n"
         << "s.close()\n"
         << "time.sleep(" << lingerSeconds << ")\n";
  kxtest::WriteFile(dir / "kxcall.py", script.str());
  return dir;
}

std::vector<std::string> ReadLines(const std::filesystem::path& file) {
  std::vector<std::string> lines;
  // A file that cannot be opened gives an empty list, not an error.
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

void RegisterRealRequester() {
  std::string lib = (kxtest::LibDir() / "libkxrequester.so").string();
  void* handle = dlopen(lib.c_str(), RTLD_NOW);
  if (!handle) throw std::runtime_error("cannot load " + lib);
  auto fn = reinterpret_cast<DllRegisterServerFn>(dlsym(handle, "DllRegisterServer"));
  if (!fn || FAILED(fn())) throw std::runtime_error("cannot register " + lib);
}

SessionUnderTest::SessionUnderTest(const Launch& launch, const std::filesystem::path& hostDir,
                                   debughost::SessionOptions options)
    : session(kx::com::Make<debughost::CInterp>(launch.Text(), (hostDir / "kxdebughost").string(),
                                                std::move(options))) {}

// Also runs after a failed start or a test's own EndSession, so that call has to bear repetition.
SessionUnderTest::~SessionUnderTest() { session->EndSession(); }

std::string ProvenCookie(const std::string& machine, const std::string& port, const std::string& nonce) {
  return kx::MakeHandshakeCookie(kTestSessionKey, machine, port, nonce);
}

debughost::SessionOptions QuickOptions(std::vector<win::Millis>* sleeps) {
  debughost::SessionOptions o;
  o.sessionKey = kTestSessionKey;
  // The pointer is captured, so the vector must outlive the session.
  o.sleep = [sleeps](win::Millis ms) {
    if (sleeps) sleeps->push_back(ms);
  };
  return o;
}

}  // namespace sessiontest
