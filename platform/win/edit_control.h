#pragma once
// The rich edit control stand-in (class "RichEdit20W"): UTF-16 text with a
// selection, edited by the usual messages on the window's own thread. It keeps a
// bounded scrollback, as a terminal does: past the limit the oldest lines go, so
// memory stays flat however much is appended. A listener (the front end) is told
// of every change to show it.
#include <cstddef>
#include <functional>
#include <string>

#include "platform/win/window.h"

namespace win {

inline constexpr const char* kRichEditClass = "RichEdit20W";

// What loading the rich edit library does: registers the class. True when it is there.
bool LoadRichEditLibrary();

inline constexpr std::uint32_t EM_GETSEL = 0x00B0;      // wparam, lparam: DWORD* start, end
inline constexpr std::uint32_t EM_SETSEL = 0x00B1;      // start, end; end -1: the text's end; start -1: no selection
inline constexpr std::uint32_t EM_REPLACESEL = 0x00C2;  // wparam: can undo; lparam: const char16_t*
inline constexpr std::uint32_t EM_EXGETSEL = WM_USER + 52;  // lparam: CHARRANGE*
inline constexpr std::uint32_t EM_EXSETSEL = WM_USER + 55;  // lparam: const CHARRANGE*
inline constexpr std::uint32_t EM_GETSELTEXT = WM_USER + 62;  // lparam: std::u16string*
inline constexpr std::uint32_t EM_SETCHARFORMAT = WM_USER + 68;  // lparam: const CHARFORMAT2W*
inline constexpr std::uint32_t EM_UNDO = 0x00C7;

inline constexpr std::uint32_t ES_MULTILINE = 0x0004;
inline constexpr std::uint32_t ES_AUTOVSCROLL = 0x0040;
inline constexpr std::uint32_t ES_WANTRETURN = 0x1000;

struct CHARRANGE {
  std::int32_t cpMin;
  std::int32_t cpMax;
};

inline constexpr std::uint32_t CFM_BOLD = 0x00000001;
inline constexpr std::uint32_t CFM_FACE = 0x20000000;
inline constexpr std::uint32_t CFE_BOLD = 0x0001;
inline constexpr std::uint32_t SCF_DEFAULT = 0x0000;
inline constexpr std::uint32_t SCF_SELECTION = 0x0001;

struct CHARFORMAT2W {
  std::uint32_t cbSize;
  std::uint32_t dwMask;
  std::uint32_t dwEffects;
  std::int32_t yHeight;
  char16_t szFaceName[32];
};

// One change: `removed` characters at `start` gave way to `inserted` (valid
// during the listener's call).
struct EditChange {
  std::size_t start = 0;
  std::size_t removed = 0;
  std::u16string_view inserted;
  bool at_end = false;  // the changed stretch reached the end of the text
};
using EditListener = std::function<void(HWND, const EditChange&)>;

// Called on the window's thread after each change. Dropping old scrollback is
// not a change the listener hears of.
void SetEditListener(HWND edit, EditListener listener);
// The most characters kept (1 MiB of characters unless set); 0 means no limit.
void SetEditScrollback(HWND edit, std::size_t max_chars);
// The face set as the default character format.
std::u16string EditDefaultFace(HWND edit);
bool EditDefaultBold(HWND edit);

}  // namespace win
