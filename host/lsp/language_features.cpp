// Completion, diagnostics and folding as the editor has them from the
// language: Complete Word or a typed trigger character through the view,
// answered through its completion set; the task list's items of a buffer;
// the hidden regions of the buffer's outlining.
#include <chrono>

#include "host/lsp/editing_help.h"
#include "host/lsp/jsonrpc.h"
#include "host/lsp/protocol.h"
#include "host/lsp/server.h"
#include "host/shell/task_list.h"
#include "platform/com/bstr.h"
#include "platform/vsip/completion_set.h"
#include "platform/vsip/hidden_regions.h"

namespace kx::lsp {
namespace {

// Glyphs of the language's completion lists as protocol completion kinds.
int CompletionKind(LONG glyph) {
  switch (glyph) {
    case 13: return 3;   // function
    case 14: return 7;   // class
    case 17: return 6;   // variable
    case 20: return 9;   // module
    case 30: return 10;  // property
    case 35: return 19;  // folder or package
    case 39: return 2;   // method
    case 40: return 5;   // field
    case 41: return 21;  // constant
    default: return 1;   // text
  }
}

// How long a request stays open for the worker's answer. The loop goes on
// meanwhile; what is still unanswered then gets an empty list that the
// client asks again for. A blank often asks the language nothing at all.
constexpr std::chrono::milliseconds kAnswerWait{5000};
constexpr std::chrono::milliseconds kBlankAnswerWait{1000};

Json EmptyList(bool incomplete) { return {{"isIncomplete", incomplete}, {"items", Json::array()}}; }

Json CompletionItems(IVsCompletionSet* set) {
  Json result = EmptyList(false);
  const LONG count = set ? set->GetCount() : 0;
  for (LONG i = 0; i < count; ++i) {
    const OLECHAR* text = nullptr;
    LONG glyph = 0;
    if (FAILED(set->GetDisplayText(i, &text, &glyph)) || !text) continue;
    std::u16string name(text);
    if (name == u"????") continue;
    result["items"].push_back({{"label", ToUtf8(name)}, {"kind", CompletionKind(glyph)}});
  }
  return result;
}

}  // namespace

Json Server::Completion(const Json& params) {
  Document& doc = OpenDocument(params);
  kx::host::TextView* view = doc.view();
  if (!view) return EmptyList(false);
  // A newer request on the view makes the older one's answer stale.
  for (auto& c : completions_)
    if (c.view == view) FinishCompletion(c, EmptyList(true));
  std::erase_if(completions_, [](const PendingCompletion& c) { return c.done; });
  const Position caret = Resolve(doc.buffer(), ParsePosition(Member(params, "position")));
  std::string trigger;
  if (auto ctx = params.find("context"); ctx != params.end() && ctx->is_object() && ctx->value("triggerKind", 1) == 2)
    trigger = ctx->value("triggerCharacter", std::string());
  const std::u16string& line = doc.LineText(caret.line);
  const bool typed = trigger.size() == 1 && caret.character > 0 &&
                     static_cast<std::size_t>(caret.character) <= line.size() &&
                     line[static_cast<std::size_t>(caret.character - 1)] == static_cast<char16_t>(trigger[0]);
  PendingCompletion pending;
  pending.id = requestId_;
  pending.uri = DocumentUri(params);
  pending.version = doc.version();
  pending.caret = caret;
  pending.view = view;
  // Complete Word at the same place asks what the typed dot asked; after a
  // typed blank it would ask for names the blank never asked for.
  pending.askAgain = !(typed && trigger == " ");
  pending.deadline = std::chrono::steady_clock::now() + (typed && trigger == " " ? kBlankAnswerWait : kAnswerWait);
  host_->environment().SetFocusTarget(view);
  view->SetCaretPos(caret.line, caret.character);
  pending.before = view->completionUpdates();
  if (typed) {
    // The character the client typed is typed again through the view, as a
    // key press would be, so the language sees it arrive.
    if (FAILED(doc.Edit({{caret.line, caret.character - 1}, caret}, u""))) return EmptyList(false);
    view->SetCaretPos(caret.line, caret.character - 1);
    view->TypeChar(static_cast<char16_t>(trigger[0]));
    doc.Restyle();
  } else {
    view->Command(ECMD_COMPLETEWORD);
  }
  // The answer comes from the completion worker as a posted command, which
  // the loop runs with everything else (Idle).
  completions_.push_back(std::move(pending));
  deferred_ = true;
  return nullptr;
}

void Server::FinishCompletion(PendingCompletion& c, Json result) {
  if (c.done) return;
  c.done = true;
  pending_.push_back(ResultResponse(c.id, std::move(result)));
}

void Server::FinishCompletions(bool all) {
  if (completions_.empty()) return;
  const auto now = std::chrono::steady_clock::now();
  for (auto& c : completions_) {
    Document* doc = documents_.Find(c.uri);
    if (!doc || doc->view() != c.view) {
      FinishCompletion(c, EmptyList(false));
    } else if (c.view->completionUpdates() != c.before) {
      FinishCompletion(c, CompletionItems(c.view->completionSet()));
    } else if (all || now >= c.deadline) {
      FinishCompletion(c, EmptyList(true));
    }
  }
  std::erase_if(completions_, [](const PendingCompletion& c) { return c.done; });
}

void Server::CancelCompletion(const Json& id) {
  for (auto& c : completions_) {
    if (c.id != id || c.done) continue;
    c.done = true;
    pending_.push_back(ErrorResponse(id, kRequestCancelled, "the completion request was cancelled"));
  }
  std::erase_if(completions_, [](const PendingCompletion& c) { return c.done; });
}

void Server::AskCompletionsAgain(const std::string& uri) {
  // Commands of other requests on the view (the caret moved for a brace, an
  // Enter for formatting) make the view drop the answer it waited for.
  for (auto& c : completions_) {
    if (c.done || c.uri != uri || !c.askAgain) continue;
    Document* doc = documents_.Find(uri);
    if (!doc || doc->view() != c.view || doc->version() != c.version || doc->outOfSync()) continue;
    if (c.view->completionUpdates() != c.before) continue;
    host_->environment().SetFocusTarget(c.view);
    c.view->SetCaretPos(c.caret.line, c.caret.character);
    c.before = c.view->completionUpdates();
    c.view->Command(ECMD_COMPLETEWORD);
  }
}

win::Millis Server::IdleTimeout() const {
  if (completions_.empty()) return win::kInfinite;
  auto first = completions_.front().deadline;
  for (const auto& c : completions_) first = std::min(first, c.deadline);
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(first - std::chrono::steady_clock::now());
  return static_cast<win::Millis>(std::max<long long>(left.count() + 1, 0));
}

void Server::WatchTaskList() {
  if (watchingTasks_) return;
  auto* tasks = host_->environment().Builtin<kx::host::TaskList>();
  if (!tasks) return;
  watchingTasks_ = true;
  tasks->SetListener([this](IVsTaskProvider* provider) { refreshed_.emplace_back(provider); });
}

void Server::PublishDiagnostics(IVsTaskProvider* provider) {
  std::map<std::string, Json> byDocument;
  for (auto& item : kx::host::TaskList::Items(provider)) {
    BSTR b = nullptr;
    std::string document, text;
    if (SUCCEEDED(item->Document(&b)) && b) document = ToUtf8(kx::com::BstrView(b));
    SysFreeString(b);
    b = nullptr;
    if (SUCCEEDED(item->get_Text(&b)) && b) text = ToUtf8(kx::com::BstrView(b));
    SysFreeString(b);
    VSTASKCATEGORY category{};
    item->Category(&category);
    TextSpan span{};
    kx::com::ComPtr<IVsTaskItemSpan> where = kx::com::ComPtr<IVsTaskItem>(item).As<IVsTaskItemSpan>();
    if (!where || FAILED(where->GetSpan(&span))) {
      LONG line = 0;
      item->Line(&line);
      span = {line, 0, line, 0};
    }
    Json diagnostic = {{"range", ToJson(span)},
                       {"severity", category == CAT_COMMENTS ? 3 : 1},
                       {"source", "kestrix"},
                       {"message", text}};
    auto& list = byDocument[document];
    if (list.is_null()) list = Json::array();
    list.push_back(std::move(diagnostic));
  }
  // A document whose items are all gone is cleared: the provider's documents
  // of the last time are remembered.
  auto& known = providerDocuments_[provider];
  for (const std::string& uri : known)
    if (!byDocument.count(uri)) byDocument[uri] = Json::array();
  known.clear();
  for (auto& [uri, list] : byDocument) {
    if (!documents_.Find(uri)) continue;
    if (!list.empty()) known.insert(uri);
    if (list.empty() && !diagnosed_[uri]) continue;
    diagnosed_[uri] = !list.empty();
    pending_.push_back(Notification("textDocument/publishDiagnostics", {{"uri", uri}, {"diagnostics", list}}));
  }
}

std::vector<Json> Server::Idle() {
  if (state_ != State::Running) return {};
  host_->environment().RunPending();
  FinishCompletions();
  auto refreshed = std::move(refreshed_);
  refreshed_.clear();
  for (auto& provider : refreshed) PublishDiagnostics(provider.Get());
  std::vector<Json> out = std::move(pending_);
  pending_.clear();
  return out;
}

}  // namespace kx::lsp

