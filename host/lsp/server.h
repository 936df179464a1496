#pragma once
// The language server: lifecycle, text synchronisation and the requests the
// StyleEngine can answer, one message at a time on one thread.
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "host/lsp/document_project.h"
#include "host/lsp/document_store.h"
#include "host/lsp/editor_host.h"
#include "host/lsp/python_help.h"
#include "host/lsp/message_stream.h"
#include "host/lsp/positions.h"
#include "host/lsp/semantic_tokens.h"
#include "platform/vsip/task_list.h"
#include "platform/win/timeout.h"

namespace kx::lsp {

struct ServerOptions {
  std::string version;
  EngineFactory engines;
  // Registers this installation's language service when ".py" has none.
  std::function<HRESULT()> registerLanguage;
  // The interpreter whose help text hovers show.
  std::string python = "python3";
  // Diagnostics for people (stderr); never the protocol stream.
  std::function<void(const std::string&)> log;
};

class Server {
 public:
  explicit Server(ServerOptions options);

  // Handles one message (or framing fault) and gives what to send back.
  std::vector<Json> Handle(const Incoming& in);

  // Runs what the language's threads posted to the UI thread and gives what
  // to send the client unasked (diagnostics from the task list).
  std::vector<Json> Idle();

  // How long the loop may wait for input before Idle is due again (a
  // completion request's time runs out).
  win::Millis IdleTimeout() const;

  bool exited() const { return exited_; }
  // 0 once shutdown has been asked for, else 1, as the protocol wants.
  int exit_code() const { return state_ == State::ShutDown ? 0 : 1; }

 private:
  enum class State { Uninitialized, Running, ShutDown };
  using Handler = Json (Server::*)(const Json& params);

  std::vector<Json> HandleMessage(const Json& message);
  Json Request(const std::string& method, const Json& id, const Json& params);
  void Notify(const std::string& method, const Json& params);
  void Log(const std::string& text) const;
  Document& OpenDocument(const Json& params);

  Json Initialize(const Json& params);
  Json Shutdown(const Json& params);
  Json SemanticTokensFull(const Json& params);
  Json SemanticTokensRange(const Json& params);
  Json FoldingRange(const Json& params);
  Json OnTypeFormatting(const Json& params);
  Json DocumentHighlight(const Json& params);
  Json Definition(const Json& params);
  Json DocumentLink(const Json& params);
  Json Hover(const Json& params);
  Json CodeAction(const Json& params);
  Json ExecuteCommand(const Json& params);
  Json Completion(const Json& params);
  // A completion request waiting for the worker's answer, answered from Idle.
  struct PendingCompletion {
    Json id;
    std::string uri;
    long version = 0;
    Position caret;
    kx::host::TextView* view = nullptr;
    unsigned before = 0;
    bool askAgain = true;
    bool done = false;
    std::chrono::steady_clock::time_point deadline;
  };
  void FinishCompletion(PendingCompletion& c, Json result);
  // Answers the requests whose answer came or whose time ran out (all: every one).
  void FinishCompletions(bool all = false);
  void CancelCompletion(const Json& id);
  void AskCompletionsAgain(const std::string& uri);
  // Completion, diagnostics and folding (language_features.cpp).
  void WatchTaskList();
  void PublishDiagnostics(IVsTaskProvider* provider);
  Json DocumentSymbol(const Json& params);  // document_symbols.cpp
  // workspace_symbols.cpp
  struct SymbolWorkspace;
  void RememberWorkspaceFolders(const Json& params);
  void DidChangeWorkspaceFolders(const Json& params);
  Json WorkspaceSymbol(const Json& params);

  void DidOpen(const Json& params);
  void DidChange(const Json& params);
  void DidClose(const Json& params);
  void DidChangeConfiguration(const Json& params);
  // Client settings to the language preferences and the language's options.
  void ApplySettings(const Json& settings);
  void ShowError(const std::string& message);

  ServerOptions options_;
  // Destroyed after the documents, which hold the language's objects.
  std::unique_ptr<EditorHost> host_;
  DocumentStore documents_;
  // Answers the language's question for a document's project folder.
  kx::com::ComPtr<DocumentProject> projects_;
  PythonHelp help_;
  TokenOptions tokenOptions_;
  State state_ = State::Uninitialized;
  bool exited_ = false;
  bool engineWarningShown_ = false;
  // Sent before the reply to the message being handled.
  std::vector<Json> pending_;
  int applyEdits_ = 0;
  // Task providers refreshed since the last Idle, and the documents whose
  // diagnostics were last sent non-empty.
  std::vector<kx::com::ComPtr<IVsTaskProvider>> refreshed_;
  std::map<std::string, bool> diagnosed_;
  std::map<IVsTaskProvider*, std::set<std::string>> providerDocuments_;
  bool watchingTasks_ = false;
  std::vector<PendingCompletion> completions_;
  // The request being handled, and whether its handler answers it later.
  Json requestId_;
  bool deferred_ = false;
  std::vector<std::string> workspaceFolders_;
  std::shared_ptr<SymbolWorkspace> symbols_;  // opened on the first workspace/symbol
};

// Reads messages from inFd and writes replies to outFd until exit or the end
// of input; gives the process's exit code.
int Serve(Server& server, int inFd, int outFd);

}  // namespace kx::lsp
