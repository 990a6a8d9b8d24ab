#pragma once

// Reading a flag file whole, for both command-line layers. Flag files come from the user, so
// only regular files are read (a FIFO, a terminal or a device such as /dev/zero might block or
// never end), reading is bounded, and every file is known by its identity on disk: a file that
// names itself, directly or through others, is recognised however its name is spelt.

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace KVTx_corex {
namespace flags_internal {

// Larger flag files are refused.
inline constexpr size_t kMaxFlagFileBytes = size_t{16} << 20;

// Device and inode of an open file.
struct FlagFileId {
  dev_t device = 0;
  ino_t inode = 0;
  friend bool operator==(const FlagFileId&, const FlagFileId&) = default;
};

enum class FlagFileStatus {
  kOk,
  kCannotOpen,  // errno says why (EINVAL: not a regular file)
  kReadError,   // errno says why
  kTooLarge,
};

// Reads the file at `path` into *contents and gives its identity. On failure *contents is
// unspecified.
FlagFileStatus ReadFlagFile(const std::string& path, std::string* contents, FlagFileId* id);

}  // namespace flags_internal
}  // namespace KVTx_corex
