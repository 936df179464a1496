// The local registry service, offered under its SID.
#include "host/local_registry.h"
#include "host/shell/service_registry.h"

namespace kx::host {
namespace {

const ServiceRegistration registration{SID_SLocalRegistry, [](Environment&) -> kx::com::ComPtr<IUnknown> {
  return kx::com::Make<LocalRegistry>();
}};

}  // namespace
}  // namespace kx::host
