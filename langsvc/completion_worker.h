#pragma once
// CompletionWorker: the background thread of one view that owns the
// completion object ("Kestrix.ParseBufferCtrl"), feeds it the lines the user
// changed when typing pauses, and answers the view's requests by posting
// result commands of the language command group to the user-interface thread.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/comptr.h"
#include "platform/com/dispatch.h"
#include "platform/vsip/ui_shell.h"
#include "platform/win/event.h"

namespace kx::langsvc {

// The worker's events; it waits on 0 to 22.
enum CompletionEvent : int {
  kEvQuit = 0,
  kEvInit = 1,
  kEvTextChanged = 2,
  kEvClear = 3,
  kEvGetVars = 5,
  kEvGetMethods = 7,
  kEvGetProperties = 8,
  kEvGetFileList = 9,
  kEvGetArgNames = 10,
  kEvGetSubPaths = 11,
  kEvGetTopLevelDirs = 12,
  kEvGetTopLevelNames = 13,
  kEvGetChainedMethods = 14,
  kEvGetChainedProperties = 15,
  kEvGetChainedArgs = 16,
  kEvUnavailable = 23,
  kEvEnded = 24,
};
inline constexpr int kCompletionEventCount = 25;
inline constexpr int kCompletionWaitedEvents = 23;

// The completion object's names, in dispatch slot order.
inline constexpr const char16_t* kCompletionNames[] = {
    u"init", u"addLine", u"clear", u"recalcInfo", u"getVars", u"getMethods", u"getProperties",
    u"getFileList", u"getArgNames", u"getSubPaths", u"getTopLevelUseDirs",
    u"getExistingTopLevelNamespaces", u"getChainedMethods", u"getChainedProperties", u"getChainedArgs",
    u"getModuleMethods", u"quit", u"cleanCache", u"quitBP"};
inline constexpr DISPID kUnresolvedDispId = 59999;

inline constexpr const char16_t* kCompletionInactive = u"Python statement completion isn't active.";

struct PendingLine {
  LONG line = 0;
  std::u16string text;
  LONG length = 0;
};

// The worker's timings; the defaults are the editor's, tests shorten them.
struct CompletionTimings {
  win::Millis feedPause = 100;
  win::Millis cleanCacheAfter = 60000;
  win::Millis pollUnusable = 1000;
  win::Millis closeGrace = 2000;
};

class CompletionWorker : public std::enable_shared_from_this<CompletionWorker> {
 public:
  // `shell` receives the posted answers; `progId` names the completion object.
  CompletionWorker(IVsUIShell* shell, std::string progId = "Kestrix.ParseBufferCtrl",
                   CompletionTimings timings = {});
  ~CompletionWorker();
  CompletionWorker(const CompletionWorker&) = delete;
  CompletionWorker& operator=(const CompletionWorker&) = delete;

  // Starts the thread and asks it to initialise the object.
  void Start();
  // Signals quit and waits for the thread up to the grace period; a thread
  // still busy then is left to end on its own and posts nothing more.
  // True when the thread ended within the grace period.
  bool Close();

  // A request: stores the arguments and signals the request's event.
  void Request(int event, std::u16string chain, std::u16string second = {}, LONG number = 0);
  void Signal(int event);
  // The last request made and how many were made, for those who watch the view.
  struct RequestRecord {
    int event = -1;
    std::u16string chain, second;
  };
  RequestRecord LastRequest() const;
  unsigned requestCount() const;
  // Queues a line's text for the object, replacing an older text of it.
  void QueueLine(PendingLine line);
  std::vector<PendingLine> QueuedLines() const;
  // Lines handed to "addLine", in order.
  std::vector<PendingLine> SentLines() const;
  bool unavailable() const { return events_[kEvUnavailable].IsSet(); }
  const win::Event& ended() const { return events_[kEvEnded]; }

 private:
  void Run();
  bool CreateObject();
  HRESULT Call(int slot, std::vector<kx::com::Variant> args, kx::com::Variant* result = nullptr);
  void Answer(int event);
  void Post(DWORD command, const std::u16string& text);

  kx::com::ComPtr<IVsUIShell> shell_;
  std::string progId_;
  CompletionTimings timings_;
  mutable std::mutex mu_;
  std::vector<win::Event> events_;
  // Request arguments.
  std::u16string chain_, second_;
  LONG number_ = 0;
  std::vector<BYTE> digits_;
  RequestRecord last_;
  unsigned requests_ = 0;
  // The pending-line queue, by line number.
  std::map<LONG, PendingLine> queue_;
  std::vector<PendingLine> sent_;
  bool queueClosed_ = false;
  // Worker thread only.
  kx::com::ComPtr<IDispatch> object_;
  DISPID ids_[19]{};
  bool available_ = false;
  bool ready_ = false;
  bool initialised_ = false;
  bool cleaned_ = false;
  bool recalcDue_ = false;
  std::atomic<bool> abandoned_{false};
  std::thread thread_;
  bool started_ = false;
};

}  // namespace kx::langsvc
