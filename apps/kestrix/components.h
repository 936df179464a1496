#pragma once
// The self-registering components of an installation, in registration order.
#include <vector>

namespace kestrix {

struct Component {
  enum Kind {
    Library,     // lib/NAME exporting DllRegisterServer / DllUnregisterServer
    Executable,  // bin/NAME taking /RegServer and /UnregServer
  } kind;
  const char* name;
};

const std::vector<Component>& KnownComponents();

}  // namespace kestrix
