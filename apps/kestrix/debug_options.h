#pragma once
// The debug adapter as the kestrix front ends run it: the installed debug host, the
// registration fallback and projects opened through the environment.
#include "host/debugger/debug_adapter.h"

namespace kestrix {

kx::debugger::AdapterOptions DebugAdapterOptions();

}  // namespace kestrix
