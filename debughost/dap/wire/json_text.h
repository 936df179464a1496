#pragma once
// JSON text written and read without a document: for the large answers (a listing
// of a few hundred values) that would otherwise be built value by value and then
// parsed again by every hop, costing more than their travel.
#include <string>
#include <string_view>
#include <vector>

namespace kx::dap {

// Appends text as a quoted JSON string. Text that is not valid (a lone surrogate,
// bytes that are no UTF-8) becomes U+FFFD, as the code page conversion replaces it.
void AppendJsonString(std::string* out, std::u16string_view text);
void AppendJsonString(std::string* out, std::string_view utf8);

// One member of an object's text: its name as written (no escapes in it) and its
// value's text.
struct JsonMember {
  std::string_view name;
  std::string_view value;
};

// The members of a JSON object's text, at its top level only; nested values are
// walked just far enough to find their end. False when the text is not one object,
// or a member's name holds an escape (the caller then parses it fully).
bool ScanJsonObject(std::string_view text, std::vector<JsonMember>* members);

}  // namespace kx::dap
