/*
 * Checks source text on a background thread and turns a syntax error and to-do comments into task
 * records. Kick starts a pause; when it runs out, the thread posts a command asking for the text,
 * and the owner answers with Reply or Release. The thread then checks the text, stores the
 * records, sets ready and posts a second command, after which TakeResults can fetch them. The
 * mutex guards the text and records, while events order the steps.
 */
#include "langsvc/background_check.h"

#include <mutex>
#include <thread>

#include "langsvc/guids.h"
#include "langsvc/pattern.h"
#include "platform/com/activation.h"
#include "platform/com/dispatch.h"
#include "platform/com/safearray.h"
#include "platform/win/event.h"
#include "platform/win/wait_core.h"

namespace kx::langsvc {

// Makes one record for each matching line, numbered from 0. In "x = 1\r\n# To Do: fix\r\n" the
// second line gives startLine 1, the text "# To Do: fix" and endColumn 12.
std::vector<TaskRecord> CommentTasks(std::u16string_view text) {
  static const Pattern pattern("{#[ \t]*[Tt][Oo][ \t]*[Dd][Oo][ \t]*:}");
  std::vector<TaskRecord> out;
  LONG number = 0;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(u'\n', start);
    std::u16string_view piece = text.substr(start, end == std::u16string_view::npos ? text.npos : end - start);
    if (pattern.Search(piece)) {
      // The whole line after its break is taken off, not its last character.
      if (piece.ends_with(u'\r')) piece.remove_suffix(1);
      TaskRecord r;
      r.text.assign(piece);
      r.startLine = r.endLine = number;
      r.endColumn = static_cast<LONG>(r.text.size());
      r.category = kCategoryComment;
      out.push_back(std::move(r));
    }
    if (end == std::u16string_view::npos) break;
    start = end + 1;
    ++number;
  }
  return out;
}

// Each carriage return becomes a space, so no character shifts to another line. After a backslash
// the two trade places: "a\\\r\n" becomes "a \\\n", which keeps the backslash right before the
// line break as a continuation needs. The result always ends in a line break, even for empty text.
std::u16string PrepareCheckText(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size() + 1);
  for (char16_t c : text) {
    if (c != u'\r') {
      out.push_back(c);
    } else if (!out.empty() && out.back() == u'\\') {
      out.back() = u' ';
      out.push_back(u'\\');
    } else {
      out.push_back(u' ');
    }
  }
  if (out.empty() || out.back() != u'\n') out.push_back(u'\n');
  return out;
}

namespace {

bool ElementInt(const VARIANT& v, LONG* out) {
  kx::com::Variant copy;
  if (FAILED(VariantChangeType(&copy, &v, 0, VT_I4))) return false;
  *out = copy.lVal;
  return true;
}

}  // namespace

std::optional<TaskRecord> SyntaxRecord(const VARIANT& answer) {
  if (answer.vt != (VT_ARRAY | VT_VARIANT) || !answer.parray) return std::nullopt;
  // These start values describe an empty array, so a failed bound query is rejected by the length
  // test below.
  LONG lo = 0, hi = -1;
  SafeArrayGetLBound(answer.parray, 1, &lo);
  SafeArrayGetUBound(answer.parray, 1, &hi);
  if (hi - lo + 1 < 3) return std::nullopt;
  kx::com::Variant line, column, message;
  // Counting from the lower bound accepts arrays that start at 0 or at 1.
  LONG i0 = lo, i1 = lo + 1, i2 = lo + 2;
  if (FAILED(SafeArrayGetElement(answer.parray, &i0, &line)) || FAILED(SafeArrayGetElement(answer.parray, &i1, &column)) ||
      FAILED(SafeArrayGetElement(answer.parray, &i2, &message)))
    return std::nullopt;
  TaskRecord r;
  LONG l = 0, c = 0;
  if (!ElementInt(line, &l) || !ElementInt(column, &c)) return std::nullopt;
  kx::com::Variant text;
  if (FAILED(VariantChangeType(&text, &message, 0, VT_BSTR))) return std::nullopt;
  r.text.assign(kx::com::BstrView(text.bstrVal));
  r.startLine = r.endLine = std::max<LONG>(l - 1, 0);
  r.startColumn = 0;
  r.endColumn = c == 0 ? 1 : c;
  r.category = kCategorySyntax;
  return r;
}

// Shared by the owner and the thread, so it survives whichever of them ends first.
struct RefreshThread::State {
  kx::com::ComPtr<IVsUIShell> shell;
  std::string progId;
  RefreshTimings timings;
  win::Event kick = win::Event::Create(win::EventReset::Auto);
  // Manual reset, because the thread waits for it in two places and it must stay set for both. The
  // kick and reply events reset themselves, so each signal wakes one wait.
  win::Event quit = win::Event::Create(win::EventReset::Manual);
  win::Event reply = win::Event::Create(win::EventReset::Auto);
  win::Event ready = win::Event::Create(win::EventReset::Manual);
  win::Event ended = win::Event::Create(win::EventReset::Manual);
  std::mutex mu;  // the refresh lock
  std::u16string text;
  bool haveText = false;
  std::vector<TaskRecord> records;
  std::atomic<bool> abandoned{false};
  // Thread only.
  kx::com::ComPtr<IDispatch> checker;
  DISPID checkId = DISPID_UNKNOWN;

