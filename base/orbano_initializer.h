#pragma once

// Named start-up routines, run once each on demand. An initialiser has a type (a short text
// such as "module"), a name unique within the type and a routine; it registers itself when
// constructed, usually as a global. Dependencies between initialisers of one type are declared
// with DependencyRegisterer objects, in any order relative to the initialisers they name.
//
//   KVTx_OrbanoInitializer tiles_init(KVTx_base::internal::LiteralTag(), "module", "tiles",
//                                     &InitTiles);
//   KVTx_OrbanoInitializer::RunInitializers(KVTx_base::internal::LiteralTag(), "module");
//
// RunInitializers runs every initialiser of the type in name order, each one's dependencies
// first, each routine at most once per process. Routines run without the registry's lock, so
// they may require other initialisers.
//
// Threads: runs of one type are serialised (a second thread waits until the first is done)
// and re-entrant on the running thread; different types run independently.
//
// Misuse is fatal: two initialisers of one name, a dependency cycle, or running an initialiser
// whose object was never constructed.

#include "corelib/strings/string_view.h"

#include <set>

namespace KVTx_base {
namespace internal {

// Marks the type and name texts as literals that live as long as the process.
struct LiteralTag {};

}  // namespace internal
}  // namespace KVTx_base

class KVTx_OrbanoInitializer {
 public:
  using Routine = void (*)();

  struct Dependency {
    const char* name;
    KVTx_OrbanoInitializer* initializer;  // may be null while only the name is known
  };

  // Declares that `initializer` (named `name`) needs `dependency` to run first.
  class DependencyRegisterer {
   public:
    DependencyRegisterer(KVTx_base::internal::LiteralTag, const char* type, const char* name,
                         KVTx_OrbanoInitializer* initializer, const Dependency& dependency);
  };

  struct TypeData;
  struct InitializerData;

  KVTx_OrbanoInitializer(KVTx_base::internal::LiteralTag, const char* type, const char* name,
                         Routine routine);
  KVTx_OrbanoInitializer(const KVTx_OrbanoInitializer&) = delete;
  KVTx_OrbanoInitializer& operator=(const KVTx_OrbanoInitializer&) = delete;

  // Runs every initialiser of `type` that has not run; nothing for an unknown type.
  static void RunInitializers(KVTx_base::internal::LiteralTag, const char* type);
  // Runs this initialiser (and its dependencies) unless it ran already.
  void Require();

 private:
  static TypeData& InitializerTypeData(const char* type);

  const char* const type_;
  const char* const name_;
  const Routine routine_;
  // Guarded by the registry's lock.
  bool done_ = false;
  bool is_active_ = false;  // from the start of its run until its routine returned
};

// The names of the "module" initialisers whose routines are running now.
void OrbanoInitializerGetModuleRunning(std::set<KVTx_corex::string_view>* modules);
