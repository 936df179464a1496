#pragma once
// The value text a property shows for a radix. The service always answers in
// decimal; with radix 16 a decimal integer is shown as "0x" and the lower-case hex
// digits of its 32-bit two's-complement value (255 -> 0xff, -1 -> 0xffffffff).
// Every other text, and an integer outside the 32-bit range (which would show a
// wrong value), is shown unchanged.
#include <string>
#include <string_view>

#include "platform/com/types.h"

namespace debughost {

std::u16string ValueForRadix(std::u16string_view value, DWORD radix);

}  // namespace debughost
