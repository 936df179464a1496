#pragma once
// The project package's Run window as a service: what a front end that shows the
// window in its own way (a terminal, an editor's console) needs of it.
#include "platform/com/unknown.h"
#include "platform/win/window.h"

struct IKxRunWindow : IUnknown {
  KX_INTERFACE_ID("A36BCA69-A98B-46ED-A947-1E88BFC7FCC0", IUnknown);
  // The pane's edit window, which shows the text and takes typed characters (WM_CHAR).
  // S_FALSE with null while the window does not exist.
  virtual HRESULT GetEditWindow(HWND* phwnd) = 0;
  // The program of the last captured run: its process id (0 when none has run),
  // whether it still runs, and its exit code once it has ended.
  virtual HRESULT GetProgram(DWORD* pdwProcessId, BOOL* pfRunning, DWORD* pdwExitCode) = 0;
  // Waits until the ended program's last output is in the window.
  virtual HRESULT WaitForOutput() = 0;
  // Ends the program of the last captured run if it still runs.
  virtual HRESULT EndProgram() = 0;
  // Passes text to the running program's input as if typed into the window, for a
  // front end that has shown it itself (the window does not insert it again); with
  // fEnd the program's input is closed after it. S_FALSE when no input is open.
  virtual HRESULT SendInput(LPCOLESTR pszText, BOOL fEnd) = 0;
};

// Posted to the edit window: the user's input has ended; the program's input is
// closed so that it reads end-of-file.
inline constexpr UINT KX_WM_RUN_END_OF_INPUT = win::WM_APP + 0x101;

inline constexpr GUID SID_SKxRunWindow = ::kx::com::Guid("F55224DE-EFA7-48A7-A64F-4C65EA25950F");
