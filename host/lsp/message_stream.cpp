/*
 * Cuts a growing byte buffer into Content-Length framed JSON messages, and frames outgoing ones
 * the same way. Each call to Next takes at most one message or reports one error, and consumes
 * nothing while a message is still incomplete. After bad input it drops bytes up to a likely
 * restart point, so later messages can still be read.
 */
#include "host/lsp/message_stream.h"

#include <charconv>

namespace kx::lsp {
namespace {

constexpr std::string_view kLengthHeader = "content-length:";
// A header block is a few dozen bytes; anything much longer is not one.
constexpr std::size_t kMaxHeaderBlock = 8192;

// Only line is folded to lower case, and only its ASCII letters, so lowerPrefix must already be
// lower case.
bool StartsWithNoCase(std::string_view line, std::string_view lowerPrefix) {
  if (line.size() < lowerPrefix.size()) return false;
  for (std::size_t i = 0; i < lowerPrefix.size(); ++i) {
    char c = line[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lowerPrefix[i]) return false;
  }
  return true;
}

std::size_t FindNoCase(std::string_view text, std::string_view lowerNeedle) {
  // Adding to i, rather than subtracting from the size, avoids unsigned wraparound when the text
  // is shorter than the needle.
  for (std::size_t i = 0; i + lowerNeedle.size() <= text.size(); ++i)
    if (StartsWithNoCase(text.substr(i), lowerNeedle)) return i;
  return std::string_view::npos;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

Incoming MessageReader::Next() {
  Incoming in;
  const std::size_t end = buffer_.find("\r\n\r\n");
  if (end == std::string::npos) {
    if (buffer_.size() > kMaxHeaderBlock) {
      // No header block ends anywhere near: drop what came so far.
      buffer_.clear();
      in.kind = Incoming::BadHeader;
      in.error = "header block too long";
    }
    return in;
  }
  // For "Content-Length: 2", a blank line and "{}", end is 17, the body starts at 21 and 23 bytes
  // are consumed.
  const std::size_t bodyStart = end + 4;
  std::size_t length = 0;
  bool haveLength = false;
  std::string_view headers(buffer_.data(), end);
  while (!headers.empty()) {
    const std::size_t cut = headers.find("\r\n");
    std::string_view line = headers.substr(0, cut);
    // The last header has no line break inside the block, so npos empties the view and ends the
    // loop.
    headers = cut == std::string_view::npos ? std::string_view() : headers.substr(cut + 2);
    if (!StartsWithNoCase(line, kLengthHeader)) continue;  // Content-Type and others
    std::string_view value = Trim(line.substr(kLengthHeader.size()));
    auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
    // The whole value must be a number that fits: "12x" stops early and fails. With repeated
    // length headers the last one decides.
    haveLength = ec == std::errc() && ptr == value.data() + value.size() && !value.empty();
  }
  if (!haveLength || length > kMaxMessageSize) {
    // Bytes that are not a header may have run into the next message's header:
    // skip to a length header inside the block, if there is one, else past it.
    std::size_t resume = bodyStart;
    if (!haveLength && end > 0) {
      // The search starts at byte 1, so a bad length header at byte 0 is not found again and every
      // retry makes progress. Adding 1 turns the result back into a buffer offset.
      std::size_t at = FindNoCase(std::string_view(buffer_.data() + 1, end - 1), kLengthHeader);
      if (at != std::string_view::npos) resume = at + 1;
    }
    buffer_.erase(0, resume);
    in.kind = Incoming::BadHeader;
    in.error = haveLength ? "message too large" : "header block without a valid Content-Length";
    return in;
  }
  // The header stays in the buffer and is parsed again on the next call, until the whole body has
  // arrived.
  if (buffer_.size() - bodyStart < length) return in;
  std::string_view body(buffer_.data() + bodyStart, length);
  in.message = Json::parse(body, nullptr, false);
  // The body is removed even when it is not JSON, which keeps the next read at a message boundary.
  // The body view is invalid from here on.
  buffer_.erase(0, bodyStart + length);
  if (in.message.is_discarded()) {
    in.kind = Incoming::BadJson;
    in.error = "message body is not JSON";
    in.message = nullptr;
  } else {
    in.kind = Incoming::Message;
  }
  return in;
}

std::string Frame(const Json& message) {
  // Invalid UTF-8 in a string is replaced instead of making dump throw. The length is taken from
  // the dumped text because the header counts bytes, not characters.
  std::string body = message.dump(-1, ' ', false, Json::error_handler_t::replace);
  std::string out = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  out += body;
  return out;
}

}  // namespace kx::lsp
