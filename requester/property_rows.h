#pragma once
// The rows text the Requester service answers in place of the property structs when
// "Requester.getContext" or "Requester.getChildrenInfos" asks with `rows` (see
// docs/debugger-extensions.md): a JSON array of rows
//   [name, fullName or null (the same as name), value, type, flags, childCount]
// with flags 1 hasChildren and 2 indexed, childCount -1 when the value is no
// container. One string on the wire instead of some ten values per entry, which the
// XML-RPC parser would take apart one allocation at a time.
#include <string>
#include <string_view>
#include <vector>

#include "requester/requester_calls.h"

namespace kx::requester {

// The records of a rows text. Text is UTF-16 as JSON's \u escapes give it; raw
// UTF-8 is read too; a lone surrogate or a malformed byte becomes U+FFFD. Anything
// but the shape above fails, with *error saying where.
bool DecodePropertyRows(std::string_view text, std::vector<PropertyRecord>* out,
                        std::string* error);

}  // namespace kx::requester
