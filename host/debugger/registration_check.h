#pragma once
// The debug host creates the requester client by its ProgID, so the components must
// be registered in this KESTRIX_HOME before a session can start.
#include <filesystem>
#include <string>

namespace kx::debugger {

// True when the requester's ProgID resolves; otherwise runs `kestrixProgram register`
// once (when given) and looks again. *error tells the user what to do on false.
bool EnsureComponentsRegistered(const std::filesystem::path& kestrixProgram, std::string* error);

}  // namespace kx::debugger
