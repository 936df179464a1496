#pragma once
// The file a loaded library (or the executable) was loaded from, the way
// GetModuleFileName answers it: components need it to register themselves.
#include <string>

namespace win {

// The canonical path of the module holding `address` (any function or object
// of it); empty when it cannot be found.
std::string ModuleFileOf(const void* address);

}  // namespace win
