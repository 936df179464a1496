/*
 * Moves the Options page's values between the registry and the dialog's controls. DialogProc
 * routes the messages: WM_INITDIALOG fills the controls through Show, a click on the browse button
 * runs Browse, and PSN_APPLY saves through Apply. Nothing is kept between messages: the controls
 * themselves hold the pending values, so a file chosen in Browse is stored only once Apply runs.
 */
#include "project/package/options_page.h"

#include <filesystem>

#include "platform/vsip/package.h"
#include "platform/win/codepage.h"
#include "platform/win/registry.h"
#include "platform/win/ui.h"
#include "project/package/interpreter_settings.h"

namespace kx::project {
namespace {

// For version 2.2 the key is SOFTWARE\Python\PythonCore\2.2\PythonPath; Show and Apply share it,
// so what one writes the other reads back.
std::string PythonPathKey(const std::u16string& version) {
  return std::string(kPythonCoreKey) + "\\" + win::Utf16ToUtf8(version) + "\\PythonPath";
}

// What fits in a field of `buffer` characters with its terminating zero.
std::u16string Field(HWND dialog, int id, std::size_t buffer) {
  std::u16string text = win::GetDlgItemText(dialog, id);
  // With a buffer of 256, a text of 300 characters is cut to 255, which ReadSetting can still read
  // with the same buffer. The buffer must be at least 1, since 0 would make buffer - 1 wrap.
  if (text.size() >= buffer) text.resize(buffer - 1);
  return text;
}

}  // namespace

std::intptr_t OptionsPage::DialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case win::WM_INITDIALOG:
      Show(dialog);
      return 1;
    case win::WM_COMMAND:
      if ((wparam & 0xFFFF) == kBrowse && ((wparam >> 16) & 0xFFFF) == win::BN_CLICKED) {
        Browse(dialog);
        return 1;
      }
      return 0;
    case win::WM_NOTIFY: {
      auto* header = reinterpret_cast<const NMHDR*>(lparam);
      if (header && header->code == PSN_APPLY) {
        Apply(dialog);
        return PSNRET_NOERROR;
      }
      return 0;
    }
    default:
      return 0;
  }
}

void OptionsPage::Show(HWND dialog) {
  std::u16string version = GetDistributionVersion();
  if (!version.empty()) {
    if (auto path = ReadSetting(PythonPathKey(version), "", 256))
      win::SetDlgItemText(dialog, kModulePath, win::Utf8ToUtf16(*path));
  }
  win::SetDlgItemText(dialog, kInterpreter, GetInterpreterLocation());
  std::u16string port = GetRemoteWatcherPort();
  // The 9000 is only displayed here, but Apply saves whatever the field holds, so applying an
  // untouched page can store it.
  win::SetDlgItemText(dialog, kListenerPort, port.empty() ? u"9000" : port);
}

void OptionsPage::Browse(HWND dialog) {
  win::FileDialogRequest request;
  request.title = "Select file";
  request.filters = {{"Python Interpreter (*.exe)", "*.exe"}, {"All Files (*.*)", "*.*"}};
  request.buffer = 1040;
  request.path_must_exist = true;
  std::string current = win::Utf16ToUtf8(win::GetDlgItemText(dialog, kInterpreter));
  std::error_code ec;
  request.initial_folder =
      current.empty() ? std::filesystem::current_path(ec).string() : std::filesystem::path(current).parent_path().string();
  if (auto chosen = win::GetOpenFileName(request)) win::SetDlgItemText(dialog, kInterpreter, win::Utf8ToUtf16(*chosen));
}

bool OptionsPage::Apply(HWND dialog) {
  bool path_written = true;
  std::u16string version = GetDistributionVersion();
  if (!version.empty()) {
    // A failed write throws; catching it here lets the port and the interpreter still be saved
    // before the one message at the end.
    try {
      win::registry::SetValue(win::Hive::LocalMachine, PythonPathKey(version), "",
                              win::Utf16ToUtf8(Field(dialog, kModulePath, 256)));
    } catch (const std::exception&) {
      path_written = false;
    }
    SetRemoteWatcherPort(Field(dialog, kListenerPort, 256));
  }
  bool interpreter_written = SetInterpreterLocation(Field(dialog, kInterpreter, 260));
  if (!interpreter_written || !path_written) {
    win::MessageBox("Failed to Write Registry", "An unknown error occurred saving the Python properties.");
    return false;
  }
  return true;
}

}  // namespace kx::project
