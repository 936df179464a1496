/*
 * Answers the client's requests and takes in its notifications, one framed message at a time.
 * Handle passes a message to HandleMessage, which sends it to Request or Notify depending on
 * whether it has an id, and turns exceptions into error responses or log lines. Handlers that need
 * to say more than their result put messages in pending_, which Handle sends ahead of the reply.
 * The state moves from Uninitialized to Running to ShutDown, and decides what is accepted. Most
 * handlers get their document through OpenDocument, which refuses one they could not work on.
 */
#include "host/lsp/server.h"

#include <cstdio>
#include <utility>

#include "host/lsp/editing_help.h"
#include "host/lsp/language_options.h"
#include "host/lsp/protocol.h"
#include "platform/vsip/text_manager.h"

namespace kx::lsp {
namespace {

constexpr int kTextDocumentSyncIncremental = 2;
constexpr int kMessageTypeError = 1;
constexpr const char* kCommentCommand = "kestrix.commentSelection";
constexpr const char* kUncommentCommand = "kestrix.uncommentSelection";
constexpr const char* kBraceCommand = "kestrix.goToMatchingBrace";
constexpr const char* kExtendBraceCommand = "kestrix.extendToMatchingBrace";
constexpr const char* kBackspaceCommand = "kestrix.backspace";
constexpr const char* kKeywordPrefix = "MV.Kestrix.";

// The cast keeps a failure code, which is negative, from being printed as anything but its eight
// hex digits, as in 0x80004005.
std::string Hex(HRESULT hr) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(hr));
  return buf;
}

// A fractional number is no id. Null passes, so a message with "id": null is handled as a request
// and answered with that null.
bool IsValidId(const Json& id) { return id.is_number_integer() || id.is_string() || id.is_null(); }

// The document a request is about, when it names one.
std::string RequestDocument(const Json& params) {
  if (!params.is_object()) return {};
  // The holder narrows step by step: the first command argument if there is one, then its
  // textDocument if it has one. Both {"textDocument": {"uri": ...}} and {"arguments": [{"uri":
  // ...}]} thus give their uri; anything else gives an empty string.
  const Json* holder = &params;
  if (auto args = params.find("arguments"); args != params.end() && args->is_array() && !args->empty())
    holder = &(*args)[0];
  if (!holder->is_object()) return {};
  if (auto doc = holder->find("textDocument"); doc != holder->end() && doc->is_object())
    holder = &*doc;
  auto uri = holder->find("uri");
  return uri != holder->end() && uri->is_string() ? uri->get<std::string>() : std::string();
}

}  // namespace

// Members are built in the order of their declaration, whatever the order here. The host reads
// options_, and documents_ takes the host's pointer, so options_ must be declared before host_ and
// host_ before documents_.
Server::Server(ServerOptions options)
    : options_(std::move(options)),
      host_(std::make_unique<EditorHost>(options_.registerLanguage)),
      documents_(options_.engines, host_.get()),
      projects_(kx::com::Make<DocumentProject>()),
      help_(options_.python) {
  host_->Offer(SID_SKxDocumentProject, static_cast<IKxDocumentProject*>(projects_.Get()));
}

void Server::Log(const std::string& text) const {
  if (options_.log) options_.log(text);
}

// Gives every message to be written for one input, in the order they must be sent. Input that held
// no message gives none, while text that is not JSON is answered with a null id, since its own id
// cannot be known.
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
  std::vector<Json> reply = HandleMessage(in.message);
  // Answers that came while the message was handled go out with its reply.
  if (state_ == State::Running) FinishCompletions();
  // What the request made the server say goes first, so that a message is
  // shown with the answer it explains.
  std::vector<Json> out = std::move(pending_);
  // A moved-from vector has no promised contents, so it is emptied before the next message adds to
  // it.
  pending_.clear();
  for (auto& m : reply) out.push_back(std::move(m));
  return out;
}

