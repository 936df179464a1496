#pragma once
// The one user-interface sink of the process: every message box and modal dialog
// goes through it. The host installs a sink that shows them; the default sink
// prints "caption: text" to standard error and answers message boxes with OK;
// tests install a capturing sink (ui_capture.h) that records and answers.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win/event.h"

namespace win {

// Answers, with the system's values.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

enum class Buttons { Ok, OkCancel, AbortRetryIgnore, YesNoCancel, YesNo, RetryCancel };
enum class Icon { None, Error, Question, Warning, Information };

// The answers a box with these buttons can give, in button order.
std::vector<int> ButtonAnswers(Buttons buttons);

struct MessageBoxRequest {
  std::string caption;
  std::string text;
  Buttons buttons = Buttons::Ok;
  Icon icon = Icon::None;
};

struct DialogRequest {
  int id = 0;  // the dialog's resource number
  std::string caption;
  std::string text;
  std::vector<int> buttons;  // answers of its push buttons, e.g. {IDCANCEL}
};

// A modal dialog while it is open. Copies refer to the same dialog; End may be
// called from any thread, also before the dialog runs (it then returns at once).
class Dialog {
 public:
  Dialog() = default;
  explicit Dialog(DialogRequest request);

  const DialogRequest& request() const;
  // Closes the dialog with `result`; the first End wins, later ones are ignored.
  void End(int result) const;
  bool IsEnded() const;
  int result() const;  // meaningful once ended
  // Manual-reset, set when the dialog is ended.
  const Event& ended() const;

  // Shows it through the sink and waits until it is ended, by the sink or by code.
  // While it waits, the calling thread's message queue (if it has one) keeps being
  // served, as a modal loop does; a quit request ends the dialog with IDCANCEL and
  // is left queued for the thread's own loop.
  int Run() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// A pop-up menu: its items by command number, opened at a point of a window.
struct MenuItem {
  int command = 0;
  std::string text;  // with its "&" mnemonic, as written
};
struct PopupMenuRequest {
  std::vector<MenuItem> items;
  int x = 0, y = 0;
};

// The system's file-open dialog.
struct FileDialogRequest {
  std::string title;
  std::vector<std::pair<std::string, std::string>> filters;  // description, pattern
  std::string initial_folder;
  std::size_t buffer = 260;  // longest name it can return, in characters, with the zero
  bool path_must_exist = true;
};

class UiSink {
 public:
  virtual ~UiSink() = default;
  // Returns the answer, one of ButtonAnswers(request.buttons) by convention.
  virtual int ShowMessageBox(const MessageBoxRequest& request) = 0;
  // The dialog has opened. The sink answers by calling dialog.End, now or later
  // from any thread, or leaves it to code; it must not wait for the dialog here.
  virtual void DialogOpened(const Dialog& dialog) = 0;
  virtual void DialogClosed(const Dialog& dialog) {}
  // The command chosen from the menu, 0 when it was dismissed.
  virtual int ChooseMenuItem(const PopupMenuRequest& request) { return 0; }
  // The file chosen, nothing when cancelled.
  virtual std::optional<std::string> ChooseFile(const FileDialogRequest& request) { return std::nullopt; }
};

// Prints every box and dialog to standard error; message boxes get OK, dialogs are
// left for code to close.
class StderrUiSink : public UiSink {
 public:
  int ShowMessageBox(const MessageBoxRequest& request) override;
  void DialogOpened(const Dialog& dialog) override;
};

// The sink in use; the default one is a StderrUiSink. Installing nullptr restores it.
std::shared_ptr<UiSink> GetUiSink();
std::shared_ptr<UiSink> SetUiSink(std::shared_ptr<UiSink> sink);  // returns the previous one

// Shows a message box through the sink and returns the answer.
int MessageBox(std::string_view caption, std::string_view text, Buttons buttons = Buttons::Ok,
               Icon icon = Icon::None);

// Shows a pop-up menu through the sink; the command chosen, 0 when dismissed.
int TrackPopupMenu(const PopupMenuRequest& request);
// The file-open dialog through the sink; a name longer than the buffer is no answer.
std::optional<std::string> GetOpenFileName(const FileDialogRequest& request);

// Installs a sink for a scope and puts the previous one back.
class ScopedUiSink {
 public:
  explicit ScopedUiSink(std::shared_ptr<UiSink> sink) : previous_(SetUiSink(std::move(sink))) {}
  ~ScopedUiSink() { SetUiSink(std::move(previous_)); }
  ScopedUiSink(const ScopedUiSink&) = delete;
  ScopedUiSink& operator=(const ScopedUiSink&) = delete;

 private:
  std::shared_ptr<UiSink> previous_;
};

}  // namespace win
