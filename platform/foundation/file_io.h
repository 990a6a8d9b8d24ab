#pragma once

// Whole-file reads and writes for the small files of the platform layer (user defaults,
// strings tables). Reads are bounded: a file over the caller's limit is refused (EFBIG), so
// that a damaged or hostile file cannot make the process allocate without bound; anything but
// a regular file (a FIFO, a device, a directory) is refused (EINVAL) without blocking. Writes
// are atomic: the bytes go to a temporary file of a unique name beside the target
// ("<file>.tmp.XXXXXX"), which is flushed and then renamed over the target, and the directory
// is flushed after the rename; readers (also in other processes) see the old or the new
// contents, never a mix. Temporaries that writers which died mid-write left behind (older than
// ten minutes) are removed by the next write of the same file.
//
// Errors are kPOSIXErrorDomain errors naming the file. Thread safety: pure functions.

#include "platform/foundation/error.h"

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform::foundation {

std::optional<std::string> ReadFileAtMost(const std::filesystem::path& path, size_t max_size,
                                          std::optional<Error>* error);

// Replaces the file with `bytes`, giving it permissions `mode` (before the umask).
bool WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes, mode_t mode,
                         std::optional<Error>* error);

}  // namespace platform::foundation
