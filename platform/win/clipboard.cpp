/*
 * Keeps one process-wide map from format number to bytes, each function holding its mutex while it
 * works. To offer several formats, call SetData first, since it drops the old ones, then AddData
 * for the rest.
 */
#include "platform/win/clipboard.h"

#include <map>
#include <mutex>

namespace win::clipboard {
namespace {

struct Board {
  std::mutex mu;
  std::map<std::uint32_t, std::string> data;
};

Board& TheBoard() {
  // Never deleted, so it stays usable during static destruction.
  static Board* b = new Board;
  return *b;
}

}  // namespace

void SetData(std::uint32_t format, std::string bytes) {
  auto& b = TheBoard();
  std::lock_guard lock(b.mu);
  b.data.clear();
  b.data[format] = std::move(bytes);
}

void AddData(std::uint32_t format, std::string bytes) {
  auto& b = TheBoard();
  std::lock_guard lock(b.mu);
  b.data[format] = std::move(bytes);
}

std::optional<std::string> GetData(std::uint32_t format) {
  auto& b = TheBoard();
  std::lock_guard lock(b.mu);
  auto it = b.data.find(format);
  if (it == b.data.end()) return std::nullopt;
  return it->second;
}

void Empty() {
  auto& b = TheBoard();
  std::lock_guard lock(b.mu);
  b.data.clear();
}

}  // namespace win::clipboard
