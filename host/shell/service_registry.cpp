/*
 * Holds the process-wide list of services that ServiceRegistration objects add to as they are
 * constructed.
 */
#include "host/shell/service_registry.h"

namespace kx::host {
namespace {

std::vector<ServiceEntry>& Entries() {
  // Created on first use, so registrations in different files can run in any order, and never
  // deleted, so it outlasts static destruction.
  static auto* list = new std::vector<ServiceEntry>;
  return *list;
}

}  // namespace

ServiceRegistration::ServiceRegistration(const GUID& sid, ServiceFactory make) {
  Entries().push_back({sid, std::move(make)});
}

const std::vector<ServiceEntry>& RegisteredServices() { return Entries(); }

}  // namespace kx::host