// The presence of an id alone decides between request and notification. The shape is checked
// first: a bad id is answered with null in its place, and a notification whose method is not a
// string is dropped, as there is no one to answer.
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
      // A notification has no reply, so what went wrong with it can only be logged.
      Log(name + ": " + e.what());
    }
    return {};
  }
  std::vector<Json> out;
  try {
    // Moved, not listed: a braced list would copy the whole result.
    Json result = Request(name, *id, params);
    // A request answered later (completion) has no reply now.
    if (std::exchange(deferred_, false)) return out;
    out.push_back(ResultResponse(*id, std::move(result)));
    return out;
  } catch (const RpcError& e) {
    // The JSON library's exceptions also derive from std::exception, so they must be caught before
    // it. They count as bad parameters because a handler that reads a value of the wrong type is
    // what raises them; other failures are internal and are logged too.
    return {ErrorResponse(*id, e.code(), e.what())};
  } catch (const Json::exception& e) {
    return {ErrorResponse(*id, kInvalidParams, e.what())};
  } catch (const std::exception& e) {
    Log(name + ": " + e.what());
    return {ErrorResponse(*id, kInternalError, e.what())};
  }
}

// The state is tested before the method is looked up, so an unknown method before initialize is
// reported as not initialized, not as unknown. initialize and shutdown are kept out of the table
// because they change the state themselves.
Json Server::Request(const std::string& method, const Json& id, const Json& params) {
  static const std::map<std::string, Handler, std::less<>> handlers = {
      {"textDocument/semanticTokens/full", &Server::SemanticTokensFull},
      {"textDocument/semanticTokens/range", &Server::SemanticTokensRange},
      {"textDocument/foldingRange", &Server::FoldingRange},
      {"textDocument/onTypeFormatting", &Server::OnTypeFormatting},
      {"textDocument/documentHighlight", &Server::DocumentHighlight},
      {"textDocument/definition", &Server::Definition},
      {"textDocument/documentLink", &Server::DocumentLink},
      {"textDocument/hover", &Server::Hover},
      {"textDocument/codeAction", &Server::CodeAction},
      {"workspace/executeCommand", &Server::ExecuteCommand},
      {"textDocument/completion", &Server::Completion},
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
  // Handlers receive only params, so the id reaches one that answers later through this member.
  // The flag is cleared here because a handler that threw after setting it would have left it set
  // for the next request.
  requestId_ = id;
  deferred_ = false;
  Json result = (this->*(it->second))(params);
  // Requests that read the text alone leave the view's wait alone.
  static const std::set<std::string, std::less<>> textOnly = {
      "textDocument/semanticTokens/full", "textDocument/semanticTokens/range", "textDocument/foldingRange",
      "textDocument/documentSymbol", "workspace/symbol", "textDocument/completion"};
  // Reached only when the handler did not throw. The document is found from the raw params, and
  // the string is empty when the request names none, as with a malformed uri.
  if (!completions_.empty() && !textOnly.count(method)) AskCompletionsAgain(RequestDocument(params));
  return result;
}

// Exit is taken in any state, before the state test below, since a client may send it without
// having initialized or after shutdown. Errors thrown from here end in the log through
// HandleMessage.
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
  if (method == "workspace/didChangeConfiguration") return DidChangeConfiguration(params);
  if (method == "workspace/didChangeWorkspaceFolders") return DidChangeWorkspaceFolders(params);
  if (method == "$/cancelRequest") {
    if (params.is_object() && params.contains("id")) CancelCompletion(params["id"]);
    return;
  }
  // initialized, $/setTrace, ...: nothing to do.
}

