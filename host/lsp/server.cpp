#include "host/lsp/server.h"

#include <cstdio>

#include "host/lsp/editing_help.h"
#include "host/lsp/protocol.h"

namespace kx::lsp {
namespace {

constexpr int kTextDocumentSyncIncremental = 2;
constexpr int kMessageTypeError = 1;

std::string Hex(HRESULT hr) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(hr));
  return buf;
}

bool IsValidId(const Json& id) { return id.is_number_integer() || id.is_string() || id.is_null(); }

}  // namespace

Server::Server(ServerOptions options) : options_(std::move(options)), documents_(options_.engines) {}

void Server::Log(const std::string& text) const {
  if (options_.log) options_.log(text);
}

std::vector<Json> Server::Handle(const Incoming& in) {
  switch (in.kind) {
    case Incoming::None:
      return {};
    case Incoming::BadHeader:
      // No message to answer: the bytes were not one.
      Log("dropped input: " + in.error);
      return {};
    case Incoming::BadJson:
      Log("parse error: " + in.error);
      return {ErrorResponse(nullptr, kParseError, in.error)};
    case Incoming::Message:
      break;
  }
  std::vector<Json> out = HandleMessage(in.message);
  for (auto& m : pending_) out.push_back(std::move(m));
  pending_.clear();
  return out;
}

std::vector<Json> Server::HandleMessage(const Json& message) {
  if (!message.is_object()) return {ErrorResponse(nullptr, kInvalidRequest, "a message is a JSON object")};
  auto method = message.find("method");
  auto id = message.find("id");
  if (method == message.end()) {
    // A response to a request of ours; we send none, so there is nothing to match.
    if (id != message.end() && (message.contains("result") || message.contains("error"))) return {};
    return {ErrorResponse(id != message.end() && IsValidId(*id) ? *id : Json(nullptr), kInvalidRequest,
                          "message without a method")};
  }
  if (id != message.end() && !IsValidId(*id))
    return {ErrorResponse(nullptr, kInvalidRequest, "id must be an integer or a string")};
  if (!method->is_string()) {
    if (id == message.end()) return {};
    return {ErrorResponse(*id, kInvalidRequest, "method must be a string")};
  }
  const std::string name = method->get<std::string>();
  auto paramsIt = message.find("params");
  const Json params = paramsIt == message.end() ? Json(nullptr) : *paramsIt;

  if (id == message.end()) {
    try {
      Notify(name, params);
    } catch (const std::exception& e) {
      Log(name + ": " + e.what());
    }
    return {};
  }
  std::vector<Json> out;
  try {
    // Moved, not listed: a braced list would copy the whole result.
    out.push_back(ResultResponse(*id, Request(name, *id, params)));
    return out;
  } catch (const RpcError& e) {
    return {ErrorResponse(*id, e.code(), e.what())};
  } catch (const Json::exception& e) {
    return {ErrorResponse(*id, kInvalidParams, e.what())};
  } catch (const std::exception& e) {
    Log(name + ": " + e.what());
    return {ErrorResponse(*id, kInternalError, e.what())};
  }
}

Json Server::Request(const std::string& method, const Json& id, const Json& params) {
  static const std::map<std::string, Handler, std::less<>> handlers = {
      {"textDocument/semanticTokens/full", &Server::SemanticTokensFull},
      {"textDocument/semanticTokens/range", &Server::SemanticTokensRange},
      {"textDocument/foldingRange", &Server::FoldingRange},
      {"textDocument/onTypeFormatting", &Server::OnTypeFormatting},
      {"textDocument/documentHighlight", &Server::DocumentHighlight},
      {"textDocument/documentSymbol", &Server::DocumentSymbol},
      {"workspace/symbol", &Server::WorkspaceSymbol},
  };
  if (method == "initialize") {
    if (state_ != State::Uninitialized) throw RpcError(kInvalidRequest, "initialize was already called");
    return Initialize(params);
  }
  if (state_ == State::Uninitialized) throw RpcError(kServerNotInitialized, "the server is not initialized");
  if (state_ == State::ShutDown) throw RpcError(kInvalidRequest, "the server is shutting down");
  if (method == "shutdown") return Shutdown(params);
  auto it = handlers.find(method);
  if (it == handlers.end()) throw RpcError(kMethodNotFound, "unknown method " + method);
  return (this->*(it->second))(params);
}

void Server::Notify(const std::string& method, const Json& params) {
  if (method == "exit") {
    exited_ = true;
    return;
  }
  // Before initialize and after shutdown, notifications other than exit are dropped.
  if (state_ != State::Running) return;
  if (method == "textDocument/didOpen") return DidOpen(params);
  if (method == "textDocument/didChange") return DidChange(params);
  if (method == "textDocument/didClose") return DidClose(params);
  // initialized, $/cancelRequest, $/setTrace, workspace/didChangeConfiguration, ...: nothing to do.
}

