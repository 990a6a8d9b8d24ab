#pragma once

// The service's tier override, applied by the log writers. The uploader keeps the override of
// the last reply in its state file ("state" in the log directory); a writer puts the events of
// a log source the override names into contexts of the override's tier instead of its
// configured one. When the uploader changes the stored override it calls
// NoteTierOverrideChanged, and every writer of the process reads the state file again before
// its next event; a writer reads it anyway before its first event, so writers of a later
// process start with the stored override.
//
// Thread safety: free functions, callable from any thread.

#include <cstdint>
#include <filesystem>
#include <optional>

// Counts the changes of the stored override in this process.
uint64_t TierOverrideGeneration();
void NoteTierOverrideChanged();

// The writers' tier number (0 default, 1 unmetered or daily, 2 fast while the radio is awake)
// that the override stored in `state_file` gives `log_source`. None when the file is absent or
// damaged (the uploader reports that), holds no override, names no such source, or gives a tier
// the writers have no number for (unmetered only, never): such events keep their configured
// tier.
std::optional<int> StoredTierForLogSource(const std::filesystem::path& state_file,
                                          int32_t log_source);
