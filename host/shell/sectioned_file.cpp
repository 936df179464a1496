/*
 * Converts between a tree of entries and its line-based text form. Writing recurses through nested
 * sections; parsing reads one line at a time and keeps a stack of the sections still open. Both
 * directions share one escape scheme, which frees raw tabs and line feeds to act as separators.
 * Parsing stops at the first malformed line and reports its number.
 */
#include "host/shell/sectioned_file.h"

#include <charconv>

namespace kx::host {

namespace {

constexpr std::string_view kMagic = "KXSECTIONED 1 ";

// Only the backslash and the three control characters change; other bytes, including UTF-8
// sequences, pass through. A name of a, tab, b comes out as the four characters a\tb.
void Escape(std::string_view s, std::string& out) {
  for (char c : s) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
}

// Reverses Escape. A backslash at the end of the input or before an unknown letter fails, and out
// may then hold the part decoded so far.
bool Unescape(std::string_view s, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++i == s.size()) return false;
    switch (s[i]) {
      case '\\': out += '\\'; break;
      case 't': out += '\t'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      default: return false;
    }
  }
  return true;
}

// A section A holding the number n = 5 becomes three lines: "[A", then "#n", a tab and "5", then
// "]".
void Write(const std::vector<SectionEntry>& entries, std::string& out) {
  for (const auto& e : entries) {
    switch (e.kind) {
      case SectionEntry::Section:
        out += '[';
        Escape(e.name, out);
        out += '\n';
        Write(e.entries, out);
        out += "]\n";
        break;
      case SectionEntry::Text:
        out += '=';
        Escape(e.name, out);
        out += '\t';
        Escape(e.text, out);
        out += '\n';
        break;
      case SectionEntry::Number:
        out += '#';
        Escape(e.name, out);
        out += '\t';
        out += std::to_string(e.number);
        out += '\n';
        break;
    }
  }
}

}  // namespace

std::string FormatSectionedFile(const SectionedFile& file) {
  std::string out(kMagic);
  out += std::to_string(file.formatIndex);
  out += '\n';
  Write(file.entries, out);
  return out;
}

std::optional<SectionedFile> ParseSectionedFile(std::string_view bytes, std::string* error) {
  auto fail = [&](std::size_t line, const std::string& why) -> std::optional<SectionedFile> {
    if (error) *error = "line " + std::to_string(line) + ": " + why;
    return std::nullopt;
  };
  // substr clamps to the input's length, so input shorter than the header just compares unequal.
  if (bytes.substr(0, kMagic.size()) != kMagic) return fail(1, "not a sectioned file");
  SectionedFile file;
  // The last pointer is the list that receives new entries; the first is the top level. Only the
  // innermost list grows while it is open, so the vectors holding the outer sections do not
  // reallocate and the pointers stay valid.
  std::vector<std::vector<SectionEntry>*> open{&file.entries};
  std::size_t pos = 0;
  std::size_t line_no = 0;
  while (pos < bytes.size()) {
    std::size_t end = bytes.find('\n', pos);
    // The last line needs its line feed too, so a file cut off inside a line is rejected.
    if (end == std::string_view::npos) return fail(line_no + 1, "line without a line feed");
    std::string_view line = bytes.substr(pos, end - pos);
    pos = end + 1;
    ++line_no;
    if (line_no == 1) {
      std::string_view n = line.substr(kMagic.size());
      auto [p, ec] = std::from_chars(n.data(), n.data() + n.size(), file.formatIndex);
      // from_chars stops at the first character it cannot use, so "12x" parses as 12 with p short
      // of the end; comparing p with the end rejects it.
      if (ec != std::errc() || p != n.data() + n.size() || n.empty()) return fail(1, "bad format index");
      continue;
    }
    if (line.empty()) return fail(line_no, "empty line");
    char tag = line[0];
    std::string_view rest = line.substr(1);
    if (tag == ']') {
      // A stack of size 1 holds just the top level, which no "]" may close.
      if (!rest.empty() || open.size() == 1) return fail(line_no, "unmatched section end");
      open.pop_back();
      continue;
    }
    SectionEntry e;
    if (tag == '[') {
      e.kind = SectionEntry::Section;
      if (!Unescape(rest, e.name)) return fail(line_no, "bad escape");
      open.back()->push_back(std::move(e));
      // The pointer is taken after the push because it must refer to the stored entry, not to the
      // local one that was moved from.
      open.push_back(&open.back()->back().entries);
      continue;
    }
    if (tag != '=' && tag != '#') return fail(line_no, "unknown entry");
    // The first raw tab ends the name, since tabs inside a name are written escaped.
    std::size_t tab = rest.find('\t');
    if (tab == std::string_view::npos) return fail(line_no, "property without a value");
    if (!Unescape(rest.substr(0, tab), e.name)) return fail(line_no, "bad escape");
    std::string_view value = rest.substr(tab + 1);
    if (tag == '=') {
      e.kind = SectionEntry::Text;
      if (!Unescape(value, e.text)) return fail(line_no, "bad escape");
    } else {
      e.kind = SectionEntry::Number;
      auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), e.number);
      // The error code also catches values outside 32 bits, such as 2147483648.
      if (ec != std::errc() || p != value.data() + value.size() || value.empty())
        return fail(line_no, "bad number");
    }
    open.back()->push_back(std::move(e));
  }
  if (line_no == 0) return fail(1, "line without a line feed");
  // Anything above 1 here counts sections whose "]" never came.
  if (open.size() != 1) return fail(line_no, "section not closed");
  return file;
}

}  // namespace kx::host
