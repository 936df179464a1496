#pragma once
// The StyleEngine for the LSP targets, made from the build tree's library as
// `kestrix lsp` makes it when nothing is registered.
#include "styleengine/istyleengine.h"

namespace kxfuzz {
HRESULT CreateStyleEngine(IStyleEngine** engine);
}
