// The lexer works a line at a time over runs: a class table picks the kind
// of token from its first character and a tight loop finds the token's end,
// so each character costs one table load and the styles go out as memsets.
#include "styleengine/python_lexer.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "python_keywords.inc"

namespace kx::style {
namespace {

// What a token starting with this character can be.
enum CharClass : std::uint8_t {
  cOther,  // backslash, "$", "?", "`", control characters: default style
  cSpace,
  cHash,
  cDigit,
  cDot,
  cOp,
  cQuote,
  cIdent,
};

constexpr std::array<std::uint8_t, 128> kClasses = [] {
  std::array<std::uint8_t, 128> t{};
  for (int c = 0; c < 128; ++c) t[c] = cOther;
  t[' '] = t['\t'] = t['\f'] = t['\v'] = cSpace;
  t['#'] = cHash;
  for (int c = '0'; c <= '9'; ++c) t[c] = cDigit;
  t['.'] = cDot;
  for (char c : std::string_view("%^&*()-+=|{}[]:;<>,/!~@")) t[static_cast<unsigned char>(c)] = cOp;
  t['"'] = t['\''] = cQuote;
  for (int c = 'a'; c <= 'z'; ++c) t[c] = cIdent;
  for (int c = 'A'; c <= 'Z'; ++c) t[c] = cIdent;
  t['_'] = cIdent;
  return t;
}();

// Characters that continue a name or glue onto a number: ASCII letters,
// digits and underscore (every non-ASCII character continues a name too).
constexpr std::array<bool, 128> kWord = [] {
  std::array<bool, 128> t{};
  for (int c = 0; c < 128; ++c)
    t[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  return t;
}();

template <class Char>
inline unsigned Unit(Char c) {
  if constexpr (sizeof(Char) == 1)
    return static_cast<unsigned char>(c);
  else
    return static_cast<unsigned>(c);
}

template <class Char>
inline CharClass ClassOf(Char c) {
  unsigned u = Unit(c);
  return u < 128 ? static_cast<CharClass>(kClasses[u]) : cIdent;
}

template <class Char>
inline bool IsNameChar(Char c) {
  unsigned u = Unit(c);
  return u >= 128 || kWord[u];
}

// ---- keywords: buckets by length and first character ----

constexpr const char* kKeywordList[] = {KX_PYTHON_KEYWORDS};
constexpr int kKeywordCount = sizeof(kKeywordList) / sizeof(kKeywordList[0]);
constexpr int kMaxKeywordLength = 15;

struct KeywordTable {
  struct Entry {
    const char* word;
    std::uint8_t length;
  };
  std::array<Entry, kKeywordCount> entries{};
  // first entry and count of each (length, first character) bucket
  std::uint8_t first[kMaxKeywordLength + 1][128]{};
  std::uint8_t count[kMaxKeywordLength + 1][128]{};
};

constexpr std::size_t ConstLength(const char* s) {
  std::size_t n = 0;
  while (s[n]) ++n;
  return n;
}

constexpr KeywordTable BuildKeywordTable() {
  KeywordTable t;
  int n = 0;
  for (int len = 1; len <= kMaxKeywordLength; ++len) {
    for (int c = 0; c < 128; ++c) {
      t.first[len][c] = static_cast<std::uint8_t>(n);
      for (const char* w : kKeywordList) {
        if (ConstLength(w) == static_cast<std::size_t>(len) && w[0] == c)
          t.entries[n++] = {w, static_cast<std::uint8_t>(len)};
      }
      t.count[len][c] = static_cast<std::uint8_t>(n - t.first[len][c]);
    }
  }
  return t;
}

constexpr KeywordTable kKeywords = BuildKeywordTable();

static_assert([] {
  for (const char* w : kKeywordList)
    if (ConstLength(w) > kMaxKeywordLength) return false;
  return true;
}(), "a keyword is longer than the table allows");

template <class Char>
bool MatchKeyword(const Char* s, std::size_t n) {
  if (n == 0 || n > kMaxKeywordLength) return false;
  unsigned c0 = Unit(s[0]);
  if (c0 >= 128) return false;
  int first = kKeywords.first[n][c0];
  int count = kKeywords.count[n][c0];
  for (int k = first; k < first + count; ++k) {
    const char* w = kKeywords.entries[k].word;
    std::size_t i = 1;
    while (i < n && Unit(s[i]) == static_cast<unsigned char>(w[i])) ++i;
    if (i == n) return true;
  }
  return false;
}

// Word ids for the two keywords whose following name gets its own style.
template <class Char>
inline bool Is(const Char* s, std::size_t n, const char* w) {
  for (std::size_t i = 0; i < n; ++i)
    if (w[i] == 0 || Unit(s[i]) != static_cast<unsigned char>(w[i])) return false;
  return w[n] == 0;
}

// String prefixes of Python 3 (any case): r u b f br rb fr rf.
template <class Char>
bool IsStringPrefix(const Char* s, std::size_t n) {
  auto lower = [](unsigned u) { return u | 0x20u; };
  if (n == 1) {
    unsigned a = lower(Unit(s[0]));
    return a == 'r' || a == 'u' || a == 'b' || a == 'f';
  }
  if (n == 2) {
    unsigned a = lower(Unit(s[0])), b = lower(Unit(s[1]));
    if (Unit(s[0]) >= 128 || Unit(s[1]) >= 128) return false;
    return (a == 'r' && (b == 'b' || b == 'f')) || ((a == 'b' || a == 'f') && b == 'r');
  }
  return false;
}

template <class Char>
std::size_t ScanFieldString(const Char* s, std::size_t i, std::size_t n);

// Skips a replacement field of an f-string whose "{" is at s[i - 1]: the
// expression with its brackets and strings (which, since Python 3.12, may
// reuse the enclosing quote) and a format spec with nested fields. Returns
// the index after its "}", or n when the line ends first.
template <class Char>
std::size_t ScanField(const Char* s, std::size_t i, std::size_t n) {
  int depth = 0;
  while (i < n) {
    unsigned u = Unit(s[i]);
    if (u == '"' || u == '\'') {
      i = ScanFieldString(s, i, n);
      continue;
    }
    if (ClassOf(s[i]) == cIdent) {
      // A string prefix is part of the string that follows it.
      std::size_t j = i + 1;
      while (j < n && IsNameChar(s[j])) ++j;
      i = j;
      continue;
    }
    if (u == '(' || u == '[' || u == '{') {
      ++depth;
    } else if (u == ')' || u == ']') {
      if (depth > 0) --depth;
    } else if (u == '}') {
      if (depth == 0) return i + 1;
      --depth;
    } else if (u == ':' && depth == 0) {
      // The format spec: text with nested fields, up to the field's "}".
      ++i;
      while (i < n) {
        unsigned v = Unit(s[i]);
        if (v == '{') {
          i = ScanField(s, i + 1, n);
        } else if (v == '}') {
          return i + 1;
        } else {
          ++i;
        }
      }
      return n;
    }
    ++i;
  }
  return n;
}

// A string inside a replacement field, from its opening quote; its fields
// are skipped too, since nothing tells an f-string from a plain one here
// once its prefix has been passed over.
template <class Char>
std::size_t ScanFieldString(const Char* s, std::size_t q, std::size_t n) {
  unsigned quote = Unit(s[q]);
  bool formatted = q > 0 && (Unit(s[q - 1]) | 0x20u) == 'f';
  if (q > 1 && !formatted) formatted = (Unit(s[q - 2]) | 0x20u) == 'f' && (Unit(s[q - 1]) | 0x20u) == 'r';
  bool triple = q + 2 < n && Unit(s[q + 1]) == quote && Unit(s[q + 2]) == quote;
  std::size_t i = q + (triple ? 3 : 1);
  while (i < n) {
    unsigned u = Unit(s[i]);
    if (u == '\\') {
      i += 2;
    } else if (formatted && u == '{') {
      if (i + 1 < n && Unit(s[i + 1]) == '{')
        i += 2;
      else
        i = ScanField(s, i + 1, n);
    } else if (u == quote) {
      if (!triple) return i + 1;
      if (i + 2 < n && Unit(s[i + 1]) == quote && Unit(s[i + 2]) == quote) return i + 3;
      ++i;
    } else {
      ++i;
    }
  }
  return n;
}

// Scans the body of a string whose opening quote(s) end before `i`.
// Returns the index after the closing quote(s), or n when the line ends
// first; *continued is set when the line ends in an escaping backslash.
// In an f-string the replacement fields are skipped whole.
template <class Char>
std::size_t ScanSingle(const Char* s, std::size_t i, std::size_t n, unsigned quote, bool* closed,
                       bool* continued, bool formatted = false) {
  *closed = false;
  *continued = false;
  while (i < n) {
    unsigned u = Unit(s[i]);
    if (u == '\\') {
      if (i + 1 == n) {
        *continued = true;
        return n;
      }
      i += 2;
    } else if (u == quote) {
      *closed = true;
      return i + 1;
    } else if (formatted && u == '{') {
      if (i + 1 < n && Unit(s[i + 1]) == '{')
        i += 2;
      else
        i = ScanField(s, i + 1, n);
    } else {
      ++i;
    }
  }
  return n;
}

template <class Char>
std::size_t ScanTriple(const Char* s, std::size_t i, std::size_t n, unsigned quote, bool* closed,
                       bool formatted = false) {
  *closed = false;
  while (i < n) {
    unsigned u = Unit(s[i]);
    if (u == '\\') {
      i += 2;
    } else if (u == quote && i + 2 < n && Unit(s[i + 1]) == quote && Unit(s[i + 2]) == quote) {
      *closed = true;
      return i + 3;
    } else if (formatted && u == '{') {
      if (i + 1 < n && Unit(s[i + 1]) == '{')
        i += 2;
      else
        i = ScanField(s, i + 1, n);
    } else {
      ++i;
    }
  }
  return std::min(i, n);
}

// Styles a string that starts at `start` (its prefix) with the quote at `q`
// and returns the index after it; *state becomes the line state when the
// string runs past the end of the line.
template <class Char>
std::size_t LexString(const Char* s, std::size_t start, std::size_t q, std::size_t n,
                      std::uint8_t* styles, int* state) {
  unsigned quote = Unit(s[q]);
  bool formatted = false;
  for (std::size_t k = start; k < q; ++k) formatted |= (Unit(s[k]) | 0x20u) == 'f';
  bool closed = false, continued = false;
  if (q + 2 < n && Unit(s[q + 1]) == quote && Unit(s[q + 2]) == quote) {
    std::size_t end = ScanTriple(s, q + 3, n, quote, &closed, formatted);
    std::uint8_t style = quote == '"' ? kTripleDouble : kTriple;
    std::memset(styles + start, style, end - start);
    if (!closed) *state = style;
    return end;
  }
  std::size_t end = ScanSingle(s, q + 1, n, quote, &closed, &continued, formatted);
  std::uint8_t style = quote == '"' ? kString : kCharacter;
  if (!closed && !continued) {
    style = kStringEol;
  } else if (continued) {
    *state = style;
  }
  std::memset(styles + start, style, end - start);
  return end;
}

// Decimal, hex, octal and binary literals with underscores between digits,
// fractions, exponents and the imaginary suffix. What follows is not glued
// on: "1if" is 1 then `if`, "1.__class__" is "1." then a name, as Python's
// own tokenizer splits them.
template <class Char>
std::size_t ScanDigits(const Char* s, std::size_t j, std::size_t n, bool (*digit)(unsigned)) {
  while (j < n) {
    unsigned u = Unit(s[j]);
    if (digit(u)) {
      ++j;
    } else if (u == '_' && j + 1 < n && digit(Unit(s[j + 1]))) {
      j += 2;
    } else {
      break;
    }
  }
  return j;
}

inline bool IsDecimal(unsigned u) { return u >= '0' && u <= '9'; }
inline bool IsHex(unsigned u) { return IsDecimal(u) || ((u | 0x20u) >= 'a' && (u | 0x20u) <= 'f'); }

template <class Char>
std::size_t ScanNumber(const Char* s, std::size_t i, std::size_t n) {
  std::size_t j = i;
  unsigned x = j + 1 < n ? (Unit(s[j + 1]) | 0x20u) : 0;
  if (Unit(s[j]) == '0' && (x == 'x' || x == 'o' || x == 'b')) {
    j += 2;
    // "0x_1f": an underscore may follow the base letter.
    if (j + 1 < n && Unit(s[j]) == '_') ++j;
    return ScanDigits(s, j, n, x == 'x' ? &IsHex : &IsDecimal);
  }
  j = ScanDigits(s, j, n, &IsDecimal);
  if (j < n && Unit(s[j]) == '.') j = ScanDigits(s, j + 1, n, &IsDecimal);
  if (j < n && (Unit(s[j]) | 0x20u) == 'e') {
    std::size_t k = j + 1;
    if (k < n && (Unit(s[k]) == '+' || Unit(s[k]) == '-')) ++k;
    if (k < n && IsDecimal(Unit(s[k]))) j = ScanDigits(s, k, n, &IsDecimal);
  }
  if (j < n && (Unit(s[j]) | 0x20u) == 'j') ++j;
  return j;
}

}  // namespace

template <class Char>
int LexLine(const Char* s, std::size_t n, int state, std::uint8_t* styles) {
  if (n == 0) {
    // An empty line ends a one-quote string that a backslash carried here.
    return state == kTriple || state == kTripleDouble ? state : kDefault;
  }
  std::size_t i = 0;
  int endState = kDefault;

  // A line that starts inside a string first finishes that string.
  if (state == kString || state == kCharacter) {
    bool closed, continued;
    unsigned quote = state == kString ? '"' : '\'';
    std::size_t end = ScanSingle(s, 0, n, quote, &closed, &continued);
    std::uint8_t style = static_cast<std::uint8_t>(state);
    if (continued)
      endState = state;
    else if (!closed)
      style = kStringEol;
    std::memset(styles, style, end);
    i = end;
  } else if (state == kTriple || state == kTripleDouble) {
    bool closed;
    std::size_t end = ScanTriple(s, 0, n, state == kTripleDouble ? '"' : '\'', &closed);
    std::memset(styles, state, end);
    if (!closed) endState = state;
    i = end;
  }

  // 0 nothing pending, else the style of the name that may come next
  std::uint8_t nameAfter = 0;
  while (i < n) {
    switch (ClassOf(s[i])) {
      case cSpace: {
        std::size_t j = i + 1;
        while (j < n && ClassOf(s[j]) == cSpace) ++j;
        std::memset(styles + i, kDefault, j - i);
        i = j;
        continue;  // whitespace keeps a pending class or def name
      }
      case cHash: {
        std::uint8_t style = (i + 1 < n && Unit(s[i + 1]) == '#') ? kCommentBlock : kComment;
        std::memset(styles + i, style, n - i);
        i = n;
        break;
      }
      case cDot:
        if (!(i + 1 < n && Unit(s[i + 1]) >= '0' && Unit(s[i + 1]) <= '9')) {
          styles[i++] = kOperator;
          break;
        }
        [[fallthrough]];
      case cDigit: {
        std::size_t j = ScanNumber(s, i, n);
        std::memset(styles + i, kNumber, j - i);
        i = j;
        break;
      }
      case cOp:
        styles[i++] = kOperator;
        break;
      case cQuote:
        i = LexString(s, i, i, n, styles, &endState);
        break;
      case cIdent: {
        std::size_t j = i + 1;
        while (j < n && IsNameChar(s[j])) ++j;
        std::size_t len = j - i;
        if (len <= 2 && j < n && ClassOf(s[j]) == cQuote && IsStringPrefix(s + i, len)) {
          i = LexString(s, i, j, n, styles, &endState);
          break;
        }
        std::uint8_t style = kIdentifier;
        std::uint8_t next = 0;
        if (MatchKeyword(s + i, len)) {
          style = kKeyword;
          if (Is(s + i, len, "class"))
            next = kClassName;
          else if (Is(s + i, len, "def"))
            next = kDefName;
        } else if (nameAfter) {
          style = nameAfter;
        }
        std::memset(styles + i, style, len);
        i = j;
        nameAfter = next;
        continue;
      }
      default:
        styles[i++] = kDefault;
        break;
    }
    nameAfter = 0;
  }
  return endState;
}

template int LexLine<char>(const char*, std::size_t, int, std::uint8_t*);
template int LexLine<char16_t>(const char16_t*, std::size_t, int, std::uint8_t*);

bool IsKeyword(std::string_view word) { return MatchKeyword(word.data(), word.size()); }
bool IsKeyword(std::u16string_view word) { return MatchKeyword(word.data(), word.size()); }

const char* KeywordSourceVersion() { return KX_PYTHON_KEYWORDS_VERSION; }

}  // namespace kx::style
