/*
 * Plays the user's part for code that opens boxes, dialogs, menus and file choosers. Requests are
 * logged under one mutex and take their answers from queues filled beforehand; boxes and dialogs
 * share one queue in order of arrival, menus and files have their own. A dialog is followed from
 * DialogOpened to DialogClosed, which writes its final answer into the record. Delays are spent
 * outside the mutex, by the caller for a box and by a helper thread for a dialog, so other threads
 * can query the sink meanwhile.
 */
#include "platform/win/ui_capture.h"

#include <chrono>

namespace win {

// A helper thread finishes once its dialog has ended or its delay is over, so destruction can last
// as long as the longest delay still running.
CapturingUiSink::~CapturingUiSink() {
  for (auto& t : closers_) t.join();
}

void CapturingUiSink::Answer(int result, Millis delay) {
  std::lock_guard lock(mutex_);
  script_.push_back({result, delay});
}

// The caller must hold mutex_; it is not recursive, so locking again here would deadlock.
std::optional<CapturingUiSink::Scripted> CapturingUiSink::NextAnswer() {
  if (script_.empty()) return std::nullopt;
  Scripted s = script_.front();
  script_.pop_front();
  return s;
}

std::vector<CapturingUiSink::Record> CapturingUiSink::records() const {
  std::lock_guard lock(mutex_);
  return records_;
}

std::size_t CapturingUiSink::count() const {
  std::lock_guard lock(mutex_);
  return records_.size();
}

bool CapturingUiSink::WaitForCount(std::size_t n, Millis timeout) const {
  std::unique_lock lock(mutex_);
  auto done = [&] { return records_.size() >= n; };
  if (timeout == kInfinite) {
    changed_.wait(lock, done);
    return true;
  }
  return changed_.wait_for(lock, std::chrono::milliseconds(timeout), done);
}

// Ended dialogs are skipped because they stay in the list until DialogClosed removes them.
std::optional<Dialog> CapturingUiSink::open_dialog() const {
  std::lock_guard lock(mutex_);
  for (auto it = dialogs_.rbegin(); it != dialogs_.rend(); ++it)
    if (!it->first.IsEnded()) return it->first;
  return std::nullopt;
}

int CapturingUiSink::ShowMessageBox(const MessageBoxRequest& request) {
  std::optional<Scripted> answer;
  {
    std::lock_guard lock(mutex_);
    answer = NextAnswer();
    int result = answer ? answer->result : ButtonAnswers(request.buttons).front();
    // Recorded before any delay, so WaitForCount can wake while the box still keeps its caller
    // waiting.
    records_.push_back({Kind::MessageBox, request.caption, request.text, request.buttons, request.icon, 0, result});
    changed_.notify_all();
    if (!answer) return result;
  }
  if (answer->delay) std::this_thread::sleep_for(std::chrono::milliseconds(answer->delay));
  return answer->result;
}

void CapturingUiSink::DialogOpened(const Dialog& dialog) {
  std::optional<Scripted> answer;
  {
    std::lock_guard lock(mutex_);
    answer = NextAnswer();
    const DialogRequest& r = dialog.request();
    records_.push_back({Kind::Dialog, r.caption, r.text, Buttons::Ok, Icon::None, r.id, 0});
    // An index stays right as records_ grows, where a pointer could dangle after reallocation.
    dialogs_.emplace_back(dialog, records_.size() - 1);
    changed_.notify_all();
    if (answer && answer->delay) {
      // The thread holds its own copy of the dialog, and an earlier End releases it before the
      // delay is over.
      closers_.emplace_back([dialog, a = *answer] {
        if (!dialog.ended().Wait(a.delay)) dialog.End(a.result);
      });
      return;
    }
  }
  if (answer) dialog.End(answer->result);
}

void CapturingUiSink::DialogClosed(const Dialog& dialog) {
  std::lock_guard lock(mutex_);
  for (auto it = dialogs_.begin(); it != dialogs_.end(); ++it) {
    if (it->first.ended() == dialog.ended()) {
      records_[it->second].answer = dialog.result();
      dialogs_.erase(it);
      break;
    }
  }
  changed_.notify_all();
}

void CapturingUiSink::AnswerMenu(int command) {
  std::lock_guard lock(mutex_);
  menu_answers_.push_back(command);
}

void CapturingUiSink::AnswerFile(std::optional<std::string> file) {
  std::lock_guard lock(mutex_);
  file_answers_.push_back(std::move(file));
}

std::vector<PopupMenuRequest> CapturingUiSink::menus() const {
  std::lock_guard lock(mutex_);
  return menus_;
}

std::vector<FileDialogRequest> CapturingUiSink::file_dialogs() const {
  std::lock_guard lock(mutex_);
  return file_dialogs_;
}

int CapturingUiSink::ChooseMenuItem(const PopupMenuRequest& request) {
  std::lock_guard lock(mutex_);
  menus_.push_back(request);
  if (menu_answers_.empty()) return 0;
  int c = menu_answers_.front();
  menu_answers_.pop_front();
  return c;
}

std::optional<std::string> CapturingUiSink::ChooseFile(const FileDialogRequest& request) {
  std::lock_guard lock(mutex_);
  file_dialogs_.push_back(request);
  // A queued empty value also cancels, which lets a script cancel one file dialog and answer the
  // next.
  if (file_answers_.empty()) return std::nullopt;
  auto f = std::move(file_answers_.front());
  file_answers_.pop_front();
  return f;
}

}  // namespace win
