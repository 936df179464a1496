/*
 * Runs the kestrix program for tests, either once for its exit code or as a language server spoken
 * to over pipes. Every start goes through KestrixOptions, which gives the child the current test
 * case's KESTRIX_HOME, so what a test registers first is seen by the server it starts later.
 * Outgoing messages are framed and written to the server's input. Incoming bytes pass through
 * reader_, and Request picks out its own reply and keeps all other messages in notifications_.
 * Waits are bounded, so a stuck server becomes a test failure.
 */
#include "tests/lsp/lsp_client.h"

#include <dlfcn.h>
#include <poll.h>

#include <gtest/gtest.h>

#include "platform/win/pipe.h"
#include "tests/support/test_env.h"

namespace kxtest {
namespace {

// Each test case gets a KESTRIX_HOME of its own below the process's, so that
// what one case registers is not seen by the next when they share a process.
const std::filesystem::path& CaseHome() {
  static std::string caseName;
  static std::filesystem::path home;
  const auto* info = testing::UnitTest::GetInstance()->current_test_info();
  std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "";
  // Outside a running test the name is empty and equals the initial caseName, so the check on home
  // is what makes the first call create a directory.
  if (home.empty() || name != caseName) {
    caseName = name;
    home = MakeTempDir();
    ::setenv("KESTRIX_HOME", home.c_str(), 1);
  }
  return home;
}

win::ProcessOptions KestrixOptions(std::vector<std::string> args) {
  win::ProcessOptions o;
  o.program = (BinDir() / "kestrix").string();
  o.argv = {o.program};
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  auto env = win::CurrentEnvironment();
  // The child's environment is a copy of this process's with the case's home put in explicitly.
  win::SetEnvironmentValue(env, "KESTRIX_HOME", CaseHome().string());
  o.environment = env;
  o.show_console = false;
  return o;
}

// A hung server must fail the test rather than hang it.
constexpr int kReadGuardMs = 30000;

}  // namespace

int RunKestrix(std::vector<std::string> args) {
  auto o = KestrixOptions(std::move(args));
  // Output is discarded, so the child cannot stall on a pipe that nobody reads.
  o.std_out = win::Stdio::Null;
  o.std_err = win::Stdio::Null;
  auto p = win::Process::Start(o);
  p.Wait();
  return static_cast<int>(p.ExitCode());
}

HRESULT RegisterStyleEngine() {
  // Called for its side effect: it sets KESTRIX_HOME in this process, where DllRegisterServer is
  // about to run.
  CaseHome();
  // KESTRIX_HOME is this test's own, so the child server reads the same registry.
  void* lib = ::dlopen((LibDir() / "libkxstyle.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) return E_FAIL;
  auto reg = reinterpret_cast<HRESULT (*)()>(::dlsym(lib, "DllRegisterServer"));
  return reg ? reg() : E_FAIL;
}

LspClient::LspClient() {
  auto o = KestrixOptions({"lsp"});
  o.std_in = win::Stdio::Pipe;
  o.std_out = win::Stdio::Pipe;
  o.std_err = win::Stdio::Pipe;
  process_ = win::Process::Start(o);
  in_ = process_.TakeStdin();
  out_ = process_.TakeStdout();
  err_ = process_.TakeStderr();
}

LspClient::~LspClient() {
  // Closing the input tells the server that no more is coming, so it normally ends by itself. It
  // is killed only if it is still running after ten seconds.
  in_.reset();
  if (!process_.Wait(win::Millis(10000))) process_.Terminate(1);
}

void LspClient::Send(const Json& message) { SendRaw(kx::lsp::Frame(message)); }
void LspClient::SendRaw(const std::string& bytes) { win::WriteAll(in_.get(), bytes); }

// Unlike Request, this sends a null params member as it is.
void LspClient::Notify(const std::string& method, Json params) {
  Send({{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}});
}

Json LspClient::Read() {
  for (;;) {
    // The reader is asked before the pipe, because one read may have brought several messages.
    // Polling first could wait for bytes that are already here.
    kx::lsp::Incoming in = reader_.Next();
    if (in.kind == kx::lsp::Incoming::Message) return in.message;
    EXPECT_EQ(in.kind, kx::lsp::Incoming::None) << "bad framing from the server: " << in.error;
    if (in.kind != kx::lsp::Incoming::None) return nullptr;
    pollfd p{out_.get(), POLLIN, 0};
    if (::poll(&p, 1, kReadGuardMs) <= 0) {
      ADD_FAILURE() << "no answer from the server";
      return nullptr;
    }
    char buf[65536];
    std::size_t n = win::ReadSome(out_.get(), buf, sizeof buf);
    // End of output gives null without a failure, so the caller has to check for it.
    if (n == 0) return nullptr;
    reader_.Feed(std::string_view(buf, n));
  }
}

Json LspClient::Request(const std::string& method, Json params) {
  const int id = nextId_++;
  Json message = {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}};
  if (!params.is_null()) message["params"] = std::move(params);
  Send(message);
  for (;;) {
    Json m = Read();
    if (m.is_null()) return nullptr;
    // The server numbers its own requests independently, so its request 3 could meet our reply 3.
    // Only a message without a method counts as the reply.
    if (m.contains("id") && m["id"] == id && !m.contains("method")) return m;
    notifications_.push_back(std::move(m));
  }
}

Json LspClient::Initialize(Json initializationOptions) {
  Json params = {{"processId", nullptr}, {"rootUri", nullptr}, {"capabilities", Json::object()}};
  if (!initializationOptions.is_null()) params["initializationOptions"] = std::move(initializationOptions);
  Json r = Request("initialize", std::move(params));
  Notify("initialized", Json::object());
  return r.value("result", Json());
}

void LspClient::Open(const std::string& uri, const std::string& text, int version) {
  Notify("textDocument/didOpen",
         {{"textDocument", {{"uri", uri}, {"languageId", "python"}, {"version", version}, {"text", text}}}});
}

void LspClient::Change(const std::string& uri, int l0, int c0, int l1, int c1, const std::string& text) {
  Json range = {{"start", {{"line", l0}, {"character", c0}}}, {"end", {{"line", l1}, {"character", c1}}}};
  // version_ starts at 1, the default version in Open, so the first change is sent as version 2.
  Notify("textDocument/didChange", {{"textDocument", {{"uri", uri}, {"version", ++version_}}},
                                    {"contentChanges", Json::array({{{"range", range}, {"text", text}}})}});
}

int LspClient::Finish() {
  in_.reset();
  return WaitExit();
}

int LspClient::WaitExit() {
  if (!process_.Wait(win::Millis(kReadGuardMs))) {
    ADD_FAILURE() << "the server did not end";
    // After a timeout the server is killed, so that an exit code can still be returned.
    process_.Terminate(99);
  }
  return static_cast<int>(process_.ExitCode());
}

std::string LspClient::Stderr() {
  if (!err_) return {};
  std::string text = win::ReadAll(err_.get());
  // Reading lasts until the server closes its end, so call this after it has exited. The pipe is
  // then released, and a second call returns an empty string.
  err_.reset();
  return text;
}

}  // namespace kxtest
