/*
 * Keeps a process-wide table from type to named entries and runs their routines depth-first
 * through the declared dependencies. Constructors and dependency registrations fill the entries in
 * either order; RunInitializers and Require then claim the type for the calling thread and run
 * what is not done. One mutex guards the tables and the flags in the initialiser objects, and it
 * is released just around a routine. The claim (run_depth and running_thread) outlasts that
 * release, which is what keeps other threads out of the type meanwhile.
 */
#include "base/orbano_initializer.h"

#include "corelib/base/thread_annotations.h"
#include "corelib/flags/kit_flags.h"
#include "corelib/log/globals.h"
#include "corelib/log/internal/check_op.h"
#include "corelib/log/internal/log_message.h"
#include "corelib/strings/str_cat.h"
#include "corelib/synchronization/mutex.h"
#include "corelib/time/time.h"

#include <pthread.h>

#include <cstdlib>
#include <map>
#include <memory>

namespace {

// Reported as the source file of each failure raised through Fail.
constexpr char kOrbanoSourceFile[] = "base/orbanoinit";

// Constant initialisation makes the lock usable by global initialisers in other source files,
// whose constructors may run before this file's dynamic initialisation.
constinit KVTx_corex::Mutex table_lock;

using TypeTable =
    std::map<KVTx_corex::string_view, std::unique_ptr<KVTx_OrbanoInitializer::TypeData>>;
// Created on first use, never freed.
TypeTable* type_table GUARDED_BY(table_lock) = nullptr;
// Stays null until the first "module" routine is about to run; readers take null as empty.
std::set<KVTx_corex::string_view>* module_running GUARDED_BY(table_lock) = nullptr;

// A failed check of this registry: "Check failed: <condition> <message>", then the stack.
[[noreturn]] void Fail(int line, const char* condition, const std::string& message) {
  KVTx_corex::log_internal::LogMessageFatal failure(kOrbanoSourceFile, line, condition);
  failure << message;
  failure.Flush();
  // Keeps the [[noreturn]] promise even if Flush comes back.
  std::abort();
}

}  // namespace

// An entry can exist before its initialiser does: a dependency that gives just a name creates it
// with a null object.
struct KVTx_OrbanoInitializer::InitializerData {
  KVTx_OrbanoInitializer* initializer_obj = nullptr;
  // Run first, in this order. Only ever added to, so iterating stays valid while the lock is
  // released for a routine.
  std::set<KVTx_corex::string_view> dependency_names;
  // Separate from the pointer because a DependencyRegisterer can record the address of a global
  // whose constructor has not run yet.
  bool initializer_obj_constructed = false;
};

struct KVTx_OrbanoInitializer::TypeData {
  explicit TypeData(const char* type_name) : type(type_name) {}

  // Finds or creates the entry for a name and ties it to one object. A null init is accepted while
  // no object is recorded; after that each call must pass the recorded address, or the process
  // ends.
  InitializerData& GetInitializerData(const char* name, KVTx_OrbanoInitializer* init)
      EXCLUSIVE_LOCKS_REQUIRED(table_lock) {
    InitializerData& idata = initializer_by_name_[name];
    if (idata.initializer_obj == nullptr) {
      idata.initializer_obj = init;
    } else if (const char* failure = KVTx_corex::log_internal::Check_EQImpl(
                   idata.initializer_obj, init, "idata->initializer_obj == init")) {
      Fail(__LINE__, failure,
           KVTx_corex::StrCat("There is more than one initializer with name '", name, "'"));
    }
    return idata;
  }

  // The depth is tested first because running_thread is left stale when a run ends.
  bool CanRun() const EXCLUSIVE_LOCKS_REQUIRED(table_lock) {
    return run_depth == 0 || pthread_equal(running_thread, pthread_self());
  }

  void BeginRun() EXCLUSIVE_LOCKS_REQUIRED(table_lock) {
    // Await gives up the lock while it waits and holds it again on return, so the claim below is
    // made with CanRun still true.
    table_lock.Await(KVTx_corex::Condition(this, &TypeData::CanRun));
    if (run_depth == 0) running_thread = pthread_self();
    // A routine that requires another initialiser of its type takes the depth from 1 to 2 and
    // back; the type is free again at 0.
    ++run_depth;
  }

  void RunAll() EXCLUSIVE_LOCKS_REQUIRED(table_lock) {
    BeginRun();
    // Routines may register initialisers while the lock is released. Map iterators survive that,
    // but a new name that sorts before the current one is not visited in this pass.
    for (auto& [name, idata] : initializer_by_name_) RunEntry(name, idata);
    --run_depth;
  }

  // Runs the initialiser of an entry, which must have been constructed.
  void RunEntry(KVTx_corex::string_view name, const InitializerData& idata)
      EXCLUSIVE_LOCKS_REQUIRED(table_lock) {
    if (idata.initializer_obj == nullptr || !idata.initializer_obj_constructed) {
      FailNotRegistered(name);
    }
    RunIfNecessary(idata.initializer_obj);
  }

