#pragma once
// The request names the Debug Adapter Protocol defines. A name outside this list is
// an unknown command, whoever is asked; one inside it may still be one that the
// engine does not serve.
#include <string_view>

namespace kx::dap {

bool IsProtocolRequest(std::string_view command);

}  // namespace kx::dap
