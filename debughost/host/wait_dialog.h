#pragma once
// Resource 116, the wait dialog shown while the host waits for the Python side to
// connect, and the string resources of the host.
#include <array>
#include <string>

#include "platform/win/ui.h"

namespace debughost {

inline constexpr int IDD_WAIT_DIALOG = 116;
inline constexpr int IDC_WAIT_TEXT = 117;
inline constexpr int IDS_PROJNAME = 100;
inline constexpr char kProjectNameString[] = "Python Debugger";

struct DialogControl {
  int id;
  const char* kind;  // "button" (push button, tab stop) or "static" (text, group)
  int x, y, cx, cy;  // dialog units
  const char* text;
};

struct DialogTemplate {
  int id;
  const char* caption;
  const char* font;
  int pointSize;
  const char* style;
  int cx, cy;
  std::array<DialogControl, 2> controls;
};

inline constexpr DialogTemplate kWaitDialog{
    IDD_WAIT_DIALOG,
    "Python Wait Dialog",
    "MS Sans Serif",
    8,
    "popup, caption, system menu, modal frame",
    237,
    78,
    {{{win::IDCANCEL, "button", 180, 55, 50, 14, "Cancel"},
      {IDC_WAIT_TEXT, "static", 7, 17, 223, 28,
       "Waiting for the Python debugger session to start, at port %d, Please press the "
       "Cancel button to stop waiting."}}}};

// The text of control 117 as the dialog shows it on opening: at most 999 characters
// read, "%d" replaced by the listener port.
std::string WaitDialogText(int port);

// The dialog as the UI sink receives it: its number, caption, that text and its one
// push button (Cancel).
win::DialogRequest WaitDialogRequest(int port);

}  // namespace debughost
