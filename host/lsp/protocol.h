#pragma once
// Reading request parameters and writing results: positions, ranges, text.
// Malformed parameters throw RpcError(kInvalidParams).
#include <string>
#include <string_view>

#include "host/lsp/jsonrpc.h"
#include "host/lsp/positions.h"

namespace kx::lsp {

// The member, which must exist.
const Json& Member(const Json& object, const char* name);
std::string StringMember(const Json& object, const char* name);
// An integer member; `fallback` when it is absent or null.
long IntegerMember(const Json& object, const char* name, long fallback);

Position ParsePosition(const Json& position);
Range ParseRange(const Json& range);
// params.textDocument.uri
std::string DocumentUri(const Json& params);

// A path as a file URI, escaped as URIs are.
std::string ToFileUri(std::u16string_view path);

Json ToJson(Position p);
Json ToJson(Range r);
Json ToJson(const TextSpan& span);

// Protocol text is UTF-8; buffers hold UTF-16.
std::u16string ToUtf16(std::string_view utf8);
std::string ToUtf8(std::u16string_view utf16);

}  // namespace kx::lsp
