#pragma once
// The project system's type library kxprojectII: the browse interfaces with their
// members' names, dispatch ids and help strings, as the property grid shows them.
#include <string_view>
#include <vector>

#include "platform/com/guid.h"

namespace kx::project {

inline constexpr GUID LIBID_kxprojectII = com::Guid("EB216BED-D15E-4D0A-9B8C-A92EBA6979E1");
inline constexpr char kTypeLibraryName[] = "kxprojectII";

struct TypeLibMember {
  std::string_view name;
  DISPID dispid;
  bool settable;
  std::string_view help;
};

struct TypeLibInterface {
  std::string_view name;
  std::vector<TypeLibMember> members;  // in dispatch id order
};

// Every interface the library declares.
const std::vector<TypeLibInterface>& TypeLibrary();
// The interface with that name, or null.
const TypeLibInterface* FindTypeLibInterface(std::string_view name);

}  // namespace kx::project
