#include "sdk/utils/directories.h"

#include "platform/foundation/bundle.h"
#include "ui/kits/viewkit/shared_helpers.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>

using platform::foundation::FileManager;
using platform::foundation::SearchPathDirectory;

std::optional<std::filesystem::path> KVTDirectoryURL(SearchPathDirectory directory) {
  static std::recursive_mutex monitor;
  static std::map<SearchPathDirectory, std::filesystem::path> cache;
  std::lock_guard<std::recursive_mutex> lock(monitor);
  if (auto it = cache.find(directory); it != cache.end()) return it->second;
  auto url = FileManager::defaultManager()->URLForDirectory(directory, true, nullptr);
  if (url) cache.emplace(directory, *url);
  return url;
}

std::optional<std::filesystem::path>
KVTCreateDirectoryInDirectory(SearchPathDirectory directory, std::optional<std::string_view> name,
                              std::optional<platform::foundation::Error>* error) {
  auto base = KVTDirectoryURL(directory);
  if (!base) return std::nullopt;
  std::string component;
  if (name) {
    component = std::string(*name);
  } else {
    component = platform::foundation::Bundle::mainBundle()->bundleIdentifier().value_or("");
  }
  if (component.empty()) return base;
  std::filesystem::path url = *base / component;
  std::optional<platform::foundation::Error> failure;
  if (!FileManager::defaultManager()->createDirectoryAtPath(url, true, &failure) &&
      error != nullptr) {
    *error = std::move(failure);
  }
  return url;
}

bool KVTDeleteDirectoryContents(const std::filesystem::path& directory) {
  const auto manager = FileManager::defaultManager();
  const auto items = manager->contentsOfDirectoryAtPath(directory, nullptr);
  if (!items) return false;
  bool ok = true;
  for (const auto& item : *items) ok = manager->removeItemAtPath(item, nullptr) && ok;
  return ok;
}

bool KVTPurgeDirectoryContents(const std::filesystem::path& directory, int64_t days) {
  const auto manager = FileManager::defaultManager();
  const auto items = manager->contentsOfDirectoryAtPath(directory, nullptr);
  if (!items) return false;
  // Bounded so that the product cannot overflow; ten thousand years keeps everything.
  constexpr int64_t kMaxDays = 3650000;
  days = std::clamp(days, -kMaxDays, kMaxDays);
  const auto cutoff = std::chrono::system_clock::now() - std::chrono::seconds(days * 86400);
  bool ok = true;
  for (const auto& item : *items) {
    const auto created = manager->creationDateOfItemAtPath(item, nullptr);
    if (created && *created < cutoff) ok = manager->removeItemAtPath(item, nullptr) && ok;
  }
  return ok;
}

bool KVTSetSkipBackupAttribute(const std::filesystem::path& path) {
  return FileManager::defaultManager()->setExcludedFromBackup(path, true, nullptr);
}

bool KVTSetProtectFileUntilFirstUserAuthentication(const std::filesystem::path& path) {
  if (KVTx_ZJCSIsTesting()) return true;
  return FileManager::defaultManager()->setProtectionCompleteUntilFirstUserAuthentication(path,
                                                                                          nullptr);
}

uint64_t KVTFileSystemFreeSpaceInBytes(const std::optional<std::filesystem::path>& path) {
  const auto manager = FileManager::defaultManager();
  const std::filesystem::path target = path ? *path : FileManager::homeDirectory() / "Documents";
  return manager->freeSpaceOfFileSystemAtPath(target, nullptr).value_or(0);
}
