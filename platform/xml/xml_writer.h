#pragma once
// The XML writer component: elements and attributes in the order they are written,
// kept in memory and put in place whole on Close (see atomic_file.h).
#include "platform/com/object.h"
#include "platform/vsip/persist_file.h"

namespace kx::xml {

HRESULT CreateXmlWriter(REFIID riid, void** ppv);

}  // namespace kx::xml
