#pragma once

// The kit's directories in the application's sandbox: finding (and creating) the standard
// directories, the kit's own sub-directories, emptying and ageing out directory contents,
// marking files as excluded from backup or protected until first unlock, and free space.
//
// No function throws or logs: failures show in the result (none, false, 0) and, for
// directory creation, in the error out-parameter.
//
// Thread safety: every function may be called from any thread. KVTDirectoryURL caches its
// answers process-wide (only successes), asking the file manager at most once at a time;
// concurrent removals in one directory are not coordinated.

#include "platform/foundation/error.h"
#include "platform/foundation/file_manager.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

// The standard directory, created if missing; none when the file manager fails. The first
// success is cached and returned from then on without touching the file system.
std::optional<std::filesystem::path>
KVTDirectoryURL(platform::foundation::SearchPathDirectory directory);

// KVTDirectoryURL(directory)/name, after creating it with its parents. Without a name the main
// bundle's identifier is used; with an empty one the standard directory itself is returned.
// None when the standard directory is unavailable. The sub-directory is returned even when
// creating it failed; the failure goes to `error` when given.
std::optional<std::filesystem::path>
KVTCreateDirectoryInDirectory(platform::foundation::SearchPathDirectory directory,
                              std::optional<std::string_view> name,
                              std::optional<platform::foundation::Error>* error);

// Removes everything directly inside the directory; false when it cannot be listed or any
// removal failed.
bool KVTDeleteDirectoryContents(const std::filesystem::path& directory);

// Removes the items directly inside the directory created more than `days` days ago; items
// whose creation date cannot be read are kept. False when listing or any removal failed.
bool KVTPurgeDirectoryContents(const std::filesystem::path& directory, int64_t days);

bool KVTSetSkipBackupAttribute(const std::filesystem::path& path);

// Under tests, YES without touching the file.
bool KVTSetProtectFileUntilFirstUserAuthentication(const std::filesystem::path& path);

// Bytes free on the file system holding `path` (by default the documents directory); 0 when
// that cannot be read.
uint64_t KVTFileSystemFreeSpaceInBytes(const std::optional<std::filesystem::path>& path);
