/*
 * Collects module functions during static initialisation and calls them later, when the list is
 * requested.
 */
#include "sdk/ServiceRegistry/Source/Entities/Metadata/SRLRegistrationData.h"

#include <cstring>
#include <mutex>

namespace {

// A function-local static is built on first use, so registrars in other sources can run in
// whatever order.
std::mutex& ModulesMutex() {
  static std::mutex mutex;
  return mutex;
}

std::vector<SRLBindingsModuleFunction>& Modules() {
  static std::vector<SRLBindingsModuleFunction> modules;
  return modules;
}

}  // namespace

SRLBindingsModuleRegistrar::SRLBindingsModuleRegistrar(SRLBindingsModuleFunction module) {
  std::lock_guard<std::mutex> lock(ModulesMutex());
  Modules().push_back(module);
}

std::vector<const SRLBindingsRegistrationData*> SRLDiscoveredBindingsModules() {
  std::lock_guard<std::mutex> lock(ModulesMutex());
  std::vector<const SRLBindingsRegistrationData*> out;
  for (SRLBindingsModuleFunction module : Modules()) out.push_back(module());
  return out;
}

bool SRLIdentifierLess(const char* identifier, size_t length, const SRLAPIRegistrationData& api) {
  // Length decides before content: "zz" sorts before "aaa". Equal identifiers give false both
  // ways, as binary search needs.
  if (length != api.identifierLength) return length < api.identifierLength;
  // memcmp compares as unsigned bytes.
  return std::memcmp(identifier, api.identifier, length) < 0;
}
