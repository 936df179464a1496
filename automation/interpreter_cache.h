#pragma once
// The interpreter a child really runs. A configured interpreter is often a wrapper
// script (a version manager's shim) that finds and execs the real one, and that
// search can cost more than the interpreter's own start. Each child reports the
// executable it runs as; for a wrapper it is remembered in the registry of
// $KESTRIX_HOME, with the identity (device, inode, size, modification time) of both
// files, and used directly while neither has changed. The children run with -I, so
// variables a wrapper sets for Python do not reach them either way.
#include <filesystem>
#include <string>

namespace kx::automation {

// The executable to start for `configured` (a path, or a bare name on PATH): the
// remembered one when it is still valid, else `configured` itself.
std::filesystem::path RememberedInterpreter(const std::filesystem::path& configured);

// Remembers that `configured` runs `executable` (what the child reported). Only a
// wrapper script that runs a different, existing, non-script file is remembered.
void RememberInterpreter(const std::filesystem::path& configured, const std::string& executable);

// Drops what is remembered for `configured` (the remembered one failed to start).
void ForgetInterpreter(const std::filesystem::path& configured);

}  // namespace kx::automation
