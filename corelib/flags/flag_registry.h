#pragma once

// The process-wide registry of flags by name: what lets the command-line parser, the help
// printer and the older flag layer find, list and set flags without their objects.
//
// Flags defined with KVTX_FLAG are stripped and never register themselves, so in the kit the
// registry stays empty and every lookup by name finds nothing; flags appear here only when
// code registers them explicitly.
//
// The registry starts open (flags in a hash map) and is finalised once, by the first parse,
// into a vector sorted by name that lookups and iteration read without a lock. Registration
// after finalisation still works; such flags land in the hash map again. Flags are never
// unregistered.
//
// Threads: every function may be called from any thread. A visitor of ForEachFlag runs with
// the registry's lock held for the flags registered late and must not call back into the
// registry.
//
// Bad registrations (the same name twice, or a file name that does not match the flag's) are
// programming errors: they print "ERROR: " and the conflict on standard error and exit the
// process with status 1.

#include "corelib/base/thread_annotations.h"
#include "corelib/container/flat_hash_map.h"
#include "corelib/container/internal/hash_function_defaults.h"
#include "corelib/flags/commandlineflag.h"
#include "corelib/strings/string_view.h"
#include "corelib/synchronization/mutex.h"

#include <atomic>
#include <functional>
#include <vector>

namespace KVTx_corex {

// Flags by name; the names view the flags' own.
using CommandLineFlagMap =
    flat_hash_map<string_view, CommandLineFlag*, container_internal::StringHash,
                  container_internal::StringEq>;

// The flag of that name, or null; null for the empty name.
CommandLineFlag* FindCommandLineFlag(string_view name);

// Every registered flag that is not retired, by name.
CommandLineFlagMap GetAllFlags();

namespace flags_internal {

class FlagRegistry {
 public:
  // Created on first use, never destroyed.
  static FlagRegistry& GlobalRegistry();

  // `filename`, when not null, must name the flag's own file (after normalisation).
  void RegisterFlag(CommandLineFlag& flag, const char* filename) LOCKS_EXCLUDED(lock_);
  CommandLineFlag* FindFlag(string_view name) LOCKS_EXCLUDED(lock_);
  void ForEachFlag(const std::function<void(CommandLineFlag&)>& visitor) LOCKS_EXCLUDED(lock_);
  void Finalize() LOCKS_EXCLUDED(lock_);

 private:
  FlagRegistry() = default;

  // Flags registered and not yet moved into flat_flags_.
  CommandLineFlagMap flags_ GUARDED_BY(lock_);
  // Sorted by name; written once, before finalized_ is set, and read without the lock after.
  std::vector<CommandLineFlag*> flat_flags_;
  std::atomic<bool> finalized_{false};
  Mutex lock_;
};

// Registers `flag`; always returns true, so that it can initialise a static.
bool RegisterCommandLineFlag(CommandLineFlag& flag, const char* filename);

// Calls `visitor` for every registered flag, once each: the finalised ones in name order, then
// the late ones in no particular order.
void ForEachFlag(const std::function<void(CommandLineFlag&)>& visitor);

// Freezes the registered flags into the sorted vector; later calls do nothing.
void FinalizeRegistry();

// Whether the named flag exists, is not retired and was set from the command line.
bool SpecifiedOnCommandLine(string_view name);

}  // namespace flags_internal
}  // namespace KVTx_corex
