#pragma once
// What every debugger-contract header needs: IUnknown with its IID mechanism,
// BSTR, VARIANT, and the shared records and flag values. Interfaces whose IIDs the
// system does not fix carry identifiers of our own.
#include "platform/ad7/types.h"
#include "platform/com/bstr.h"
#include "platform/com/unknown.h"
#include "platform/com/variant.h"
