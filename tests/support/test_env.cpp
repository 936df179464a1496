/*
 * Gives each test process one temporary home directory and puts the tests' own folders under it.
 * InitHome must run before MakeTempDir, and it exports the path as KESTRIX_HOME so that child
 * processes inherit it. RemoveHome deletes the tree unless KX_KEEP_TEST_HOME is set.
 */
#include "tests/support/test_env.h"

#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kxtest {
namespace {
std::filesystem::path g_home;
std::atomic<int> g_counter{0};
}  // namespace

void InitHome() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "kxtest-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's, hence the writable string.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  g_home = tmpl;
  setenv("KESTRIX_HOME", g_home.c_str(), 1);
}

void RemoveHome() {
  std::error_code ec;
  if (!g_home.empty() && !getenv("KX_KEEP_TEST_HOME")) std::filesystem::remove_all(g_home, ec);
}

const std::filesystem::path& Home() { return g_home; }

std::filesystem::path MakeTempDir(const std::string& prefix) {
  auto p = g_home / (prefix + "-" + std::to_string(getpid()) + "-" + std::to_string(g_counter++));
  std::filesystem::create_directories(p);
  return p;
}

void WriteFile(const std::filesystem::path& p, const std::string& text) {
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + p.string());
}

std::string ReadFile(const std::filesystem::path& p) {
  // A file that cannot be opened reads as an empty string, not an error.
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace kxtest
