#pragma once
// A file opened in a text buffer and styled by this installation's StyleEngine
// (lib/libkxstyle.so, used directly so that nothing needs registering).
#include <filesystem>
#include <string>

#include "host/editor/text_buffer.h"
#include "platform/com/comptr.h"
#include "styleengine/istyleengine.h"

namespace kestrix {

struct StyledFile {
  kx::com::ComPtr<kx::host::TextBuffer> buffer;
  kx::com::ComPtr<IStyleEngine> engine;
};

// Loads and styles the file; on failure returns false with a message in *error.
bool OpenStyledFile(const std::filesystem::path& file, StyledFile* out, std::string* error);

}  // namespace kestrix
