/*
 * Takes messages from the shared framing reader and drops those that are not JSON objects,
 * reporting each drop if a handler is set. Next parses and checks in one step, while NextText
 * hands out the raw body for the caller to give to Parse when it needs the content. Both draw on
 * the same reader, so a message taken by one is gone for the other.
 */
#include "debughost/dap/wire/framing.h"

namespace kx::dap {

std::optional<Json> MessageReader::Next() {
  for (;;) {
    framing::Incoming in = reader_.Next();
    std::string fault;
    switch (in.kind) {
      case framing::Incoming::None:
        return std::nullopt;
      case framing::Incoming::Message:
        if (in.message.is_object()) return std::move(in.message);
        fault = std::string("a message body that is not a JSON object (") + in.message.type_name() + ")";
        break;
      case framing::Incoming::BadJson:
      case framing::Incoming::BadHeader:
        fault = in.error;
        break;
    }
    // The loop then asks again, so one call can pass several faults and still return the good
    // message behind them.
    if (onFault_) onFault_("skipped " + fault);
  }
}

std::optional<std::string> MessageReader::NextText() {
  for (;;) {
    framing::Incoming in = reader_.Next(false);
    if (in.kind == framing::Incoming::None) return std::nullopt;
    if (in.kind == framing::Incoming::Message) return std::move(in.message.get_ref<std::string&>());
    if (onFault_) onFault_("skipped " + in.error);
  }
}

std::optional<Json> MessageReader::Parse(std::string_view text) {
  // The last argument turns exceptions off: bad text comes back as a discarded value.
  Json message = Json::parse(text, nullptr, false);
  std::string fault;
  if (message.is_discarded())
    fault = "message body is not JSON";
  else if (!message.is_object())
    fault = std::string("a message body that is not a JSON object (") + message.type_name() + ")";
  else
    return message;
  if (onFault_) onFault_("skipped " + fault);
  return std::nullopt;
}

}  // namespace kx::dap
