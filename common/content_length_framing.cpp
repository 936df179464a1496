/*
 * Cuts a byte stream into length-prefixed JSON messages and builds such messages for sending. Feed
 * appends whatever arrived, and Next looks at the unread part of the same buffer for a header
 * block, its length and then the body. Reading a message or dropping a fault just moves a start
 * offset; the bytes themselves go at the next Feed. One Feed may complete several messages, so
 * Next is to be called until it reports None.
 */
#include "common/content_length_framing.h"

#include <charconv>

#include "common/text.h"

namespace kx::framing {
namespace {

constexpr std::string_view kLengthHeader = "content-length:";

std::size_t FindIgnoreCase(std::string_view text, std::string_view needle) {
  for (std::size_t i = 0; i + needle.size() <= text.size(); ++i)
    if (StartsWithIgnoreCase(text.substr(i), needle)) return i;
  return std::string_view::npos;
}

}  // namespace

void MessageReader::Feed(std::string_view bytes) {
  // Read messages leave the buffer here, once per read rather than per message.
  if (start_ > 0) {
    buffer_.erase(0, start_);
    start_ = 0;
  }
  buffer_.append(bytes);
}

Incoming MessageReader::Next(bool parse) {
  Incoming in;
  // A view into buffer_, still valid after Consume because that moves the offset and leaves the
  // bytes alone.
  const std::string_view held = std::string_view(buffer_).substr(start_);
  const std::size_t end = held.find("\r\n\r\n");
  if (end == std::string_view::npos) {
    if (held.size() > kMaxHeaderBlock) {
      // No header block ends anywhere near: drop what came so far.
      Consume(held.size());
      in.kind = Incoming::BadHeader;
      in.error = "header block too long";
    }
    // Nothing is consumed, so the same bytes are scanned again after more arrive.
    return in;
  }
  const std::size_t bodyStart = end + 4;
  std::size_t length = 0;
  bool haveLength = false;
  std::string_view headers = held.substr(0, end);
  while (!headers.empty()) {
    const std::size_t cut = headers.find("\r\n");
    std::string_view line = headers.substr(0, cut);
    headers = cut == std::string_view::npos ? std::string_view() : headers.substr(cut + 2);
    if (!StartsWithIgnoreCase(line, kLengthHeader)) continue;  // Content-Type and others
    std::string_view value = TrimBlanks(line.substr(kLengthHeader.size()));
    auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
    // The whole value must be digits: "12x" stops early and fails. With repeated length lines the
    // last one decides.
    haveLength = ec == std::errc() && ptr == value.data() + value.size() && !value.empty();
  }
  if (!haveLength || length > kMaxMessageSize) {
    // Bytes that are not a header may have run into the next message's header:
    // skip to a length header inside the block, if there is one, else past it.
    std::size_t resume = bodyStart;
    if (!haveLength && end > 0) {
      // The search starts at offset 1, so a bad length header at the very front is not found
      // again; resuming there would make no progress. The + 1 below turns the result back into an
      // offset in held.
      std::size_t at = FindIgnoreCase(held.substr(1, end - 1), kLengthHeader);
      if (at != std::string_view::npos) resume = at + 1;
    }
    Consume(resume);
    in.kind = Incoming::BadHeader;
    in.error = haveLength ? "message too large" : "header block without a valid Content-Length";
    return in;
  }
  // Cannot wrap, since the terminator was found inside held. The headers stay unread and are
  // parsed again on the next call.
  if (held.size() - bodyStart < length) return in;
  if (!parse) {
    in.message = std::string(held.substr(bodyStart, length));
    Consume(bodyStart + length);
    in.kind = Incoming::Message;
    return in;
  }
  // The false turns exceptions off; a bad body comes back as a discarded value instead.
  in.message = Json::parse(held.substr(bodyStart, length), nullptr, false);
  Consume(bodyStart + length);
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
  const std::string body = message.dump(-1, ' ', false, Json::error_handler_t::replace);
  constexpr std::string_view kHead = "Content-Length: ";
  // Room for the 20 digits of the largest 64-bit size, so to_chars cannot run out of space.
  char length[24];
  char* lengthEnd = std::to_chars(length, length + sizeof length, body.size()).ptr;
  std::string out;
  out.reserve(kHead.size() + static_cast<std::size_t>(lengthEnd - length) + 4 + body.size());
  out += kHead;
  out.append(length, lengthEnd);
  out += "\r\n\r\n";
  out += body;
  return out;
}

}  // namespace kx::framing
