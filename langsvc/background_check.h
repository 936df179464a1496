#pragma once
// The background check of a view: after a pause in typing, a thread of the
// view lists the buffer's to-do comments and its first syntax error (from
// "Kestrix.SyntaxCheck") as task records for the user-interface thread.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/comptr.h"
#include "platform/com/variant.h"
#include "platform/vsip/ui_shell.h"
#include "platform/win/timeout.h"

namespace kx::langsvc {

inline constexpr int kCategoryComment = 20;
inline constexpr int kCategorySyntax = 30;

// Commands of the language command group the check and the monitor post.
inline constexpr DWORD kCmdApplyCheckResults = 257;
inline constexpr DWORD kCmdReleaseRefresh = 261;
inline constexpr DWORD kCmdOutlineNow = 272;

struct TaskRecord {
  int reserved = 0;
  std::u16string text;
  LONG startLine = 0;
  LONG startColumn = 0;
  LONG endLine = 0;
  LONG endColumn = 0;
  int category = kCategoryComment;
};

// The to-do comments of a text, one record per line holding one, in line order.
std::vector<TaskRecord> CommentTasks(std::u16string_view text);
// The text as the syntax checker gets it: carriage returns as spaces (a
// continuation backslash kept right before its line feed), ending in a line feed.
std::u16string PrepareCheckText(std::u16string_view text);
// The record of a "SyntaxCheck" answer, or nothing when it reports no error.
std::optional<TaskRecord> SyntaxRecord(const VARIANT& answer);

struct RefreshTimings {
  win::Millis pause = 500;
  win::Millis replyWait = 5000;
  win::Millis closeGrace = 2000;
};

class RefreshThread {
 public:
  RefreshThread(IVsUIShell* shell, std::string progId = "Kestrix.SyntaxCheck", RefreshTimings timings = {});
  ~RefreshThread();
  RefreshThread(const RefreshThread&) = delete;
  RefreshThread& operator=(const RefreshThread&) = delete;

  void Start();
  // True when the thread ended within the grace period.
  bool Close();
  // Re-arms the pause after an edit.
  void Kick();
  // The user-interface thread's reply to command 261, with the buffer's text.
  void Reply(std::u16string text);
  // Answers to other commands also release the thread, without new text.
  void Release();
  // The records of the last run when they are ready (consumed).
  bool TakeResults(std::vector<TaskRecord>* records);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace kx::langsvc
