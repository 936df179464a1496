#include "debughost/dap/wire/framing.h"

namespace kx::dap {

std::optional<Json> MessageReader::Next() {
  framing::Incoming in = reader_.Next();
  switch (in.kind) {
    case framing::Incoming::None:
      return std::nullopt;
    case framing::Incoming::Message:
      if (!in.message.is_object()) throw ProtocolError("DAP message body is not a JSON object");
      return std::move(in.message);
    case framing::Incoming::BadJson:
    case framing::Incoming::BadHeader:
      break;
  }
  throw ProtocolError("DAP " + in.error);
}

}  // namespace kx::dap