namespace kx::lsp {

Json HiddenRegionFolds(const Document& doc, IVsTextManager* textManager) {
  Json ranges = Json::array();
  kx::com::ComPtr<IVsHiddenTextManager> hidden;
  kx::com::ComPtr<IVsHiddenTextSession> session;
  kx::com::ComPtr<IVsEnumHiddenRegions> regions;
  if (!textManager || FAILED(textManager->QueryInterface(kx::com::IidOf<IVsHiddenTextManager>(), hidden.PutVoid())) ||
      !hidden || hidden->GetHiddenTextSession(static_cast<IVsTextLines*>(doc.buffer()), session.Put()) != S_OK || !session ||
      FAILED(session->EnumHiddenRegions(FHR_ALL_REGIONS, 0, nullptr, regions.Put())) || !regions)
    return ranges;
  for (;;) {
    IVsHiddenRegion* r = nullptr;
    ULONG n = 0;
    if (regions->Next(1, &r, &n) != S_OK || n == 0) break;
    kx::com::ComPtr<IVsHiddenRegion> region;
    region.Attach(r);
    TextSpan span{};
    if (FAILED(region->GetSpan(&span)) || span.iEndLine <= span.iStartLine) continue;
    ranges.push_back({{"startLine", span.iStartLine},
                      {"startCharacter", span.iStartIndex},
                      {"endLine", span.iEndLine},
                      {"endCharacter", span.iEndIndex}});
  }
  return ranges;
}

}  // namespace kx::lsp
