#pragma once

// Files of the log stack. Events carry the host's API key and the anonymous cookie in clear (the
// collection service expects them so), so every directory is made owner-only (0700) and every
// file owner-read-write (0600), whatever the process's umask.
//
// Thread safety: free functions. A file replaced with `WriteFileAtomically` is never seen half
// written, whoever replaces it; event files have their own protocol (event_files.h).

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ravelog_files {

// The stack's own records (a context, the uploader's state) stay far below this; a larger file
// is damaged or foreign and is not read.
inline constexpr size_t kMaxRecordFileBytes = 64 * 1024;

// Creates `path` and its missing parents owner-only; an existing directory is narrowed to 0700.
bool CreatePrivateDirectory(const std::filesystem::path& path);

// Replaces `path` with `bytes` in one step (a temporary file renamed over it), mode 0600.
bool WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes);

// The whole file, or nullopt when it cannot be read. Files larger than `limit` bytes are
// refused, so a damaged or foreign file never makes the reader allocate without bound.
std::optional<std::string> ReadFile(const std::filesystem::path& path, size_t limit);

}  // namespace ravelog_files
