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
    if (onFault_) onFault_("skipped " + fault);
  }
}

}  // namespace kx::dap