  void Post(DWORD command) {
    if (abandoned || !shell) return;
    kx::com::Variant one(LONG(1));
    shell->PostExecCommand(&kLanguageGuid, command, 0, &one);
  }

  std::optional<TaskRecord> Check(const std::u16string& source) {
    if (!checker) {
      kx::com::ComPtr<IDispatch> d;
      CLSID clsid{};
      if (FAILED(kx::com::ClsidFromProgId(progId, &clsid)) ||
          FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, kx::com::IidOf<IDispatch>(),
                                           d.PutVoid())) ||
          !d || FAILED(kx::com::GetDispId(d.Get(), u"SyntaxCheck", &checkId)))
        return std::nullopt;  // tried again on the next run
      // Kept only once the method's ID is known, so a later run never finds a checker it cannot
      // call.
      checker = d;
    }
    std::vector<kx::com::Variant> args;
    args.emplace_back(kx::com::Bstr(PrepareCheckText(source).c_str()).Detach());
    kx::com::Variant result;
    if (FAILED(kx::com::InvokeById(checker.Get(), checkId, DISPATCH_METHOD, std::move(args), &result)))
      return std::nullopt;
    return SyntaxRecord(result);
  }

  void Run() {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const win::Event waited[] = {kick, quit};
    bool armed = false;
    for (;;) {
      // Each kick restarts the pause: with a pause of 500, kicks at 0 and 300 lead to one check at
      // 800. Index 0 is a kick, 1 is quit, and anything else means the pause ran out.
      std::size_t which = win::WaitForMultiple(waited, false, armed ? timings.pause : win::kInfinite);
      if (which == 1) break;
      if (which == 0) {
        armed = true;
        continue;
      }
      armed = false;
      // Clears a late answer from an earlier round. It must come before the post, or it could wipe
      // out the answer to this one.
      reply.Reset();
      Post(kCmdReleaseRefresh);
      const win::Event replies[] = {reply, quit};
      if (win::WaitForMultiple(replies, false, timings.replyWait) == 1) break;
      std::u16string source;
      bool have = false;
      {
        // Copied under the lock so that the slow check runs without it and Reply is not held up.
        std::lock_guard lock(mu);
        source = text;
        have = haveText;
      }
      // Nothing can be checked before the first Reply. After that, a Release or a timed-out wait
      // checks the last text again.
      if (!have) continue;
      std::vector<TaskRecord> found;
      if (auto syntax = Check(source)) found.push_back(std::move(*syntax));
      for (TaskRecord& r : CommentTasks(source)) found.push_back(std::move(r));
      {
        std::lock_guard lock(mu);
        records = std::move(found);
      }
      // The order matters: records first, then ready, then the command, since TakeResults returns
      // false until ready is set.
      ready.Set();
      Post(kCmdApplyCheckResults);
    }
    // The checker must be released on this thread while COM is still initialized.
    checker.Reset();
    CoUninitialize();
    ended.Set();
  }
};

RefreshThread::RefreshThread(IVsUIShell* shell, std::string progId, RefreshTimings timings)
    : state_(std::make_shared<State>()) {
  state_->shell = shell;
  state_->progId = std::move(progId);
  state_->timings = timings;
}

RefreshThread::~RefreshThread() { Close(); }

void RefreshThread::Start() {
  // The thread is detached and holds its own share of the state; Close waits on the ended event
  // instead of joining.
  std::thread([s = state_] { s->Run(); }).detach();
}

bool RefreshThread::Close() {
  if (!state_) return true;
  // Moving the state out turns every later call on this object into a no-op, including the
  // destructor's Close.
  auto s = std::move(state_);
  s->quit.Set();
  if (s->ended.Wait(s->timings.closeGrace)) return true;
  // A check that hangs in the checker ends when the bridge gives up on the
  // call; the thread holds its own state until then and posts nothing more.
  s->abandoned = true;
  return false;
}

void RefreshThread::Kick() {
  if (state_) state_->kick.Set();
}

void RefreshThread::Reply(std::u16string text) {
  if (!state_) return;
  {
    std::lock_guard lock(state_->mu);
    state_->text = std::move(text);
    state_->haveText = true;
  }
  // Signalled after the text is stored, so the woken thread finds the new text.
  state_->reply.Set();
}

// Ends the thread's wait without supplying new text.
void RefreshThread::Release() {
  if (state_) state_->reply.Set();
}

bool RefreshThread::TakeResults(std::vector<TaskRecord>* records) {
  if (!state_ || !state_->ready.IsSet()) return false;
  // Reset before the copy: results stored in between set ready again and are reported by the next
  // call, where the opposite order could lose that signal.
  state_->ready.Reset();
  std::lock_guard lock(state_->mu);
  *records = state_->records;
  return true;
}

}  // namespace kx::langsvc
