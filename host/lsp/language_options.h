#pragma once
// The language's two options (background checking, outlining) set the way a
// user sets them: on the language's options page, found through the
// language's registration, driven as its dialog.
#include <optional>

#include "host/lsp/editor_host.h"

namespace kx::lsp {

// Sets the options given; the others keep their values. E_FAIL when the
// language has no options page.
HRESULT SetLanguageOptions(EditorHost& host, std::optional<bool> backgroundChecking, std::optional<bool> outlining);

}  // namespace kx::lsp
