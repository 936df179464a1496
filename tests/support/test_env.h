#pragma once
// Helpers every test may use: a private KESTRIX_HOME and the build tree's paths.
#include <filesystem>
#include <string>

namespace kxtest {

// The per-process KESTRIX_HOME that test_main created (removed at exit).
const std::filesystem::path& Home();

// A fresh empty directory under Home().
std::filesystem::path MakeTempDir(const std::string& prefix = "t");

inline std::filesystem::path SourceDir() { return KX_SOURCE_DIR; }
inline std::filesystem::path BuildDir() { return KX_BUILD_DIR; }
inline std::filesystem::path BinDir() { return BuildDir() / "bin"; }
inline std::filesystem::path LibDir() { return BuildDir() / "lib"; }
inline std::filesystem::path ShareDir() { return BuildDir() / "share" / "kestrix"; }

// Writes text to a file, creating parent directories.
void WriteFile(const std::filesystem::path& p, const std::string& text);
std::string ReadFile(const std::filesystem::path& p);

}  // namespace kxtest
