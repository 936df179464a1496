/*
 * Turns the compact rows text into property records in one forward pass, without building a JSON
 * tree. DecodePropertyRows puts a reader over the caller's text; Rows walks the outer array, Row
 * takes the six fields of an entry in order, and the string and number readers below them advance
 * one shared cursor. The first failure stops the pass, and the cursor's position then becomes part
 * of the message. The caller's vector is replaced only after the whole text has been accepted.
 */
#include "requester/property_rows.h"

#include <cstdint>
#include <limits>

namespace kx::requester {
namespace {

constexpr char16_t kReplacement = 0xFFFD;

// Good for one Rows call, since the cursor and the error are not reset. The text is viewed, not
// copied, so it must outlive the reader.
class RowReader {
 public:
  explicit RowReader(std::string_view text) : s_(text) {}

  bool Rows(std::vector<PropertyRecord>* out) {
    std::vector<PropertyRecord> rows;
    // A row takes 20 bytes at the least, most some 30: one allocation for a listing.
    rows.reserve(s_.size() / 24 + 1);
    if (!Expect('[')) return false;
    if (Peek() == ']') {
      ++i_;
    } else {
      // A row must follow each comma, so a trailing comma as in [row,] fails in Row, which expects
      // '['.
      for (;;) {
        PropertyRecord r;
        if (!Row(&r)) return false;
        rows.push_back(std::move(r));
        const char c = Next();
        if (c == ']') break;
        if (c != ',') return Fail("',' or ']' expected after a row");
      }
    }
    SkipBlanks();
    if (i_ != s_.size()) return Fail("text after the rows");
    *out = std::move(rows);
    return true;
  }

  std::string error() const { return error_ + " (at byte " + std::to_string(i_) + ")"; }

 private:
  // For ["n",null,"5","int",0,-1] the full name becomes n, hasChildren is false and the child
  // count stays -1.
  bool Row(PropertyRecord* r) {
    std::int64_t flags = 0, count = 0;
    bool fullIsName = false;
    if (!Expect('[') || !String(&r->name) || !Expect(',')) return false;
    SkipBlanks();
    if (s_.substr(i_, 4) == "null") {
      i_ += 4;
      fullIsName = true;
    } else if (!String(&r->fullName)) {
      return false;
    }
    if (!Expect(',') || !String(&r->value) || !Expect(',') || !String(&r->type) ||
        !Expect(',') || !Integer(&flags) || !Expect(',') || !Integer(&count) || !Expect(']'))
      return false;
    // Only bits 1 and 2 are known; a value such as 4 is refused rather than having its extra bit
    // ignored.
    if (flags < 0 || flags > 3) return Fail("unknown flags");
    if (count < -1 || count > std::numeric_limits<std::int32_t>::max())
      return Fail("child count out of range");
    if (fullIsName) r->fullName = r->name;
    r->hasChildren = (flags & 1) != 0;
    r->childCount = static_cast<std::int32_t>(count);
    // Flags 3 with count 5 give an indexed container; with count -1 the indexed bit is dropped,
    // since there is no known number of children to index.
    r->indexed = count >= 0 && (flags & 2) != 0;
    return true;
  }

  bool String(std::u16string* out) {
    if (!Expect('"')) return false;
    out->clear();
    while (i_ < s_.size()) {
      const unsigned char c = static_cast<unsigned char>(s_[i_]);
      if (c == '"') {
        ++i_;
        return true;
      }
      if (c == '\\') {
        if (!Escape(out)) return false;
      } else if (c < 0x20) {
        return Fail("control character in a string");
      } else if (c < 0x80) {
        // Runs of plain characters, the common case, go in one append.
        std::size_t end = i_ + 1;
        while (end < s_.size()) {
          const unsigned char d = static_cast<unsigned char>(s_[end]);
          if (d == '"' || d == '\\' || d < 0x20 || d >= 0x80) break;
          ++end;
        }
        // These bytes are all below 0x80, so widening char to char16_t cannot extend a sign.
        out->append(s_.begin() + static_cast<std::ptrdiff_t>(i_),
                    s_.begin() + static_cast<std::ptrdiff_t>(end));
        i_ = end;
      } else {
        Utf8(out);
      }
    }
    return Fail("unterminated string");
  }

