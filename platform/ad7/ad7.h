#pragma once
// All debugger contracts the debug engine implements or calls. Each interface lists
// every member in slot order; members the system never uses are declared only to
// keep the order, and the engine's objects answer them with E_NOTIMPL.
#include "platform/ad7/breakpoint.h"
#include "platform/ad7/events.h"
#include "platform/ad7/frame.h"
#include "platform/ad7/port.h"
#include "platform/ad7/program.h"
#include "platform/ad7/property.h"
