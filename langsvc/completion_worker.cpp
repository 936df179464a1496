/*
 * Runs the completion object on a thread of its own and turns the view's requests into calls on
 * it. The view stores arguments under mu_ and sets an event; Run wakes, Answer copies the
 * arguments, calls the object and posts the text back as a command. Edited lines take another
 * path: QueueLine collects them and Run feeds them one by one when its wait times out. Start has
 * to come before any of this has an effect, and Close stops the queue before it asks the thread to
 * quit.
 */
#include "langsvc/completion_worker.h"

#include "langsvc/completion_list.h"
#include "langsvc/guids.h"
#include "platform/com/activation.h"
#include "platform/win/wait_core.h"

namespace kx::langsvc {
namespace {

// Each value is the index of a name in kCompletionNames and of its id in ids_, so the three must
// keep one order: kGetVars is 4 and finds "getVars". These are not event numbers; kEvGetVars is 5.
enum Slot : int {
  kInit, kAddLine, kClear, kRecalcInfo, kGetVars, kGetMethods, kGetProperties, kGetFileList, kGetArgNames,
  kGetSubPaths, kGetTopLevelUseDirs, kGetExistingTopLevelNamespaces, kGetChainedMethods,
  kGetChainedProperties, kGetChainedArgs, kGetModuleMethods, kQuit, kCleanCache, kQuitBP,
};

using kx::com::Variant;

Variant Text(const std::u16string& s) { return Variant(kx::com::Bstr(s.c_str()).Detach()); }

}  // namespace

CompletionWorker::CompletionWorker(IVsUIShell* shell, std::string progId, CompletionTimings timings)
    : shell_(shell), progId_(std::move(progId)), timings_(timings) {
  // An auto-reset event swallows repeats: two signals before the worker wakes give one answer.
  // Only kEvEnded stays set, so Close and outside watchers of ended() can both see it.
  for (int i = 0; i < kCompletionEventCount; ++i)
    events_.push_back(win::Event::Create(i == kEvEnded ? win::EventReset::Manual : win::EventReset::Auto));
  // Until CreateObject resolves an id, this mark makes Call refuse the slot.
  for (DISPID& id : ids_) id = kUnresolvedDispId;
}

CompletionWorker::~CompletionWorker() {
  // A std::thread that is still joinable when destroyed ends the process, so a started thread must
  // be joined or detached here.
  if (!thread_.joinable()) return;
  // The last reference may be the thread's own, dropped as it ends.
  if (thread_.get_id() == std::this_thread::get_id())
    thread_.detach();
  else
    thread_.join();
}

void CompletionWorker::Start() {
  if (started_) return;
  started_ = true;
  // The lambda's copy keeps the worker alive until Run returns. This needs the worker to be owned
  // by a shared_ptr already.
  auto self = shared_from_this();
  thread_ = std::thread([self] { self->Run(); });
  Signal(kEvInit);
}

bool CompletionWorker::Close() {
  {
    std::lock_guard lock(mu_);
    // Lines queued from now on are dropped, even while the thread is still busy with a call.
    queueClosed_ = true;
  }
  // A worker never started, or one already joined or detached, has nothing to wait for.
  if (!started_ || !thread_.joinable()) return true;
  Signal(kEvQuit);
  if (events_[kEvEnded].Wait(timings_.closeGrace)) {
    thread_.join();
    return true;
  }
  // A call that hangs in the object: the thread ends when the call gives up
  // (the bridge bounds every call); until then it keeps itself alive.
  abandoned_ = true;
  thread_.detach();
  return false;
}

void CompletionWorker::Signal(int event) {
  if (event >= 0 && event < kCompletionEventCount) events_[static_cast<std::size_t>(event)].Set();
}

void CompletionWorker::Request(int event, std::u16string chain, std::u16string second, LONG number) {
  {
    // There is one set of arguments for all events, so a newer request overwrites one not yet
    // picked up. The event is set only after the lock is released, with the arguments in place.
    std::lock_guard lock(mu_);
    // Copied here because the moves below empty both strings.
    last_ = {event, chain, second};
    ++requests_;
    chain_ = std::move(chain);
    second_ = std::move(second);
    number_ = number;
  }
  Signal(event);
}

CompletionWorker::RequestRecord CompletionWorker::LastRequest() const {
  std::lock_guard lock(mu_);
  return last_;
}

unsigned CompletionWorker::requestCount() const {
  std::lock_guard lock(mu_);
  return requests_;
}

void CompletionWorker::QueueLine(PendingLine line) {
  std::lock_guard lock(mu_);
  if (queueClosed_) return;
  queue_[line.line] = std::move(line);
}

std::vector<PendingLine> CompletionWorker::QueuedLines() const {
  std::lock_guard lock(mu_);
  std::vector<PendingLine> out;
  for (const auto& [n, l] : queue_) out.push_back(l);
  return out;
}

std::vector<PendingLine> CompletionWorker::SentLines() const {
  std::lock_guard lock(mu_);
  return sent_;
}

// True only when all 19 names resolve. An object that lacks a name is still kept, with that slot
// marked unresolved, but Run then treats it as unavailable.
bool CompletionWorker::CreateObject() {
  CLSID clsid{};
  if (FAILED(kx::com::ClsidFromProgId(progId_, &clsid))) return false;
  kx::com::ComPtr<IDispatch> d;
  if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, kx::com::IidOf<IDispatch>(), d.PutVoid())) || !d)
    return false;
  bool all = true;
  for (int i = 0; i < 19; ++i) {
    auto* name = const_cast<LPOLESTR>(kCompletionNames[i]);
    DISPID id = kUnresolvedDispId;
    if (FAILED(d->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id))) {
      id = kUnresolvedDispId;
      all = false;
    }
    ids_[i] = id;
  }
  object_ = d;
  return all;
}

