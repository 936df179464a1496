/*
 * Sends message boxes, menus, file choices and dialogs to one replaceable sink. Run announces a
 * dialog to the sink, then waits until End is called, dispatching the thread's messages meanwhile
 * if it has a queue. Callers hold the sink by shared pointer, so one replaced in the middle of a
 * call lives until that call is done.
 */
#include "platform/win/ui.h"

#include <atomic>
#include <cstdio>
#include <mutex>

#include "platform/win/message_queue.h"

namespace win {

std::vector<int> ButtonAnswers(Buttons buttons) {
  switch (buttons) {
    case Buttons::Ok: return {IDOK};
    case Buttons::OkCancel: return {IDOK, IDCANCEL};
    case Buttons::AbortRetryIgnore: return {IDABORT, IDRETRY, IDIGNORE};
    case Buttons::YesNoCancel: return {IDYES, IDNO, IDCANCEL};
    case Buttons::YesNo: return {IDYES, IDNO};
    case Buttons::RetryCancel: return {IDRETRY, IDCANCEL};
  }
  return {IDOK};
}

struct Dialog::State {
  DialogRequest request;
  std::atomic<bool> claimed{false};
  int result = 0;
  Event ended = Event::Create(EventReset::Manual);
};

Dialog::Dialog(DialogRequest request) : state_(std::make_shared<State>()) {
  state_->request = std::move(request);
}

const DialogRequest& Dialog::request() const { return state_->request; }

void Dialog::End(int result) const {
  bool expected = false;
  // Only the first End gets past this exchange, so result is written once and later answers are
  // ignored.
  if (!state_->claimed.compare_exchange_strong(expected, true)) return;
  state_->result = result;
  state_->ended.Set();  // publishes `result` to whoever sees the event set
}

bool Dialog::IsEnded() const { return state_->ended.IsSet(); }
// Reads the stored value only after the event is set, so it cannot overlap with the write in End.
int Dialog::result() const { return IsEnded() ? state_->result : 0; }
const Event& Dialog::ended() const { return state_->ended; }

int Dialog::Run() const {
  std::shared_ptr<UiSink> sink = GetUiSink();
  sink->DialogOpened(*this);
  if (!HasMessageQueue(CurrentThreadId())) {
    state_->ended.Wait();
  } else {
    Event ended = state_->ended;
    while (MsgWaitForMultiple(std::span<const Event>(&ended, 1)) != 0) {
      Message msg;
      // Rechecked before each message, so once a handler ends the dialog the remaining messages
      // stay queued for the caller's own loop.
      while (!IsEnded() && PeekMessage(msg)) {
        if (msg.message == WM_QUIT) {
          // Quitting cancels the dialog, and the quit message is posted again so that the outer
          // message loop sees it too.
          End(IDCANCEL);
          PostQuitMessage(static_cast<int>(msg.wparam));
          break;
        }
        DispatchMessage(msg);
      }
    }
  }
  sink->DialogClosed(*this);
  return state_->result;
}

namespace {

std::mutex g_sink_mutex;
std::shared_ptr<UiSink>& SinkSlot() {
  // Allocated and not deleted, so the slot remains usable while static objects are being
  // destroyed.
  static auto* slot = new std::shared_ptr<UiSink>(std::make_shared<StderrUiSink>());
  return *slot;
}

}  // namespace

int StderrUiSink::ShowMessageBox(const MessageBoxRequest& request) {
  std::fprintf(stderr, "%s: %s\n", request.caption.c_str(), request.text.c_str());
  std::fflush(stderr);
  return IDOK;
}

void StderrUiSink::DialogOpened(const Dialog& dialog) {
  std::fprintf(stderr, "%s: %s\n", dialog.request().caption.c_str(), dialog.request().text.c_str());
  std::fflush(stderr);
}

std::shared_ptr<UiSink> GetUiSink() {
  std::lock_guard lock(g_sink_mutex);
  return SinkSlot();
}

std::shared_ptr<UiSink> SetUiSink(std::shared_ptr<UiSink> sink) {
  // A null sink restores the stderr one, so the slot is never empty and callers need no check.
  if (!sink) sink = std::make_shared<StderrUiSink>();
  std::lock_guard lock(g_sink_mutex);
  std::swap(SinkSlot(), sink);
  return sink;
}

int MessageBox(std::string_view caption, std::string_view text, Buttons buttons, Icon icon) {
  MessageBoxRequest request{std::string(caption), std::string(text), buttons, icon};
  return GetUiSink()->ShowMessageBox(request);
}

int TrackPopupMenu(const PopupMenuRequest& request) { return GetUiSink()->ChooseMenuItem(request); }

std::optional<std::string> GetOpenFileName(const FileDialogRequest& request) {
  auto file = GetUiSink()->ChooseFile(request);
  // Counts the terminating null: a 259-byte path fits a buffer of 260, a 260-byte one is treated
  // as no choice.
  if (file && file->size() + 1 > request.buffer) return std::nullopt;
  return file;
}

}  // namespace win
