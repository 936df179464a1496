#pragma once
// A test client for `kestrix lsp`: starts the server as a child with pipes,
// frames requests and reads replies, keeping the notifications it passes.
#include <string>
#include <vector>

#include "host/lsp/message_stream.h"
#include "platform/com/types.h"
#include "platform/win/process.h"

namespace kxtest {

using Json = nlohmann::json;

class LspClient {
 public:
  // Starts build/bin/kestrix lsp with this test's KESTRIX_HOME.
  LspClient();
  ~LspClient();

  void Send(const Json& message);
  void SendRaw(const std::string& bytes);
  void Notify(const std::string& method, Json params);
  // Sends a request and returns its whole response (result or error).
  Json Request(const std::string& method, Json params);
  // The next message the server sends; null when it closed its output.
  Json Read();

  // initialize + initialized; returns the initialize result.
  Json Initialize(Json initializationOptions = nullptr);
  void Open(const std::string& uri, const std::string& text, int version = 1);
  // One incremental change of the range [(l0,c0), (l1,c1)).
  void Change(const std::string& uri, int l0, int c0, int l1, int c1, const std::string& text);

  // Closes the server's input and waits for it to end; its exit code.
  int Finish();
  // Waits for the server to end on its own.
  int WaitExit();
  std::string Stderr();

  const std::vector<Json>& notifications() const { return notifications_; }

 private:
  win::Process process_;
  win::UniqueFd in_, out_, err_;
  kx::lsp::MessageReader reader_;
  std::vector<Json> notifications_;
  int nextId_ = 1;
  int version_ = 1;
};

// Runs kestrix with the arguments for this test's KESTRIX_HOME; its exit code.
int RunKestrix(std::vector<std::string> args);
inline int RegisterComponents() { return RunKestrix({"register"}); }
// Registers only the built libkxstyle.so there, as its own DllRegisterServer
// does, so that tests of the server do not hang on other components.
HRESULT RegisterStyleEngine();

}  // namespace kxtest
