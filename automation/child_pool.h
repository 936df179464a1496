#pragma once
// Children for new objects. Starting an interpreter costs far more than a call, and
// some callers create one object per file (the symbol browser) or per check (a
// launch), so a released object's child that is still healthy is kept idle for a
// while and given a fresh root object at the next creation of the same class. A
// child that hung or died is never kept: the next creation starts a new one.
#include <memory>
#include <string>

#include "automation/bridge_child.h"

namespace kx::automation {

// A child serving a fresh root object: an idle one renewed, else a new one. On
// failure returns null and sets *hr and *why.
std::shared_ptr<BridgeChild> AcquireChild(const ChildOptions& options, ChildHello* hello, HRESULT* hr,
                                          std::string* why);

}  // namespace kx::automation
