#include "debughost/dap/wire/framing.h"

#include <charconv>

namespace kx::dap {
namespace {

bool HeaderNameIs(std::string_view line, std::string_view name) {
  if (line.size() < name.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char a = line[i], b = name[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

}  // namespace

std::optional<Json> MessageReader::Next() {
  const std::size_t end = buffer_.find("\r\n\r\n");
  if (end == std::string::npos) {
    if (buffer_.size() > 8192) throw ProtocolError("DAP header block too long");
    return std::nullopt;
  }
  std::optional<std::size_t> length;
  std::string_view headers(buffer_.data(), end);
  while (!headers.empty()) {
    std::size_t cut = headers.find("\r\n");
    std::string_view line = headers.substr(0, cut);
    headers = cut == std::string_view::npos ? std::string_view() : headers.substr(cut + 2);
    if (!HeaderNameIs(line, "content-length:")) continue;  // other headers are allowed
    std::string_view value = line.substr(15);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\r')) value.remove_suffix(1);
    std::size_t n = 0;
    auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
    if (ec != std::errc() || ptr != value.data() + value.size())
      throw ProtocolError("bad Content-Length header");
    length = n;
  }
  if (!length) throw ProtocolError("DAP message without Content-Length");
  if (*length > kMaxMessageSize) throw ProtocolError("DAP message too large");
  const std::size_t bodyStart = end + 4;
  if (buffer_.size() - bodyStart < *length) return std::nullopt;
  Json message = Json::parse(buffer_.begin() + static_cast<std::ptrdiff_t>(bodyStart),
                             buffer_.begin() + static_cast<std::ptrdiff_t>(bodyStart + *length),
                             nullptr, false);
  buffer_.erase(0, bodyStart + *length);
  if (message.is_discarded() || !message.is_object())
    throw ProtocolError("DAP message body is not a JSON object");
  return message;
}

std::string Frame(const Json& message) {
  // Invalid UTF-8 in a value (a program's bytes) is replaced rather than thrown on.
  std::string body = message.dump(-1, ' ', false, Json::error_handler_t::replace);
  std::string out = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  out += body;
  return out;
}

}  // namespace kx::dap
