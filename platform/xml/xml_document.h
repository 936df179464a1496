#pragma once
// The XML DOM reader: a document loaded from a file, its nodes, attribute maps and
// node lists, selected by child paths ("a/b/c": element names, one level each).
#include "platform/com/object.h"
#include "platform/vsip/persist_file.h"

namespace kx::xml {

// A new, empty document (CLSID_XMLDOMDocument).
HRESULT CreateXmlDocument(REFIID riid, void** ppv);

}  // namespace kx::xml
