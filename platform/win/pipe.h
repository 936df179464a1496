#pragma once
// Anonymous pipes. Both ends are created close-on-exec; a child gets an end only
// when the process starter hands it over as one of its standard streams.
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/win/fd.h"

namespace win {

struct Pipe {
  UniqueFd read;
  UniqueFd write;

  // Throws std::system_error when the system has no descriptors left.
  static Pipe Create();
};

// Reads what is available, at most `size` bytes, waiting for at least one.
// Returns 0 at end of file (every write end closed). Throws std::system_error.
std::size_t ReadSome(int fd, void* buffer, std::size_t size);

// Reads until end of file.
std::string ReadAll(int fd);

// Writes every byte, retrying short writes. A reader that has gone away gives
// std::system_error with EPIPE rather than a SIGPIPE that would end this process.
void WriteAll(int fd, std::string_view data);

}  // namespace win