Json Server::Initialize(const Json& params) {
  // Set before the params are read, so an exception further down leaves the server running, and a
  // second initialize is refused.
  state_ = State::Running;
  RememberWorkspaceFolders(params);
  // Must follow RememberWorkspaceFolders, which fills in the folders passed on here.
  projects_->set_workspaceFolders(workspaceFolders_);
  if (params.is_object()) {
    auto init = params.find("initializationOptions");
    if (init != params.end() && init->is_object()) {
      auto ids = init->find("semanticIdentifiers");
      if (ids != init->end() && ids->is_boolean()) tokenOptions_.identifiers = ids->get<bool>();
      // The initialization options carry the settings at their top level, without the "kestrix"
      // section that DidChangeConfiguration also accepts.
      ApplySettings(*init);
    }
  }
  // What is announced here must agree with the handler table in Request and the commands in
  // ExecuteCommand: a client sends only what it was offered. Columns are UTF-16 units, as in the
  // buffer, so no conversion of positions is needed.
  Json capabilities = {
      {"positionEncoding", "utf-16"},
      {"textDocumentSync", {{"openClose", true}, {"change", kTextDocumentSyncIncremental}}},
      {"semanticTokensProvider", {{"legend", SemanticTokensLegend()}, {"full", true}, {"range", true}}},
      {"foldingRangeProvider", true},
      // The blank lists modules after "import " and "from "; the many blanks
      // that ask the language nothing cost an open request, not a wait.
      {"completionProvider", {{"triggerCharacters", {".", " "}}, {"resolveProvider", false}}},
      {"documentOnTypeFormattingProvider", {{"firstTriggerCharacter", "\n"}}},
      {"documentHighlightProvider", true},
      {"definitionProvider", true},
      {"documentLinkProvider", {{"resolveProvider", false}}},
      {"hoverProvider", true},
      {"codeActionProvider", {{"codeActionKinds", {"refactor.rewrite"}}}},
      {"executeCommandProvider", {{"commands", {kCommentCommand, kUncommentCommand, kBraceCommand, kExtendBraceCommand, kBackspaceCommand}}}},
      {"documentSymbolProvider", true},
      {"workspaceSymbolProvider", true},
      {"workspace", {{"workspaceFolders", {{"supported", true}, {"changeNotifications", true}}}}},
  };
  return {{"capabilities", capabilities}, {"serverInfo", {{"name", "kestrix"}, {"version", options_.version}}}};
}

Json Server::Shutdown(const Json&) {
  // Completions still waiting have to be dealt with before the state changes, because Handle calls
  // FinishCompletions only while the state is Running.
  FinishCompletions(true);
  state_ = State::ShutDown;
  return nullptr;
}

// A handler that gets a document from here may use its engine and colorizer without testing them.
// The failures are thrown and become the error response of the request. The reference belongs to
// documents_.
Document& Server::OpenDocument(const Json& params) {
  const std::string uri = DocumentUri(params);
  Document* doc = documents_.Find(uri);
  if (!doc) throw RpcError(kRequestFailed, "document not open: " + uri);
  if (doc->outOfSync())
    throw RpcError(kRequestFailed, "the server's copy of " + uri + " is out of step with the editor's; close and reopen it");
  if (!doc->engine() || !doc->colorizer()) throw RpcError(kRequestFailed, "no styling component for " + uri);
  return *doc;
}