HRESULT CompletionWorker::Call(int slot, std::vector<Variant> args, Variant* result) {
  if (!object_ || ids_[slot] == kUnresolvedDispId) return DISP_E_MEMBERNOTFOUND;
  return kx::com::InvokeById(object_.Get(), ids_[slot], DISPATCH_METHOD, std::move(args), result);
}

void CompletionWorker::Post(DWORD command, const std::u16string& text) {
  // An answer that arrives after Close gave up on the thread is dropped.
  if (abandoned_ || !shell_) return;
  Variant arg = Text(text);
  shell_->PostExecCommand(&kLanguageGuid, command, 0, &arg);
}

void CompletionWorker::Answer(int event) {
  std::u16string chain, second;
  LONG number = 0;
  std::vector<BYTE> digits;
  {
    // Copies are taken so that the lock is not held during the call, which may be slow; Request
    // would otherwise block the view.
    std::lock_guard lock(mu_);
    chain = chain_;
    second = second_;
    number = number_;
    digits = digits_;
  }
  DWORD command = 0;
  // This means the object could not be created or lacks a name. A failed init leaves ready_ true,
  // so requests still go to the object.
  if (!ready_) {
    Post(kCmdCompletionMessage, kCompletionInactive);
    return;
  }
  Variant result;
  HRESULT hr = E_FAIL;
  const Variant colon = Text(u":");
  std::u16string digitText;
  for (BYTE b : digits) digitText.push_back(static_cast<char16_t>(u'0' + b));
  switch (event) {
    case kEvGetVars: command = kCmdVarsAnswer; hr = Call(kGetVars, {colon, Variant(number)}, &result); break;
    case kEvGetMethods:
      command = kCmdMethodsAnswer;
      // A chain such as "$x" goes to getMethods and one such as "os" to getModuleMethods; both
      // answer with command 263.
      hr = Call(chain.starts_with(u"$") ? kGetMethods : kGetModuleMethods, {colon, Text(chain)}, &result);
      break;
    case kEvGetProperties: command = kCmdPropertiesAnswer; hr = Call(kGetProperties, {colon, Text(chain)}, &result); break;
    case kEvGetFileList: command = kCmdFileListAnswer; hr = Call(kGetFileList, {Text(chain), Text(second)}, &result); break;
    case kEvGetArgNames:
      command = kCmdArgNamesAnswer;
      hr = Call(kGetArgNames, {Text(chain), Text(second), colon, Variant(number)}, &result);
      break;
    case kEvGetSubPaths: command = kCmdSubPathsAnswer; hr = Call(kGetSubPaths, {colon, Text(chain)}, &result); break;
    case kEvGetTopLevelDirs: command = kCmdTopLevelDirsAnswer; hr = Call(kGetTopLevelUseDirs, {colon, Text(chain)}, &result); break;
    case kEvGetTopLevelNames: command = kCmdTopLevelNamesAnswer; hr = Call(kGetExistingTopLevelNamespaces, {colon}, &result); break;
    case kEvGetChainedMethods:
    case kEvGetChainedProperties:
    case kEvGetChainedArgs: {
      // Chained requests share the result commands of the plain ones: kEvGetChainedArgs calls slot
      // 14 and answers with 266.
      const int slot = event == kEvGetChainedMethods ? kGetChainedMethods
                       : event == kEvGetChainedProperties ? kGetChainedProperties : kGetChainedArgs;
      command = event == kEvGetChainedMethods ? kCmdMethodsAnswer
                : event == kEvGetChainedProperties ? kCmdPropertiesAnswer : kCmdArgNamesAnswer;
      hr = Call(slot, {Text(chain), Text(digitText), colon, Variant(number), Variant(LONG(0))}, &result);
      break;
    }
    default: return;
  }
  // A failed call or a result that is not a string posts nothing, so the view must not count on a
  // reply.
  if (FAILED(hr) || result.vt != VT_BSTR) return;
  std::u16string text(kx::com::BstrView(result.bstrVal));
  // Top-level names are the exception: their empty answer is posted too.
  if (text.empty() && command != kCmdTopLevelNamesAnswer) return;
  Post(command, text);
}

