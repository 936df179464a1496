#pragma once
// The environment's structured-file service: format lists for file dialogs, and the
// older sectioned project format read section by section (and written, for tools
// and tests that make such files the way the earlier version did).
#include "platform/com/comptr.h"
#include "platform/vsip/persist_file.h"

namespace kx::host {

com::ComPtr<IVsStructuredFileIO> MakeStructuredFileService();

}  // namespace kx::host