Json Server::Initialize(const Json& params) {
  state_ = State::Running;
  RememberWorkspaceFolders(params);
  if (params.is_object()) {
    auto init = params.find("initializationOptions");
    if (init != params.end() && init->is_object()) {
      auto ids = init->find("semanticIdentifiers");
      if (ids != init->end() && ids->is_boolean()) tokenOptions_.identifiers = ids->get<bool>();
    }
  }
  Json capabilities = {
      {"positionEncoding", "utf-16"},
      {"textDocumentSync", {{"openClose", true}, {"change", kTextDocumentSyncIncremental}}},
      {"semanticTokensProvider", {{"legend", SemanticTokensLegend()}, {"full", true}, {"range", true}}},
      {"foldingRangeProvider", true},
      {"documentOnTypeFormattingProvider", {{"firstTriggerCharacter", "\n"}}},
      {"documentHighlightProvider", true},
      {"documentSymbolProvider", true},
      {"workspaceSymbolProvider", true},
  };
  return {{"capabilities", capabilities}, {"serverInfo", {{"name", "kestrix"}, {"version", options_.version}}}};
}

Json Server::Shutdown(const Json&) {
  state_ = State::ShutDown;
  return nullptr;
}

Document& Server::OpenDocument(const Json& params) {
  const std::string uri = DocumentUri(params);
  Document* doc = documents_.Find(uri);
  if (!doc) throw RpcError(kRequestFailed, "document not open: " + uri);
  if (!doc->engine()) throw RpcError(kRequestFailed, "no styling component for " + uri);
  return *doc;
}

void Server::DidOpen(const Json& params) {
  const Json& item = Member(params, "textDocument");
  const std::string uri = StringMember(item, "uri");
  const std::string text = StringMember(item, "text");
  std::string languageId = item.value("languageId", std::string());
  HRESULT hr = documents_.Open(uri, std::move(languageId), IntegerMember(item, "version", 0), ToUtf16(text));
  if (SUCCEEDED(hr)) return;
  Log("cannot style " + uri + ": the StyleEngine failed with " + Hex(hr));
  if (!engineWarningShown_) {
    // Once per session, so that a person sees why nothing is coloured.
    engineWarningShown_ = true;
    pending_.push_back(Notification(
        "window/showMessage",
        {{"type", kMessageTypeError},
         {"message", "Kestrix: the Python styling component could not be created (" + Hex(hr) +
                         "). Run 'kestrix register'."}}));
  }
}

void Server::DidChange(const Json& params) {
  const std::string uri = DocumentUri(params);
  Document* doc = documents_.Find(uri);
  if (!doc) throw RpcError(kRequestFailed, "change of a document that is not open: " + uri);
  const Json& changes = Member(params, "contentChanges");
  if (!changes.is_array()) throw RpcError(kInvalidParams, "contentChanges is not an array");
  // Changes apply one after the other, each to the text the one before left.
  for (const Json& change : changes) {
    const std::u16string text = ToUtf16(StringMember(change, "text"));
    HRESULT hr = change.contains("range") ? doc->Edit(ParseRange(change["range"]), text) : doc->Replace(text);
    if (FAILED(hr)) Log("change of " + uri + " not applied: " + Hex(hr));
  }
  doc->set_version(IntegerMember(Member(params, "textDocument"), "version", doc->version()));
}

void Server::DidClose(const Json& params) { documents_.Close(DocumentUri(params)); }

Json Server::SemanticTokensFull(const Json& params) {
  Document& doc = OpenDocument(params);
  return {{"data", EncodeSemanticTokens(doc, 0, doc.LineCount() - 1, tokenOptions_)}};
}

Json Server::SemanticTokensRange(const Json& params) {
  Document& doc = OpenDocument(params);
  Range range = ParseRange(Member(params, "range"));
  LONG last = range.end.line;
  // A range that ends at the start of a line does not take that line.
  if (range.end.character == 0 && last > range.start.line) --last;
  return {{"data", EncodeSemanticTokens(doc, range.start.line, last, tokenOptions_)}};
}

Json Server::FoldingRange(const Json& params) { return FoldingRanges(OpenDocument(params)); }

Json Server::OnTypeFormatting(const Json& params) {
  Document& doc = OpenDocument(params);
  const Position caret = ParsePosition(Member(params, "position"));
  if (StringMember(params, "ch") != "\n") return Json::array();
  const Json& formatting = Member(params, "options");
  IndentOptions options;
  options.tabSize = static_cast<LONG>(std::clamp<long>(IntegerMember(formatting, "tabSize", 4), 1, 64));
  auto spaces = formatting.find("insertSpaces");
  options.insertSpaces = spaces == formatting.end() || !spaces->is_boolean() || spaces->get<bool>();
  return IndentAfterNewline(doc, caret, options);
}

Json Server::DocumentHighlight(const Json& params) {
  Document& doc = OpenDocument(params);
  return BraceHighlights(doc, ParsePosition(Member(params, "position")));
}

}  // namespace kx::lsp
