#pragma once
// A UI sink for tests and headless runs: records every message box and dialog and
// answers from a script, at once or after a delay.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/win/timeout.h"
#include "platform/win/ui.h"

namespace win {

class CapturingUiSink : public UiSink {
 public:
  enum class Kind { MessageBox, Dialog };
  struct Record {
    Kind kind = Kind::MessageBox;
    std::string caption;
    std::string text;
    Buttons buttons = Buttons::Ok;  // message boxes
    Icon icon = Icon::None;         // message boxes
    int dialog_id = 0;              // dialogs
    int answer = 0;                 // what the box returned or the dialog ended with; 0 while open
  };

  ~CapturingUiSink() override;

  // Queues the answer for the next box or dialog. A delayed message-box answer
  // keeps its caller waiting that long; a delayed dialog answer closes it then,
  // unless code closed it first.
  void Answer(int result, Millis delay = 0);
  // With no scripted answer left, message boxes return the first button's answer
  // and dialogs stay open until code ends them.

  std::vector<Record> records() const;
  std::size_t count() const;
  // Waits until at least `n` boxes and dialogs have been shown.
  bool WaitForCount(std::size_t n, Millis timeout = kInfinite) const;
  // The most recent dialog that is still open.
  std::optional<Dialog> open_dialog() const;

  // Menu choices and chosen files, taken in order; without one a menu is
  // dismissed and a file dialog cancelled.
  void AnswerMenu(int command);
  void AnswerFile(std::optional<std::string> file);
  std::vector<PopupMenuRequest> menus() const;
  std::vector<FileDialogRequest> file_dialogs() const;

  int ShowMessageBox(const MessageBoxRequest& request) override;
  int ChooseMenuItem(const PopupMenuRequest& request) override;
  std::optional<std::string> ChooseFile(const FileDialogRequest& request) override;
  void DialogOpened(const Dialog& dialog) override;
  void DialogClosed(const Dialog& dialog) override;

 private:
  struct Scripted {
    int result;
    Millis delay;
  };
  std::optional<Scripted> NextAnswer();

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<Record> records_;
  std::deque<Scripted> script_;
  std::vector<std::pair<Dialog, std::size_t>> dialogs_;  // open dialogs and their record
  std::vector<std::thread> closers_;
  std::deque<int> menu_answers_;
  std::deque<std::optional<std::string>> file_answers_;
  std::vector<PopupMenuRequest> menus_;
  std::vector<FileDialogRequest> file_dialogs_;
};

}  // namespace win
