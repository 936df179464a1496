#pragma once
// The environment's own services, each registered by its own file:
//
//   namespace {
//   const kx::host::ServiceRegistration registration{
//       SID_SVsStatusbar, [](kx::host::Environment&) -> kx::com::ComPtr<IUnknown> {
//         return kx::com::Make<kx::host::StatusBar>(); }};
//   }
//
// A service object is made on the first QueryService for its SID and lives until
// the environment closes.
#include <functional>
#include <vector>

#include "platform/com/comptr.h"
#include "platform/com/unknown.h"

namespace kx::host {

class Environment;

using ServiceFactory = std::function<kx::com::ComPtr<IUnknown>(Environment&)>;

struct ServiceEntry {
  GUID sid;
  ServiceFactory make;
};

struct ServiceRegistration {
  ServiceRegistration(const GUID& sid, ServiceFactory make);
};

const std::vector<ServiceEntry>& RegisteredServices();

}  // namespace kx::host
