#pragma once

// The boot count every log event carries: how many boot sessions of the machine the log stack
// has seen, kept in the file "bootcount" of the log directory.
//
// Thread safety: call from one thread at a time per directory (the log writer's queue).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace ravelog_boot {

// The kernel's identifier of the current boot session, or nullopt when procfs has none.
std::optional<std::string> CurrentBootSessionID();

// The boot count under `bootSessionID`, updating "bootcount" in `directory`: the stored count
// within the same session, the stored count plus one under another (however many boots passed),
// 1 when there is no file. -1 without a session identifier, or when the file cannot be read,
// parsed or written.
int64_t BootCount(const std::filesystem::path& directory,
                  const std::optional<std::string>& bootSessionID);

}  // namespace ravelog_boot
