#pragma once

// The server-flag store of the log stack. This kit syncs no flags from a server, so every flag
// reads as unset: the log stack then sends single requests, samples nothing and carries no
// server token. The store's directory is where it, and the pseudonymous-ID store, keep files.
//
// Thread safety: every member may be called from any thread.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

class KVTx_FJQFlagora final {
 public:
  // Moves the store's files to "FJQFlagora" in the Caches directory; when that cannot be
  // created, logs "Could not create caches directory: %@" and keeps the current directory.
  static void useLocalCachesDirectory();
  // "FJQFlagora" in Application Support until `useLocalCachesDirectory`.
  static std::filesystem::path storeDirectory();

  // The flag's value; nullopt for every flag here.
  static std::optional<std::string> valueForFlag(std::string_view name);
};
