/*
 * Holds an edit window's text, selection and single undo step in a heap object attached to the
 * window from WM_CREATE to WM_NCDESTROY. Messages that alter the text all end in Replace, which
 * records the undo step, changes the text, moves the caret, informs the listener and finally trims
 * old scrollback. The functions for outside callers run their work on the window's thread through
 * OnEditThread, which is why the state has no lock.
 */
#include "platform/win/edit_control.h"

#include <algorithm>
#include <mutex>

#include "platform/win/clipboard.h"
#include "platform/win/codepage.h"

namespace win {
namespace {

constexpr std::size_t kDefaultScrollback = std::size_t(1) << 20;

struct EditState {
  std::u16string text;
  // Kept as sel_start <= sel_end <= text.size(), which Selected relies on for its length.
  std::size_t sel_start = 0, sel_end = 0;
  EditListener listener;
  std::size_t scrollback = kDefaultScrollback;
  std::u16string face;
  bool bold = false;
  // Undoing puts `removed` back in place of the `inserted` characters at `start`; the offsets hold
  // only while `valid` is true.
  struct Undo {
    std::size_t start = 0, inserted = 0;
    std::u16string removed;
    bool valid = false;
  } undo;
};

EditState* StateOf(HWND hwnd) { return static_cast<EditState*>(GetWindowData(hwnd)); }

std::size_t Clamp(const EditState& s, std::int64_t pos) {
  // A negative position means the end of the text; one past the end is capped to it.
  if (pos < 0) return s.text.size();
  return std::min<std::size_t>(static_cast<std::size_t>(pos), s.text.size());
}

// Drops the oldest whole lines once the text is past the limit, down to half
// of it, so that each character appended is moved about once.
void Trim(EditState& s) {
  if (!s.scrollback || s.text.size() <= s.scrollback) return;
  // With a limit of 100 and 120 characters, the cut starts at 70. A newline at 80 is within 25 of
  // it, so the cut moves to 81 and 39 characters stay; were the newline further off, the line
  // would be split at 70 rather than lose much more.
  std::size_t cut = s.text.size() - s.scrollback / 2;
  std::size_t nl = s.text.find(u'\n', cut);
  if (nl != std::u16string::npos && nl - cut < s.scrollback / 4) cut = nl + 1;
  s.text.erase(0, cut);
  // Positions inside the dropped part move to the new beginning.
  s.sel_start = s.sel_start > cut ? s.sel_start - cut : 0;
  s.sel_end = s.sel_end > cut ? s.sel_end - cut : 0;
  // The saved offsets refer to the text before the cut.
  s.undo.valid = false;
}

// `text` must not point into s.text: the listener reads it after s.text has been changed.
void Replace(HWND hwnd, EditState& s, std::size_t start, std::size_t end, std::u16string_view text, bool can_undo) {
  start = std::min(start, s.text.size());
  end = std::clamp(end, start, s.text.size());
  // Both this and the change record read the old text, so they must come before the replacement.
  if (can_undo) s.undo = {start, text.size(), s.text.substr(start, end - start), true};
  EditChange change{start, end - start, text, end == s.text.size()};
  s.text.replace(start, end - start, text);
  s.sel_start = s.sel_end = start + text.size();
  // Runs before Trim so that the offsets in `change` still fit the text. A replacement of nothing
  // by nothing is not reported.
  if (s.listener && (change.removed || !change.inserted.empty())) s.listener(hwnd, change);
  Trim(s);
}

void ReplaceSelection(HWND hwnd, EditState& s, std::u16string_view text, bool can_undo) {
  Replace(hwnd, s, s.sel_start, s.sel_end, text, can_undo);
}

std::u16string Selected(const EditState& s) { return s.text.substr(s.sel_start, s.sel_end - s.sel_start); }

void CopySelection(const EditState& s) {
  std::u16string sel = Selected(s);
  // An empty selection leaves the clipboard as it was.
  if (sel.empty()) return;
  clipboard::SetData(CF_UNICODETEXT, std::string(reinterpret_cast<const char*>(sel.data()), sel.size() * 2));
  clipboard::AddData(CF_TEXT, Utf16ToUtf8(sel));
}

// In a text of ten characters, 7 and -1 select 7 to 10, and the reversed pair 5 and 2 selects 2 to
// 5.
void SetSelection(EditState& s, std::int64_t start, std::int64_t end) {
  if (start < 0) {  // no selection: the caret stays at the selection's end
    s.sel_start = s.sel_end;
    return;
  }
  std::size_t a = Clamp(s, start), b = Clamp(s, end);
  s.sel_start = std::min(a, b);
  s.sel_end = std::max(a, b);
}

LRESULT EditProc(HWND hwnd, std::uint32_t message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_CREATE) {
    SetWindowData(hwnd, new EditState);
    return 0;
  }
  EditState* s = StateOf(hwnd);
  if (!s) return DefWindowProc(hwnd, message, wparam, lparam);
  switch (message) {
    case WM_NCDESTROY:
      // Detached before the delete, so that any later message finds no state and goes to
      // DefWindowProc.
      SetWindowData(hwnd, nullptr);
      delete s;
      return 0;
    case WM_SETTEXT: {
      std::u16string_view text = lparam ? std::u16string_view(reinterpret_cast<const char16_t*>(lparam)) : u"";
      Replace(hwnd, *s, 0, s->text.size(), text, false);
      // Replace leaves the caret after the new text; setting the whole text puts it at the
      // beginning.
      s->sel_start = s->sel_end = 0;
      return 1;
    }
    case WM_GETTEXT:
      if (lparam) *reinterpret_cast<std::u16string*>(lparam) = s->text;
      return static_cast<LRESULT>(s->text.size());
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(s->text.size());
    case EM_GETSEL:
      if (wparam) *reinterpret_cast<std::uint32_t*>(wparam) = static_cast<std::uint32_t>(s->sel_start);
      if (lparam) *reinterpret_cast<std::uint32_t*>(lparam) = static_cast<std::uint32_t>(s->sel_end);
      // The packed result carries just the low 16 bits of each position; the pointers receive 32
      // bits.
      return static_cast<LRESULT>((s->sel_start & 0xFFFF) | ((s->sel_end & 0xFFFF) << 16));
    case EM_SETSEL:
      // The narrowing to a signed 32-bit value lets 0xFFFFFFFF arrive as -1.
      SetSelection(*s, static_cast<std::int32_t>(wparam), static_cast<std::int32_t>(lparam));
      return 0;
    case EM_EXGETSEL:
      if (lparam) {
        auto* r = reinterpret_cast<CHARRANGE*>(lparam);
        r->cpMin = static_cast<std::int32_t>(s->sel_start);
        r->cpMax = static_cast<std::int32_t>(s->sel_end);
      }
      return 0;
    case EM_EXSETSEL:
      if (lparam) {
        auto* r = reinterpret_cast<const CHARRANGE*>(lparam);
        SetSelection(*s, r->cpMin, r->cpMax);
      }
      return static_cast<LRESULT>(s->sel_end);
    case EM_GETSELTEXT:
      if (lparam) *reinterpret_cast<std::u16string*>(lparam) = Selected(*s);
      return static_cast<LRESULT>(s->sel_end - s->sel_start);
    case EM_REPLACESEL:
      ReplaceSelection(hwnd, *s, lparam ? std::u16string_view(reinterpret_cast<const char16_t*>(lparam)) : u"",
                       wparam != 0);
      return 0;
    case EM_SETCHARFORMAT:
      if (lparam) {
        auto* f = reinterpret_cast<const CHARFORMAT2W*>(lparam);
        // The length is found by scanning, so the face name must end in a null.
        if (f->dwMask & CFM_FACE) s->face = std::u16string(f->szFaceName, std::char_traits<char16_t>::length(f->szFaceName));
        if (f->dwMask & CFM_BOLD) s->bold = (f->dwEffects & CFE_BOLD) != 0;
      }
      return 1;
    case EM_UNDO:
      if (!s->undo.valid) return 0;
      {
        auto u = s->undo;
        Replace(hwnd, *s, u.start, u.start + u.inserted, u.removed, false);
        // There is one step and no redo: a second undo returns 0.
        s->undo.valid = false;
      }
      return 1;
    case WM_CHAR: {
      char16_t c = static_cast<char16_t>(wparam);
      if (c == 8) {
        // Backspace without a selection first selects the character before the caret; at the
        // beginning nothing is selected and nothing is removed.
        if (s->sel_start == s->sel_end && s->sel_start > 0) --s->sel_start;
        ReplaceSelection(hwnd, *s, u"", true);
      } else if (c == 13) {
        ReplaceSelection(hwnd, *s, u"\n", true);
      } else if (c == 9 || c >= 32) {
        ReplaceSelection(hwnd, *s, std::u16string_view(&c, 1), true);
      }
      return 0;
    }
    case WM_COPY:
      CopySelection(*s);
      return 0;
    case WM_CUT:
      CopySelection(*s);
      ReplaceSelection(hwnd, *s, u"", true);
      return 0;
    case WM_CLEAR:
      ReplaceSelection(hwnd, *s, u"", true);
      return 0;
    case WM_PASTE:
      if (auto data = clipboard::GetData(CF_UNICODETEXT)) {
        // The bytes are copied into a string of char16_t rather than viewed in place, which gives
        // them proper alignment; an odd last byte is dropped.
        std::u16string text(data->size() / 2, u'\0');
        std::copy_n(data->data(), text.size() * 2, reinterpret_cast<char*>(text.data()));
        ReplaceSelection(hwnd, *s, text, true);
      } else if (auto bytes = clipboard::GetData(CF_TEXT)) {
        ReplaceSelection(hwnd, *s, Utf8ToUtf16(*bytes), true);
      }
      return 0;
    default:
      return DefWindowProc(hwnd, message, wparam, lparam);
  }
}

// The edit window's own state is touched on its thread only: these run there.
template <class F>
void OnEditThread(HWND edit, F&& f) {
  ThreadId owner = GetWindowThread(edit);
  if (!owner) return;
  try {
    // The lambda holds references to the caller's variables, so this relies on SendCall not
    // returning before it has run. The state is looked up on the window's thread, where it cannot
    // be deleted meanwhile.
    SendCall(owner, [&] {
      if (EditState* s = StateOf(edit)) f(*s);
    });
  } catch (const MessageQueueError&) {
  }
}

}  // namespace

bool LoadRichEditLibrary() {
  // Registration is tried once, and its result, even a failure, is returned from then on.
  static const bool loaded = RegisterWindowClass(kRichEditClass, &EditProc);
  return loaded;
}

void SetEditListener(HWND edit, EditListener listener) {
  OnEditThread(edit, [&](EditState& s) { s.listener = std::move(listener); });
}

void SetEditScrollback(HWND edit, std::size_t max_chars) {
  OnEditThread(edit, [&](EditState& s) {
    s.scrollback = max_chars;
    // Applies a lower limit at once instead of at the next edit.
    Trim(s);
  });
}

// Stays empty when the window has no thread or state, or when the call to its thread fails with a
// queue error.
std::u16string EditDefaultFace(HWND edit) {
  std::u16string face;
  OnEditThread(edit, [&](EditState& s) { face = s.face; });
  return face;
}

bool EditDefaultBold(HWND edit) {
  bool bold = false;
  OnEditThread(edit, [&](EditState& s) { bold = s.bold; });
  return bold;
}

}  // namespace win
