#include "corelib/flags/flag_registry.h"

#include "corelib/flags/usage_config.h"
#include "corelib/strings/str_cat.h"

#include <algorithm>
#include <cstdlib>
#include <string>

namespace KVTx_corex {
namespace flags_internal {
namespace {

[[noreturn]] void ExitOnRegistrationConflict(const std::string& message) {
  ReportUsageError(message, true);
  std::exit(1);
}

// Two flags claimed one name: says why that cannot be and ends the process, unless both are
// the same retirement.
void CheckDuplicate(const CommandLineFlag& old_flag, const CommandLineFlag& new_flag) {
  const string_view name = new_flag.Name();
  if (old_flag.IsRetired() != new_flag.IsRetired()) {
    const CommandLineFlag& defined = old_flag.IsRetired() ? new_flag : old_flag;
    ExitOnRegistrationConflict(StrCat("Retired flag '", name, "' was defined normally in file '",
                                      defined.Filename(), "'."));
  }
  if (old_flag.KVTx_TypeId() != new_flag.KVTx_TypeId()) {
    ExitOnRegistrationConflict(StrCat("Flag '", name,
                                      "' was defined more than once but with differing types. "
                                      "Defined in files '",
                                      old_flag.Filename(), "' and '", new_flag.Filename(), "'."));
  }
  if (old_flag.IsRetired()) return;
  const std::string old_file = old_flag.Filename();
  const std::string new_file = new_flag.Filename();
  if (old_file != new_file) {
    ExitOnRegistrationConflict(StrCat("Flag '", name, "' was defined more than once (in files '",
                                      old_file, "' and '", new_file, "')."));
  }
  ExitOnRegistrationConflict(StrCat(
      "Something is wrong with flag '", name, "' in file '", new_file, "'. One possibility: file '",
      new_file,
      "' is being linked both statically and dynamically into this executable. e.g. some files "
      "listed as srcs to a test and also listed as srcs of some shared lib deps of the same "
      "test."));
}

bool NameLess(const CommandLineFlag* a, const CommandLineFlag* b) {
  return a->Name() < b->Name();
}

}  // namespace

FlagRegistry& FlagRegistry::GlobalRegistry() {
  static FlagRegistry* const registry = new FlagRegistry;
  return *registry;
}

void FlagRegistry::RegisterFlag(CommandLineFlag& flag, const char* filename) {
  if (filename != nullptr) {
    const std::string normalized = GetUsageConfig().filename_normalizer(filename);
    if (flag.Filename() != normalized) {
      ExitOnRegistrationConflict(StrCat("Inconsistency between flag object and registration for "
                                        "flag '",
                                        flag.Name(),
                                        "', likely due to duplicate flags or an ODR violation. "
                                        "Relevant files: ",
                                        flag.Filename(), " and ", filename));
    }
  }
  CommandLineFlag* old_flag;
  {
    MutexLock lock(&lock_);
    const auto [it, inserted] = flags_.try_emplace(flag.Name(), &flag);
    if (inserted) return;
    old_flag = it->second;
  }
  // Outside the lock: the conflict texts read both flags' file names.
  CheckDuplicate(*old_flag, flag);
}

CommandLineFlag* FlagRegistry::FindFlag(string_view name) {
  if (finalized_.load(std::memory_order_acquire)) {
    const auto it = std::lower_bound(
        flat_flags_.begin(), flat_flags_.end(), name,
        [](const CommandLineFlag* flag, string_view key) { return flag->Name() < key; });
    if (it != flat_flags_.end() && (*it)->Name() == name) return *it;
  }
  MutexLock lock(&lock_);
  const auto it = flags_.find(name);
  return it != flags_.end() ? it->second : nullptr;
}

void FlagRegistry::ForEachFlag(const std::function<void(CommandLineFlag&)>& visitor) {
  if (finalized_.load(std::memory_order_acquire)) {
    for (CommandLineFlag* flag : flat_flags_) visitor(*flag);
  }
  MutexLock lock(&lock_);
  for (const auto& [name, flag] : flags_) visitor(*flag);
}

void FlagRegistry::Finalize() {
  MutexLock lock(&lock_);
  if (finalized_.load(std::memory_order_relaxed)) return;
  flat_flags_.reserve(flags_.size());
  for (const auto& [name, flag] : flags_) flat_flags_.push_back(flag);
  std::sort(flat_flags_.begin(), flat_flags_.end(), NameLess);
  flags_.clear();
  finalized_.store(true, std::memory_order_release);
}

bool RegisterCommandLineFlag(CommandLineFlag& flag, const char* filename) {
  FlagRegistry::GlobalRegistry().RegisterFlag(flag, filename);
  return true;
}

void ForEachFlag(const std::function<void(CommandLineFlag&)>& visitor) {
  FlagRegistry::GlobalRegistry().ForEachFlag(visitor);
}

void FinalizeRegistry() {
  FlagRegistry::GlobalRegistry().Finalize();
}

bool SpecifiedOnCommandLine(string_view name) {
  if (name.empty()) return false;
  const CommandLineFlag* flag = FlagRegistry::GlobalRegistry().FindFlag(name);
  return flag != nullptr && !flag->IsRetired() && flag->IsSpecifiedOnCommandLine();
}

}  // namespace flags_internal

CommandLineFlag* FindCommandLineFlag(string_view name) {
  if (name.empty()) return nullptr;
  return flags_internal::FlagRegistry::GlobalRegistry().FindFlag(name);
}

CommandLineFlagMap GetAllFlags() {
  CommandLineFlagMap result;
  flags_internal::ForEachFlag([&](CommandLineFlag& flag) {
    if (!flag.IsRetired()) result.try_emplace(flag.Name(), &flag);
  });
  return result;
}

}  // namespace KVTx_corex