void Server::DidOpen(const Json& params) {
  WatchTaskList();
  const Json& item = Member(params, "textDocument");
  const std::string uri = StringMember(item, "uri");
  const std::string text = StringMember(item, "text");
  std::string languageId = item.value("languageId", std::string());
  // The members were read beforehand, so a malformed notification throws before any document is
  // opened.
  HRESULT hr = documents_.Open(uri, std::move(languageId), IntegerMember(item, "version", 0), ToUtf16(text));
  // Looked up again whatever the result was, because a document can be there even when its styling
  // failed.
  if (Document* doc = documents_.Find(uri); doc && doc->view()) host_->environment().SetFocusTarget(doc->view());
  if (SUCCEEDED(hr)) return;
  Log("cannot style " + uri + ": the StyleEngine failed with " + Hex(hr));
  // Each failure is logged above, but only the first reaches the user.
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

// Applies the changes in the order sent. Once one fails, the rest are abandoned, since their
// positions count on the text it would have left. From then on, edits with a range are skipped
// until a change without one replaces the whole text and puts the document in step again.
void Server::DidChange(const Json& params) {
  const std::string uri = DocumentUri(params);
  Document* doc = documents_.Find(uri);
  if (!doc) throw RpcError(kRequestFailed, "change of a document that is not open: " + uri);
  const Json& changes = Member(params, "contentChanges");
  if (!changes.is_array()) throw RpcError(kInvalidParams, "contentChanges is not an array");
  // Changes apply one after the other, each to the text the one before left.
  for (const Json& change : changes) {
    const std::u16string text = ToUtf16(StringMember(change, "text"));
    // This also guards the lookup of "range" below: on a constant object, the library's operator[]
    // requires the key to exist.
    const bool whole = !change.contains("range");
    // The whole text brings a document that lost step back in line.
    if (doc->outOfSync() && !whole) continue;
    HRESULT hr = whole ? doc->Replace(text) : doc->Edit(ParseRange(change["range"]), text);
    if (SUCCEEDED(hr)) {
      if (whole) doc->set_outOfSync(false);
      continue;
    }
    // A change the text cannot take (an inverted range) leaves the copies apart:
    // say so, and refuse requests on the document until it is resent.
    Log("change of " + uri + " not applied: " + Hex(hr));
    doc->set_outOfSync(true);
    ShowError("Kestrix: a change to " + uri +
              " could not be applied (its range ends before it starts); close and reopen the document.");
    break;
  }
  // Taken over even when a change was refused. Without a version in the message, the old one
  // stays.
  doc->set_version(IntegerMember(Member(params, "textDocument"), "version", doc->version()));
  // The view edited has the focus: its background check's commands come to it.
  if (doc->view()) host_->environment().SetFocusTarget(doc->view());
}

void Server::DidClose(const Json& params) {
  const std::string uri = DocumentUri(params);
  // The focus is taken off the view before Close, while the document can still be found.
  if (Document* doc = documents_.Find(uri); doc && doc->view()) host_->environment().ClearFocusTarget(doc->view());
  documents_.Close(uri);
  // Its tasks went with it.
  if (auto it = diagnosed_.find(uri); it != diagnosed_.end()) {
    diagnosed_.erase(it);
    // A published list replaces the client's earlier one for that uri, so the empty list clears
    // its marks. It is sent only for documents recorded in diagnosed_.
    pending_.push_back(Notification("textDocument/publishDiagnostics", {{"uri", uri}, {"diagnostics", Json::array()}}));
  }
}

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

Json Server::FoldingRange(const Json& params) {
  Document& doc = OpenDocument(params);
  // The outlining's hidden regions once the language has made them.
  Json regions = HiddenRegionFolds(doc, host_->editor()->textManager());
  // Until there are such regions, the folds are worked out from the document itself.
  return regions.empty() ? FoldingRanges(doc) : regions;
}

// Answers only a newline, the one trigger announced in Initialize. The preferences are read,
// changed and written back, so fields the request does not mention keep their values, and they are
// stored before the indent is computed. They are the language's, not the document's, so the change
// outlasts this request.
Json Server::OnTypeFormatting(const Json& params) {
  Document& doc = OpenDocument(params);
  const Position caret = ParsePosition(Member(params, "position"));
  if (StringMember(params, "ch") != "\n") return Json::array();
  // The request's formatting options are the language's tab preferences.
  const Json& formatting = Member(params, "options");
  LANGPREFERENCES prefs{};
  prefs.guidLang = host_->languageGuid();
  auto* manager = host_->editor()->textManager();
  manager->GetUserPreferences(nullptr, nullptr, &prefs, nullptr);
  // A missing tabSize keeps the current one; a size of 0 becomes 1, and 100 becomes 64.
  prefs.uTabSize = static_cast<UINT>(std::clamp<long>(IntegerMember(formatting, "tabSize", prefs.uTabSize), 1, 64));
  auto spaces = formatting.find("insertSpaces");
  if (spaces != formatting.end() && spaces->is_boolean()) prefs.fInsertTabs = spaces->get<bool>() ? 0 : 1;
  manager->SetUserPreferences(nullptr, nullptr, &prefs, nullptr);
  return IndentAfterNewline(doc, caret);
}

Json Server::DocumentHighlight(const Json& params) {
  Document& doc = OpenDocument(params);
  return BraceHighlights(doc, ParsePosition(Member(params, "position")));
}

}  // namespace kx::lsp

