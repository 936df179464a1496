#pragma once
// The interactive shell control's contract: a component outside the package,
// created by class and hosted as a tool window's object. The package calls
// SetFont and SetStyleColor; the rest is the control's own.
#include "platform/com/bstr.h"
#include "platform/com/unknown.h"

struct IInteractiveShell : IUnknown {
  KX_INTERFACE_ID("436FD0D5-3A6A-4ADC-9E22-2ECFA3D047E7", IUnknown);
  // The interpreter to run; when never set, the one of the package's settings.
  virtual HRESULT SetInterpreter(BSTR path) = 0;
  virtual HRESULT SetFont(BSTR faceName, SHORT pointSize) = 0;
  virtual HRESULT GetFont(BSTR* faceName, SHORT* pointSize) = 0;
  // E_INVALIDARG for a style that has no colour set.
  virtual HRESULT GetStyleColor(LONG style, LONG* red, LONG* green, LONG* blue) = 0;
  virtual HRESULT SetStyleColor(LONG style, LONG red, LONG green, LONG blue) = 0;
  // Runs the interpreter interactively on these descriptors until it ends;
  // prompts, line editing and history when the input is a terminal.
  virtual HRESULT Interact(LONG inputFd, LONG outputFd, LONG errorFd, LONG* exitCode) = 0;
};

inline constexpr CLSID CLSID_InteractiveShell = ::kx::com::Guid("227DFD10-8F89-49AC-BD71-92E79550E910");
