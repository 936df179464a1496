/*
 * Checks and converts the JSON of requests into positions, ranges and strings, and builds the JSON
 * of results. The readers are layered: ParseRange uses ParsePosition, which uses Coordinate, and
 * each ends in Member, so a missing or mistyped part at any depth throws the same kind of
 * RpcError, with the name of the part in its text.
 */
#include "host/lsp/protocol.h"

#include <cctype>
#include <limits>

#include "platform/win/codepage.h"

namespace kx::lsp {
namespace {

[[noreturn]] void Invalid(const std::string& what) { throw RpcError(kInvalidParams, what); }

// A uinteger of the protocol; values past what a buffer can address are
// clamped, as they mean "past the end" all the same.
LONG Coordinate(const Json& object, const char* name) {
  const Json& v = Member(object, name);
  // The JSON library counts an unsigned number as an integer too, so this narrower test has to
  // come first.
  if (v.is_number_unsigned()) {
    auto n = v.get<std::uint64_t>();
    return n > static_cast<std::uint64_t>(std::numeric_limits<LONG>::max())
               ? std::numeric_limits<LONG>::max()
               : static_cast<LONG>(n);
  }
  // A value made in process rather than parsed is a signed integer even when
  // it is not negative.
  if (v.is_number_integer()) {
    auto n = v.get<std::int64_t>();
    if (n < 0) Invalid(std::string("negative ") + name);
    return n > std::numeric_limits<LONG>::max() ? std::numeric_limits<LONG>::max() : static_cast<LONG>(n);
  }
  Invalid(std::string(name) + " is not an integer");
}

}  // namespace

// The result refers into object and is valid only as long as that lives.
const Json& Member(const Json& object, const char* name) {
  if (!object.is_object()) Invalid(std::string("expected an object holding ") + name);
  auto it = object.find(name);
  if (it == object.end()) Invalid(std::string("missing ") + name);
  return *it;
}

std::string StringMember(const Json& object, const char* name) {
  const Json& v = Member(object, name);
  if (!v.is_string()) Invalid(std::string(name) + " is not a string");
  return v.get<std::string>();
}

// Only a value that is present, not null and not an integer throws. No range is applied, so a
// caller that needs one clamps the result, as OnTypeFormatting does.
long IntegerMember(const Json& object, const char* name, long fallback) {
  if (!object.is_object()) return fallback;
  auto it = object.find(name);
  if (it == object.end() || it->is_null()) return fallback;
  if (!it->is_number_integer()) Invalid(std::string(name) + " is not an integer");
  return static_cast<long>(it->get<std::int64_t>());
}

Position ParsePosition(const Json& position) {
  return {Coordinate(position, "line"), Coordinate(position, "character")};
}

Range ParseRange(const Json& range) {
  return {ParsePosition(Member(range, "start")), ParsePosition(Member(range, "end"))};
}

std::string DocumentUri(const Json& params) { return StringMember(Member(params, "textDocument"), "uri"); }

Json ToJson(Position p) { return {{"line", p.line}, {"character", p.character}}; }
Json ToJson(Range r) { return {{"start", ToJson(r.start)}, {"end", ToJson(r.end)}}; }
Json ToJson(const TextSpan& s) {
  return ToJson(Range{{s.iStartLine, s.iStartIndex}, {s.iEndLine, s.iEndIndex}});
}

std::u16string ToUtf16(std::string_view utf8) { return win::Utf8ToUtf16(utf8); }
std::string ToUtf8(std::u16string_view utf16) { return win::Utf16ToUtf8(utf16); }

}  // namespace kx::lsp

namespace kx::lsp {

std::string ToFileUri(std::u16string_view path) {
  static const char* hex = "0123456789ABCDEF";
  std::string out = "file://";
  if (path.empty() || path[0] != u'/') out += '/';
  for (unsigned char c : ToUtf8(path)) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

}  // namespace kx::lsp
