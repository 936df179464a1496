/*
 * Writes strings as JSON and splits an object's text into its top-level members without building a
 * document. Writing first checks that the bytes are valid UTF-8, then copies them with escapes;
 * invalid text is repaired by a trip through UTF-16 and written from there. Reading is one forward
 * pass by a Scanner whose results are views into the caller's text, so that text must outlive
 * them.
 */
#include "debughost/dap/wire/json_text.h"

#include <cstdint>

#include "platform/win/codepage.h"

namespace kx::dap {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void AppendEscapedAscii(std::string* out, unsigned char c) {
  switch (c) {
    case '"': *out += "\\\""; return;
    case '\\': *out += "\\\\"; return;
    case '\n': *out += "\\n"; return;
    case '\r': *out += "\\r"; return;
    case '\t': *out += "\\t"; return;
    case '\b': *out += "\\b"; return;
    case '\f': *out += "\\f"; return;
    default:
      if (c < 0x20) {
        *out += "\\u00";
        *out += kHex[c >> 4];
        *out += kHex[c & 15];
      } else {
        *out += static_cast<char>(c);
      }
  }
}

bool NeedsEscape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

// The length of the valid UTF-8 sequence at s[i], or 0.
std::size_t Utf8Length(std::string_view s, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  std::size_t n;
  char32_t min;
  // C0 and C1 could only begin overlong forms, and F5 upwards only values past U+10FFFF, so they
  // start no sequence. The minimum is the smallest value that needs this length.
  if (c >= 0xC2 && c <= 0xDF) n = 2, min = 0x80;
  else if (c >= 0xE0 && c <= 0xEF) n = 3, min = 0x800;
  else if (c >= 0xF0 && c <= 0xF4) n = 4, min = 0x10000;
  else return 0;
  // Comes before the continuation bytes are read, so a sequence cut off by the end of the text is
  // invalid and never read past.
  if (i + n > s.size()) return 0;
  // Keeps the lead byte's payload: for n = 3 the mask is 0x0F, the low four bits of E0 to EF.
  char32_t v = c & (0x7F >> n);
  for (std::size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    v = (v << 6) | (b(i + k) & 0x3F);
  }
  // E0 80 80 decodes to 0, below 0x800, and is refused as overlong; ED A0 80 decodes to 0xD800, a
  // surrogate.
  if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
  return n;
}

}  // namespace

void AppendJsonString(std::string* out, std::u16string_view text) {
  // The conversion puts U+FFFD for a lone surrogate.
  AppendJsonString(out, std::string_view(win::Utf16ToUtf8(text)));
}

void AppendJsonString(std::string* out, std::string_view utf8) {
  // Bad bytes are replaced as the code page conversion replaces them (each maximal
  // bad part by one U+FFFD): such text takes the way through UTF-16.
  for (std::size_t i = 0; i < utf8.size();) {
    if (static_cast<unsigned char>(utf8[i]) < 0x80) {
      ++i;
    } else if (std::size_t n = Utf8Length(utf8, i)) {
      i += n;
    } else {
      // Nothing has been appended yet, so the whole text can start over. The two overloads do not
      // call each other endlessly, because the converted text is valid and passes this check.
      AppendJsonString(out, std::u16string_view(win::Utf8ToUtf16(utf8)));
      return;
    }
  }
  out->reserve(out->size() + utf8.size() + 2);
  *out += '"';
  std::size_t i = 0;
  while (i < utf8.size()) {
    // Runs of plain ASCII go in one append.
    std::size_t end = i;
    while (end < utf8.size() && static_cast<unsigned char>(utf8[end]) < 0x80 &&
           !NeedsEscape(static_cast<unsigned char>(utf8[end])))
      ++end;
    out->append(utf8, i, end - i);
    i = end;
    if (i == utf8.size()) break;
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      AppendEscapedAscii(out, c);
      ++i;
    } else {
      // The first loop proved the text valid, so n is not 0 here; a 0 would keep this loop from
      // ending.
      const std::size_t n = Utf8Length(utf8, i);
      out->append(utf8, i, n);
      i += n;
    }
  }
  *out += '"';
}

