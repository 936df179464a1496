/*
 * Builds the wait dialog's request from the kWaitDialog template.
 */
#include "debughost/host/wait_dialog.h"

namespace debughost {

std::string WaitDialogText(int port) {
  std::string text = kWaitDialog.controls[1].text;
  // The cut comes before the replacement, so a long port number can still take the text past 999.
  if (text.size() > 999) text.resize(999);
  std::size_t at = text.find("%d");
  if (at != std::string::npos) text.replace(at, 2, std::to_string(port));
  return text;
}

win::DialogRequest WaitDialogRequest(int port) {
  win::DialogRequest request;
  request.id = kWaitDialog.id;
  request.caption = kWaitDialog.caption;
  request.text = WaitDialogText(port);
  request.buttons = {win::IDCANCEL};
  return request;
}

}  // namespace debughost