namespace kx::lsp {

void Server::ShowError(const std::string& message) {
  pending_.push_back(Notification("window/showMessage", {{"type", kMessageTypeError}, {"message", message}}));
}

Json Server::Definition(const Json& params) {
  Document& doc = OpenDocument(params);
  const Position caret = ParsePosition(Member(params, "position"));
  std::vector<std::string> messages;
  // Only the line of the caret counts, after clamping to the text; the column plays no part.
  std::optional<std::u16string> file = ImportedFile(doc, *host_, Resolve(doc.buffer(), caret).line, &messages);
  // The language's own message (no such module, ...) is shown as it would be.
  for (const auto& m : messages) ShowError(m);
  if (!file) return nullptr;
  // The target is the start of the file, as an import names a module and no place within it.
  return {{"uri", ToFileUri(*file)}, {"range", ToJson(Range{{0, 0}, {0, 0}})}};
}

// Scans the whole document on each request. The search for "import" also lets through "from a
// import b", and a line that merely mentions the word is weeded out by ImportedModuleName.
Json Server::DocumentLink(const Json& params) {
  Document& doc = OpenDocument(params);
  Json links = Json::array();
  for (LONG line = 0; line < doc.LineCount(); ++line) {
    // Cheap test first: only import lines can name a module.
    const std::u16string& text = doc.LineText(line);
    if (text.find(u"import") == std::u16string::npos) continue;
    auto name = ImportedModuleName(doc, line);
    if (!name) continue;
    // A link that leads nowhere is left out; no message for it.
    std::optional<std::u16string> file = ImportedFile(doc, *host_, line, nullptr);
    if (!file) continue;
    // The name's second part is the column it starts at: "os" at column 7 gives the range 7 to 9.
    const LONG start = name->second, end = start + static_cast<LONG>(name->first.size());
    links.push_back({{"range", ToJson(Range{{line, start}, {line, end}})}, {"target", ToFileUri(*file)}});
  }
  return links;
}

// Lists the F1 keywords found at the caret, preceded by Python's help for those that carry the
// prefix. The first use of a word can start an interpreter and wait for it; later ones are served
// from the cache in PythonHelp.
Json Server::Hover(const Json& params) {
  Document& doc = OpenDocument(params);
  const Position caret = ParsePosition(Member(params, "position"));
  std::vector<std::u16string> keywords = HelpKeywords(doc, *host_, caret);
  std::string f1, text;
  for (const auto& k : keywords) {
    const std::string keyword = ToUtf8(k);
    if (!f1.empty()) f1 += ", ";
    f1 += "`" + keyword + "`";
    // True only when the keyword begins with the prefix. "MV.Kestrix.for" then leaves "for" as the
    // word to look up, while other keywords appear in the F1 list alone.
    if (keyword.rfind(kKeywordPrefix, 0) != 0) continue;
    const std::string word = keyword.substr(std::string(kKeywordPrefix).size());
    if (word == "PythonDocumentation" || word == "Overview") continue;
    if (auto help = help_.Text(word)) text += "```text\n" + *help + "\n```\n";
  }
  // The fixed topic alone: the caret is on no word.
  if (keywords.size() <= 1) return nullptr;
  std::string value = text + "F1: " + f1;
  return {{"contents", {{"kind", "markdown"}, {"value", value}}}};
}

Json Server::CodeAction(const Json& params) {
  Document& doc = OpenDocument(params);
  const std::string uri = DocumentUri(params);
  const Range range = ParseRange(Member(params, "range"));
  Json actions = Json::array();
  // An action carries its finished edit, so the client can apply it without asking again. One that
  // would change nothing is left out.
  auto add = [&](const char* title, bool comment) {
    Json edits = CommentEdits(doc, range, comment);
    if (edits.empty()) return;
    actions.push_back({{"title", title}, {"kind", "refactor.rewrite"}, {"edit", {{"changes", {{uri, edits}}}}}});
  };
  add("Comment selection", true);
  if (UncommentOffered(doc, range)) add("Uncomment selection", false);
  return actions;
}

// The document is looked up before the command is compared, so an unknown command for a document
// that is not open is reported as the latter.
Json Server::ExecuteCommand(const Json& params) {
  const std::string command = StringMember(params, "command");
  const Json args = params.value("arguments", Json::array());
  if (!args.is_array() || args.empty() || !args[0].is_object())
    throw RpcError(kInvalidParams, command + " takes one argument: {uri, range} or {uri, position}");
  const Json& arg = args[0];
  Document& doc = OpenDocument({{"textDocument", {{"uri", StringMember(arg, "uri")}}}});
  if (command == kCommentCommand || command == kUncommentCommand) {
    // The edits are not the command's result but a request of the server's own, queued in pending_
    // and so sent ahead of the null reply. The counter gives each such request its own id. The
    // client's response has no method, and HandleMessage drops it.
    Json edits = CommentEdits(doc, ParseRange(Member(arg, "range")), command == kCommentCommand);
    if (!edits.empty())
      pending_.push_back({{"jsonrpc", "2.0"},
                          {"id", "kestrix.applyEdit." + std::to_string(++applyEdits_)},
                          {"method", "workspace/applyEdit"},
                          {"params", {{"edit", {{"changes", {{StringMember(arg, "uri"), edits}}}}}}}});
    return nullptr;
  }
  if (command == kBraceCommand || command == kExtendBraceCommand) {
    auto r = MatchingBrace(doc, ParsePosition(Member(arg, "position")), command == kExtendBraceCommand);
    // No matching brace is an ordinary outcome and gives null, not an error.
    if (!r) return nullptr;
    return ToJson(*r);
  }
  // The Backspace key, for clients that send it: the edits it makes.
  if (command == kBackspaceCommand) return BackspaceEdits(doc, ParsePosition(Member(arg, "position")));
  throw RpcError(kInvalidParams, "unknown command " + command);
}

void Server::DidChangeConfiguration(const Json& params) {
  if (!params.is_object()) return;
  auto settings = params.find("settings");
  if (settings == params.end() || !settings->is_object()) return;
  auto ours = settings->find("kestrix");
  // Settings are accepted in a "kestrix" section or, without one, directly at the top level.
  ApplySettings(ours != settings->end() && ours->is_object() ? *ours : *settings);
}

// Changes only what the settings name: the current preferences are read first and written back
// whole, and a value of the wrong type is passed over without an error. If the language cannot be
// had, nothing is applied at all.
void Server::ApplySettings(const Json& settings) {
  // The preferences are the language's: find it first.
  kx::com::ComPtr<IVsLanguageInfo> language;
  if (FAILED(host_->Language(language.Put()))) return;
  LANGPREFERENCES prefs{};
  prefs.guidLang = host_->languageGuid();
  auto* manager = host_->editor()->textManager();
  manager->GetUserPreferences(nullptr, nullptr, &prefs, nullptr);
  // Numbers out of range are moved to the nearest limit, so a tabSize of 200 is stored as 64 and a
  // negative one as 1.
  auto number = [&](const char* name, UINT* out, UINT lo, UINT hi) {
    auto it = settings.find(name);
    if (it != settings.end() && it->is_number_integer())
      *out = static_cast<UINT>(std::clamp<long long>(it->get<long long>(), lo, hi));
  };
  number("tabSize", &prefs.uTabSize, 1, 64);
  number("indentSize", &prefs.uIndentSize, 1, 64);
  if (auto it = settings.find("insertTabs"); it != settings.end() && it->is_boolean()) prefs.fInsertTabs = it->get<bool>();
  if (auto it = settings.find("indentStyle"); it != settings.end()) {
    if (it->is_string()) {
      const std::string style = it->get<std::string>();
      // Any other string matches none of the three and leaves the style as it was.
      if (style == "none") prefs.IndentStyle = vsIndentStyleNone;
      if (style == "block") prefs.IndentStyle = vsIndentStyleDefault;
      if (style == "smart") prefs.IndentStyle = vsIndentStyleSmart;
    } else if (it->is_number_integer()) {
      prefs.IndentStyle = static_cast<int>(std::clamp<long long>(it->get<long long>(), 0, 2));
    }
  }
  manager->SetUserPreferences(nullptr, nullptr, &prefs, nullptr);
  // Keeps "not given" apart from false, so that a missing option is not passed on as switched off.
  auto flag = [&](const char* name) -> std::optional<bool> {
    auto it = settings.find(name);
    if (it == settings.end() || !it->is_boolean()) return std::nullopt;
    return it->get<bool>();
  };
  if (FAILED(SetLanguageOptions(*host_, flag("backgroundChecking"), flag("outlining"))))
    Log("the language's options page could not be had; backgroundChecking and outlining not set");
}

}  // namespace kx::lsp