  bool Escape(std::u16string* out) {
    if (i_ + 1 >= s_.size()) return Fail("unterminated escape");
    const char e = s_[i_ + 1];
    i_ += 2;
    switch (e) {
      case '"': out->push_back(u'"'); return true;
      case '\\': out->push_back(u'\\'); return true;
      case '/': out->push_back(u'/'); return true;
      case 'b': out->push_back(u'\b'); return true;
      case 'f': out->push_back(u'\f'); return true;
      case 'n': out->push_back(u'\n'); return true;
      case 'r': out->push_back(u'\r'); return true;
      case 't': out->push_back(u'\t'); return true;
      case 'u': break;
      default: return Fail("unknown escape");
    }
    char16_t unit = 0;
    if (!Hex4(&unit)) return false;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      // A pair of escapes is one character; half a pair is no text.
      char16_t low = 0;
      const std::size_t keep = i_;
      if (s_.substr(i_, 2) == "\\u") {
        i_ += 2;
        if (!Hex4(&low)) return false;
        if (low >= 0xDC00 && low <= 0xDFFF) {
          out->push_back(unit);
          out->push_back(low);
          return true;
        }
        i_ = keep;
      }
      out->push_back(kReplacement);
      return true;
    }
    out->push_back(unit >= 0xDC00 && unit <= 0xDFFF ? kReplacement : unit);
    return true;
  }

  bool Hex4(char16_t* unit) {
    if (i_ + 4 > s_.size()) return Fail("short \\u escape");
    unsigned v = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = s_[i_ + static_cast<std::size_t>(k)];
      v <<= 4;
      if (c >= '0' && c <= '9') v |= static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f') v |= static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') v |= static_cast<unsigned>(c - 'A' + 10);
      else return Fail("bad \\u escape");
    }
    i_ += 4;
    *unit = static_cast<char16_t>(v);
    return true;
  }

  // One UTF-8 sequence starting at a byte >= 0x80; what is malformed becomes U+FFFD.
  void Utf8(std::u16string* out) {
    const unsigned char c = static_cast<unsigned char>(s_[i_]);
    int extra = 0;
    char32_t cp = 0, min = 0;
    // min is the smallest code point that needs this many bytes; a lower result is an overlong
    // form and is refused below. C0, C1, F5 and up, and stray continuation bytes start no sequence
    // and cost one U+FFFD each.
    if (c >= 0xC2 && c <= 0xDF) extra = 1, cp = c & 0x1F, min = 0x80;
    else if (c >= 0xE0 && c <= 0xEF) extra = 2, cp = c & 0x0F, min = 0x800;
    else if (c >= 0xF0 && c <= 0xF4) extra = 3, cp = c & 0x07, min = 0x10000;
    else {
      ++i_;
      out->push_back(kReplacement);
      return;
    }
    std::size_t j = i_ + 1;
    for (int k = 0; k < extra; ++k, ++j) {
      if (j >= s_.size() || (static_cast<unsigned char>(s_[j]) & 0xC0) != 0x80) {
        // The byte that broke the sequence is left unread, so E2 82 followed by a quote gives one
        // U+FFFD and the quote still ends the string.
        i_ = j;
        out->push_back(kReplacement);
        return;
      }
      cp = (cp << 6) | (static_cast<unsigned char>(s_[j]) & 0x3F);
    }
    i_ = j;
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out->push_back(kReplacement);
    } else if (cp >= 0x10000) {
      // F0 9F 98 80 is U+1F600: less 0x10000 it is 0xF600, whose upper ten bits give D83D and
      // whose lower ten give DE00.
      cp -= 0x10000;
      out->push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out->push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out->push_back(static_cast<char16_t>(cp));
    }
  }

  bool Integer(std::int64_t* out) {
    SkipBlanks();
    bool negative = false;
    if (i_ < s_.size() && s_[i_] == '-') {
      negative = true;
      ++i_;
    }
    std::int64_t v = 0;
    std::size_t digits = 0;
    while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') {
      // Twelve digits fit an int64 with room to spare, so the sum cannot overflow; Row applies the
      // narrower ranges.
      if (++digits > 12) return Fail("number out of range");
      v = v * 10 + (s_[i_] - '0');
      ++i_;
    }
    if (!digits) return Fail("number expected");
    *out = negative ? -v : v;
    return true;
  }

  void SkipBlanks() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r'))
      ++i_;
  }
  char Peek() {
    SkipBlanks();
    return i_ < s_.size() ? s_[i_] : '\0';
  }
  char Next() {
    const char c = Peek();
    if (i_ < s_.size()) ++i_;
    return c;
  }
  bool Expect(char c) {
    if (Peek() != c || i_ >= s_.size()) return Fail(std::string("'") + c + "' expected");
    ++i_;
    return true;
  }
  // Returns false so that a caller can fail in one statement; the first reason given is the one
  // that stays.
  bool Fail(std::string why) {
    if (error_.empty()) error_ = std::move(why);
    return false;
  }

  std::string_view s_;
  std::size_t i_ = 0;
  std::string error_;
};

}  // namespace

bool DecodePropertyRows(std::string_view text, std::vector<PropertyRecord>* out,
                        std::string* error) {
  RowReader reader(text);
  if (reader.Rows(out)) return true;
  // error may be null, and it is left alone on success.
  if (error) *error = reader.error();
  return false;
}

}  // namespace kx::requester
