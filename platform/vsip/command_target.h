/*
 * Lets a caller ask about several commands of one set through QueryStatus, which answers in each
 * entry's cmdf, and run a single one through Exec.
 */
#pragma once
// IOleCommandTarget: commands by command set (a GUID) and number, as the
// environment routes menu commands and posted commands.
#include "platform/com/unknown.h"
#include "platform/com/variant.h"

// Separate bits that combine in cmdf: supported and enabled together give 0x3.
enum OLECMDF : DWORD {
  OLECMDF_SUPPORTED = 0x1,
  OLECMDF_ENABLED = 0x2,
  OLECMDF_LATCHED = 0x4,
  OLECMDF_NINCHED = 0x8,
  OLECMDF_INVISIBLE = 0x10,
};

struct OLECMD {
  ULONG cmdID;
  DWORD cmdf;
};

struct OLECMDTEXT {
  DWORD cmdtextf;
  ULONG cwActual;
  ULONG cwBuf;
  // Must stay last: the text runs on past the one declared element, into room the caller allocates
  // for cwBuf characters.
  OLECHAR rgwz[1];
};

enum OLECMDEXECOPT : DWORD {
  OLECMDEXECOPT_DODEFAULT = 0,
  OLECMDEXECOPT_PROMPTUSER = 1,
  OLECMDEXECOPT_DONTPROMPTUSER = 2,
  OLECMDEXECOPT_SHOWHELP = 3,
};

struct IOleCommandTarget : IUnknown {
  KX_INTERFACE_ID("B722BCCB-4E68-101B-A2BC-00AA00404770", IUnknown);
  virtual HRESULT QueryStatus(const GUID* pguidCmdGroup, ULONG cCmds, OLECMD prgCmds[], OLECMDTEXT* pCmdText) = 0;
  virtual HRESULT Exec(const GUID* pguidCmdGroup, DWORD nCmdID, DWORD nCmdexecopt, VARIANT* pvaIn,
                       VARIANT* pvaOut) = 0;
};
