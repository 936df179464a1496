#pragma once
// Where this kestrix runs from: the tree that holds bin/kestrix, lib/ and share/kestrix/.
#include <filesystem>

namespace kestrix {

// The parent of the directory of the running executable (bin/..).
std::filesystem::path InstallPrefix();

}  // namespace kestrix