  void RunIfNecessary(KVTx_OrbanoInitializer* init) EXCLUSIVE_LOCKS_REQUIRED(table_lock) {
    // With x needing y and y needing x, x is marked active, then y, and the return to x stops
    // here. A routine that requires its own initialiser ends here too.
    if (init->is_active_) {
      Fail(__LINE__, "!init->is_active_",
           KVTx_corex::StrCat(": Cycle involving initializer '", init->name_, "'of type ", type));
    }
    const auto it = initializer_by_name_.find(init->name_);
    if (it == initializer_by_name_.end() || !it->second.initializer_obj_constructed) {
      FailNotRegistered(init->name_);
    }
    if (init->done_) return;

    // Set before the dependencies are visited, since a cycle is found by meeting this flag again.
    init->is_active_ = true;
    const KVTx_corex::Time start = KVTx_corex::Now();
    for (const KVTx_corex::string_view dependency : it->second.dependency_names) {
      const auto dep_init = initializer_by_name_.find(dependency);
      if (dep_init == initializer_by_name_.end()) {
        Fail(__LINE__, "dep_init != initializer_by_name_.end()", "");
      }
      RunEntry(dependency, dep_init->second);
    }

    const bool is_module = type == "module";
    // Entered after the dependencies have finished, so a module that is still waiting for them is
    // not listed as running.
    if (is_module) {
      if (module_running == nullptr) module_running = new std::set<KVTx_corex::string_view>;
      module_running->insert(init->name_);
    }
    // The routine may construct, require or query initialisers, and all of these take this lock.
    // The type stays claimed because run_depth is still above 0.
    table_lock.unlock();
    init->routine_();
    table_lock.lock();
    if (is_module) module_running->erase(init->name_);
    init->done_ = true;
    init->is_active_ = false;

    // Slow initialisers are not reported in this configuration; the setting is still read.
    const int64_t millis = KVTx_corex::ToInt64Milliseconds(KVTx_corex::Now() - start);
    if (millis > 100 && KVTx_corex::log_internal::IsInitialized())
      static_cast<void>(FLAGS_silent_init.Get());
  }

  [[noreturn]] void FailNotRegistered(KVTx_corex::string_view name) const {
    Fail(__LINE__, "it != initializer_by_name_.end() && it->second.initializer_obj_constructed",
         KVTx_corex::StrCat(": Wow! We've managed to attempt to run initializer '", name,
                            "' of type ", type, " before it has been registered via ",
                            "its global OrbanoInitializer object constructor execution."));
  }

  // This view and the map keys point at the callers' texts, so those must live as long as the
  // process. Lookups compare contents, so equal texts at different addresses match.
  const KVTx_corex::string_view type;
  std::map<KVTx_corex::string_view, InitializerData> initializer_by_name_;
  int32_t run_depth = 0;
  pthread_t running_thread{};
};

KVTx_OrbanoInitializer::TypeData& KVTx_OrbanoInitializer::InitializerTypeData(const char* type)
    EXCLUSIVE_LOCKS_REQUIRED(table_lock) {
  table_lock.AssertHeld();
  if (type_table == nullptr) type_table = new TypeTable;
  std::unique_ptr<TypeData>& data = (*type_table)[type];
  if (data == nullptr) data = std::make_unique<TypeData>(type);
  return *data;
}

KVTx_OrbanoInitializer::KVTx_OrbanoInitializer(KVTx_base::internal::LiteralTag, const char* type,
                                               const char* name, Routine routine)
    : type_(type), name_(name), routine_(routine) {
  KVTx_corex::MutexLock lock(&table_lock);
  InitializerData& idata = InitializerTypeData(type).GetInitializerData(name, this);
  // A second object at another address has already failed in GetInitializerData; this catches a
  // second construction at the same address.
  if (idata.initializer_obj_constructed) {
    Fail(__LINE__, "!idata->initializer_obj_constructed",
         KVTx_corex::StrCat(": Multiple occurrences of initializer '", name, "'"));
  }
  idata.initializer_obj_constructed = true;
}

KVTx_OrbanoInitializer::DependencyRegisterer::DependencyRegisterer(
    KVTx_base::internal::LiteralTag, const char* type, const char* name,
    KVTx_OrbanoInitializer* initializer, const Dependency& dependency) {
  KVTx_corex::MutexLock lock(&table_lock);
  TypeData& type_data = InitializerTypeData(type);
  type_data.GetInitializerData(name, initializer).dependency_names.insert(dependency.name);
  // Creates the dependency's entry even when just its name is known, so that a run finds it and
  // can report it as not registered.
  type_data.GetInitializerData(dependency.name, dependency.initializer);
}

void KVTx_OrbanoInitializer::RunInitializers(KVTx_base::internal::LiteralTag, const char* type) {
  KVTx_corex::MutexLock lock(&table_lock);
  if (type_table == nullptr) return;
  // Uses find, so asking for an unknown type adds no entry.
  const auto it = type_table->find(type);
  if (it != type_table->end()) it->second->RunAll();
}

void KVTx_OrbanoInitializer::Require() {
  KVTx_corex::MutexLock lock(&table_lock);
  TypeData& type_data = InitializerTypeData(type_);
  // Claims the type even if this initialiser is done, so the call may wait for another thread's
  // run of the same type.
  type_data.BeginRun();
  type_data.RunIfNecessary(this);
  --type_data.run_depth;
}

void OrbanoInitializerGetModuleRunning(std::set<KVTx_corex::string_view>* modules) {
  KVTx_corex::MutexLock lock(&table_lock);
  if (module_running == nullptr) {
    modules->clear();
  } else {
    *modules = *module_running;
  }
}
