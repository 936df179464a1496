#pragma once
// The Tools/Options page Projects > Kestrix: the interpreter, the module
// search path of the distribution's Python version and the default listener
// port, over the controls of dialog template 10041.
#include <cstdint>

#include "platform/vsip/package.h"

namespace kx::project {

class OptionsPage {
 public:
  static constexpr int kInterpreter = 205;
  static constexpr int kBrowse = 226;
  static constexpr int kModulePath = 225;
  static constexpr int kListenerPort = 227;

  // The page's dialog procedure.
  static std::intptr_t DialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
  // The page's callback (creation and release of the page): nothing to do.
  static UINT Callback(HWND, UINT, VSPROPSHEETPAGE*) { return 1; }

  static void Show(HWND dialog);
  static void Browse(HWND dialog);
  // False when something could not be saved (the user has been told).
  static bool Apply(HWND dialog);
};

}  // namespace kx::project
