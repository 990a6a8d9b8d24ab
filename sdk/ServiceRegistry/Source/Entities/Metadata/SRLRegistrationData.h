#pragma once

// The static records a bindings module consists of: one per service API, one per
// implementation, the list of implementations of each API, and the module record with the
// API entries sorted by (identifier length, identifier bytes as unsigned) so that an API is
// found by binary search. Records are constant data, never freed, and are identified by
// address: tables of the registry are keyed by record pointers, and strings are compared only
// while binding.
//
// tools/srlgen generates modules from a bindings file (sdk/ServiceRegistry/bindings.srl for the
// kit's own); tests also write records by hand.
//
// A module announces itself with a SRLBindingsModuleRegistrar at static initialisation; the
// registry collects every announced module when the shared registry is first used.

#include "sdk/ServiceRegistry/Source/SRLScopeTagSet.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace platform::foundation {
class Object;
struct ObjectClass;
}  // namespace platform::foundation
class KVTx_SRLInstanceType;

// Returns an instance type (records of instance-type kind 1).
using SRLInstanceTypeFunction = std::shared_ptr<KVTx_SRLInstanceType> (*)();
// Makes an implementation's instance for a tag set narrowed to its scope (or null).
using SRLImplementationFactory =
    std::shared_ptr<platform::foundation::Object> (*)(SRLScopeTagSet tags);

// Instance-type kinds of the flags.
inline constexpr uint8_t kSRLTypeKindNames = 0;     // described by class and/or protocol names
inline constexpr uint8_t kSRLTypeKindFunction = 1;  // produced by a function
inline constexpr uint8_t kSRLTypeKindInvalid = 2;
inline constexpr uint8_t kSRLTypeKindNone = 3;

// API flags: bits 0-1 the instance-type kind; bit 2 multi-bound.
inline constexpr uint8_t kSRLAPIFlagTypeKindMask = 0x3;
inline constexpr uint8_t kSRLAPIFlagMultiBound = 0x4;

struct SRLAPIRegistrationData {
  const char* identifier;  // "<Interface>_API"
  union {
    const char* protocolName;                      // kind 0; may be null when a class name is given
    SRLInstanceTypeFunction instanceTypeFunction;  // kind 1
  } protocol;
  const char* className;  // kind 0; or null
  SRLScopeType scope;
  uint16_t identifierLength;
  uint8_t flags;
};

// Implementation flags: bits 0-1 the instance-type kind (0 class name, 1 function, 2 or 3
// none); bits 2-3 the configuration-type kind (0 class name, 1 function, 2 invalid, 3 none);
// bit 4 the lifetime (0: one instance per scope, 1: a new instance on every injection); bit 5
// the implementation has a configuration; bit 6 the configuration is required.
inline constexpr uint8_t kSRLImplFlagTypeKindMask = 0x3;
inline constexpr uint8_t kSRLImplFlagConfigKindShift = 2;
inline constexpr uint8_t kSRLImplFlagLifetime = 0x10;
inline constexpr uint8_t kSRLImplFlagHasConfiguration = 0x20;
inline constexpr uint8_t kSRLImplFlagConfigurationRequired = 0x40;

union SRLTypeReference {
  const char* className;
  SRLInstanceTypeFunction instanceTypeFunction;
};

struct SRLImplementationRegistrationData {
  // The implementation class and every API it serves, joined with "_".
  const char* identifier;
  SRLTypeReference instanceType;
  SRLTypeReference configurationType;
  SRLImplementationFactory factory;
  SRLScopeType scope;  // a subset of the scope of every API it serves
  uint8_t flags;
};

// Null-terminated, possibly empty.
using SRLImplementationList = const SRLImplementationRegistrationData* const*;

struct SRLBindingEntry {
  const SRLAPIRegistrationData* api;
  SRLImplementationList implementations;
};

// Makes the configuration object of one implementation.
using SRLConfigurationProvider = std::function<std::shared_ptr<platform::foundation::Object>()>;
using SRLConfigurationProviderTable =
    std::vector<std::pair<const SRLImplementationRegistrationData*, SRLConfigurationProvider>>;

struct SRLBindingsRegistrationData {
  const SRLBindingEntry* begin;  // sorted: see the top of this file
  const SRLBindingEntry* end;
  void (*configurationProviders)(SRLConfigurationProviderTable& table);
  uint8_t reserved;
  uint8_t multipleModulesAllowed;
  // The classes the module's records name, looked up by name while binding.
  std::span<const platform::foundation::ObjectClass* const> classes;
};

using SRLBindingsModuleFunction = const SRLBindingsRegistrationData* (*)();

// Announces a module; defined as a static object in the module's source.
struct SRLBindingsModuleRegistrar {
  explicit SRLBindingsModuleRegistrar(SRLBindingsModuleFunction module);
};

// The announced modules, in the order they were announced.
std::vector<const SRLBindingsRegistrationData*> SRLDiscoveredBindingsModules();

// Whether `identifier` (with its length) sorts before `api`'s identifier in module order.
bool SRLIdentifierLess(const char* identifier, size_t length, const SRLAPIRegistrationData& api);