void CompletionWorker::Run() {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  available_ = CreateObject();
  ready_ = available_;
  // The timeout doubles as the feeding state: infinite when idle, feedPause while lines are due,
  // cleanCacheAfter once they are done.
  win::Millis timeout = win::kInfinite;
  std::span<const win::Event> waited(events_.data(), kCompletionWaitedEvents);
  for (;;) {
    const std::size_t which = win::WaitForMultiple(waited, false, timeout);
    if (which == kEvQuit) {
      if (ready_) Call(kQuitBP, {});
      break;
    }
    if (which == win::kWaitTimeout) {
      if (!available_ || !initialised_) continue;
      // The value alone tells which wait ran out, so cleanCacheAfter must differ from feedPause.
      if (timeout == timings_.cleanCacheAfter && !cleaned_) {
        Call(kCleanCache, {});
        cleaned_ = true;
        timeout = win::kInfinite;
        continue;
      }
      std::optional<PendingLine> next;
      {
        std::lock_guard lock(mu_);
        if (!queue_.empty()) {
          next = queue_.begin()->second;
          queue_.erase(queue_.begin());
          sent_.push_back(*next);
        }
      }
      if (next) {
        Call(kAddLine, {Variant(next->line), Text(next->text)});
        recalcDue_ = true;
        timeout = timings_.feedPause;
        continue;
      }
      // Reached only with an empty queue, so one recalculation covers the whole batch of lines.
      if (recalcDue_) {
        Call(kRecalcInfo, {});
        recalcDue_ = false;
      }
      timeout = cleaned_ ? win::kInfinite : timings_.cleanCacheAfter;
      continue;
    }
    switch (static_cast<int>(which)) {
      case kEvInit:
        if (available_) {
          ready_ = true;
          if (FAILED(Call(kInit, {Variant(LONG(0))}))) {
            available_ = false;
            timeout = timings_.pollUnusable;
          } else {
            initialised_ = true;
          }
        } else {
          Signal(kEvUnavailable);
          timeout = timings_.pollUnusable;
        }
        break;
      case kEvTextChanged:
        // Every further change restarts the pause, so feeding waits until typing stops.
        if (ready_) timeout = timings_.feedPause;
        break;
      case kEvClear:
        if (ready_) Call(kClear, {});
        break;
      default:
        Answer(static_cast<int>(which));
        break;
    }
  }
  // The object must be released on this thread while COM is still initialised. kEvEnded comes last
  // because Close takes it as the sign that join will not block.
  object_.Reset();
  CoUninitialize();
  events_[kEvEnded].Set();
}

}  // namespace kx::langsvc