namespace {

// Each method moves i_ past what it accepts. A failure does not move it back, since it ends the
// whole scan. Numbers and words are judged by their characters alone, not by their grammar.
class Scanner {
 public:
  explicit Scanner(std::string_view s) : s_(s) {}

  bool Object(std::vector<JsonMember>* members) {
    // Old members are dropped first; after a false return the list may hold those read before the
    // failure.
    members->clear();
    Blanks();
    if (!Take('{')) return false;
    Blanks();
    if (Take('}')) return AtEnd();
    for (;;) {
      Blanks();
      const std::size_t nameStart = i_;
      bool escaped = false;
      // The name is handed out as written, so one with an escape could not be compared with a
      // plain name.
      if (!String(&escaped) || escaped) return false;
      // i_ stands past the closing quote: for "ab" starting at 5 it is 9, so the name is the 2
      // characters from 6.
      const std::string_view name = s_.substr(nameStart + 1, i_ - nameStart - 2);
      Blanks();
      if (!Take(':')) return false;
      Blanks();
      const std::size_t valueStart = i_;
      if (!Value(0)) return false;
      members->push_back({name, s_.substr(valueStart, i_ - valueStart)});
      Blanks();
      if (Take('}')) return AtEnd();
      if (!Take(',')) return false;
    }
  }

 private:
  // Bounds the recursion of Value, so deeply nested text fails instead of using up the stack.
  static constexpr int kMaxDepth = 512;

  bool AtEnd() {
    Blanks();
    return i_ == s_.size();
  }
  void Blanks() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
  }
  bool Take(char c) {
    if (i_ < s_.size() && s_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }
  bool String(bool* escaped) {
    if (!Take('"')) return false;
    // A listing's text is mostly strings: walked by pointer, one test per plain byte.
    const char* p = s_.data() + i_;
    const char* const end = s_.data() + s_.size();
    while (p < end) {
      const unsigned char c = static_cast<unsigned char>(*p++);
      // The first comparison alone passes lower-case letters and all bytes of multi-byte UTF-8.
      if (c > '\\' || (c >= 0x20 && c != '"' && c != '\\')) continue;
      if (c == '"') {
        i_ = static_cast<std::size_t>(p - s_.data());
        return true;
      }
      // JSON allows no raw control character in a string, and a backslash at the very end has
      // nothing to escape.
      if (c < 0x20 || p == end) return false;
      *escaped = true;
      ++p;
    }
    return false;
  }
  bool Value(int depth) {
    if (i_ >= s_.size() || depth > kMaxDepth) return false;
    const char c = s_[i_];
    if (c == '"') {
      bool escaped = false;
      return String(&escaped);
    }
    if (c == '{' || c == '[') {
      const char close = c == '{' ? '}' : ']';
      ++i_;
      Blanks();
      if (Take(close)) return true;
      for (;;) {
        Blanks();
        if (c == '{') {
          bool escaped = false;
          if (!String(&escaped)) return false;
          Blanks();
          if (!Take(':')) return false;
          Blanks();
        }
        if (!Value(depth + 1)) return false;
        Blanks();
        if (Take(close)) return true;
        if (!Take(',')) return false;
      }
    }
    // A number, true, false or null: up to the next delimiter.
    const std::size_t start = i_;
    while (i_ < s_.size()) {
      const char d = s_[i_];
      if (d == ',' || d == '}' || d == ']' || d == ' ' || d == '\t' || d == '\n' || d == '\r') break;
      if (!((d >= '0' && d <= '9') || d == '-' || d == '+' || d == '.' || d == 'e' || d == 'E' ||
            (d >= 'a' && d <= 'z')))
        return false;
      ++i_;
    }
    // Refuses a missing value: in {"a":,} the comma stops the loop at once and i_ has not moved.
    return i_ > start;
  }

  std::string_view s_;
  std::size_t i_ = 0;
};

}  // namespace

bool ScanJsonObject(std::string_view text, std::vector<JsonMember>* members) {
  return Scanner(text).Object(members);
}

}  // namespace kx::dap
