#pragma once

// The kit's on-disk cache stores. A descriptor (`KVTCacheStorageDescriptorImpl`) names one store
// ("Tiles", "Objects", or a per-map name) under the kit's cache directory and opens it the first
// time a cache asks; `KVTCacheStorage` is the opened store.
//
// Layout: <directory>/KVTCacheStorage-<name>/<name>.sqlite (with SQLite's -wal and -shm files),
// the store directory owner-only (0700). Names are escaped for the file system: every byte
// outside [A-Za-z0-9_-] becomes %XX, so a name can never reach outside the cache directory.
//
// File protocol: the descriptor owns its store directory. It creates it when opening and
// removes it only when wiping a store that could not be opened (or that SQLite later finds
// damaged) and in `deleteStoreFiles`; the caches only read and write rows through the store's
// coordinator (platform/coredata), one transaction per save.
//
// A store that cannot be added (not a database, a damaged file, another model's tables) is
// wiped and made afresh once, and the descriptor's reset handler runs once; when even that fails,
// "Failed to create persistent store for %@ -- %@" is reported and the store stays unavailable.
// A store that is only locked by another process, read-only, or whose migration could not be
// written (a full disk) is never wiped: it is reported the same way and left as it is; a locked
// one is tried again by the next `cacheStorage()`.
//
// Threads: any; opening holds the descriptor's lock and a process-wide lock, so no two stores are
// opened at once. The reset handler runs on the calling thread with no lock held.

#include "platform/coredata/managed_object_model.h"
#include "platform/foundation/mutex.h"
#include "sdk/interfaces/tiles.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform::coredata {
class PersistentStoreCoordinator;
}

class KVTCacheStorageDescriptorImpl;

// The tables of the cache stores, version by version (migrations only add).
platform::coredata::ManagedObjectSchema KVTCacheStorageSchema();
// `name` with every byte outside [A-Za-z0-9_-] written as %XX (upper-case hex).
std::string KVTCacheStorageEscapedName(std::string_view name);

class KVTCacheStorage final : public platform::foundation::Object {
  struct Private {};

 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  // Null when the model resource is missing or the store cannot be opened even afresh;
  // `didReset` (may be null) tells whether the store had to be wiped, `retryable` (may be null)
  // whether the failure was another process holding the file (worth a later try).
  static std::shared_ptr<KVTCacheStorage>
  initWithCacheStorageDescriptor(const KVTCacheStorageDescriptorImpl& descriptor, bool* didReset,
                                 bool* retryable = nullptr);
  // Creates the directory (owner-only) if needed, excluded from backup; reports failures.
  static bool createStorageDirectoryIfNeeded(const std::filesystem::path& directory);

  KVTCacheStorage(Private, std::shared_ptr<const platform::coredata::ManagedObjectModel> model);

  // Closes the store and removes its directory; errors are ignored.
  void deleteStoreFiles();

  const std::shared_ptr<const platform::coredata::ManagedObjectModel>& managedObjectModel() const {
    return model_;
  }
  const std::shared_ptr<platform::coredata::PersistentStoreCoordinator>&
  persistentStoreCoordinator() const {
    return coordinator_;
  }
  const std::filesystem::path& cacheDirectoryURL() const { return cacheDirectory_; }

 private:
  const std::shared_ptr<const platform::coredata::ManagedObjectModel> model_;
  std::shared_ptr<platform::coredata::PersistentStoreCoordinator> coordinator_;
  std::filesystem::path cacheDirectory_;
};

class KVTCacheStorageDescriptorImpl final : public KVTCacheStorageDescriptor {
  struct Private {};

 public:
  static std::shared_ptr<KVTCacheStorageDescriptorImpl>
  initWithName(std::string name, std::shared_ptr<platform::foundation::Object> modelBundle,
               std::optional<std::string> modelName, std::filesystem::path directory,
               std::function<void()> resetHandler = nullptr);
  // parent / "KVTCacheStorage-<escaped name>".
  static std::filesystem::path persistentStoreDirectoryWithName(std::string_view name,
                                                                const std::filesystem::path& parent);

  KVTCacheStorageDescriptorImpl(Private, std::string name,
                                std::shared_ptr<platform::foundation::Object> modelBundle,
                                std::string modelName, std::filesystem::path directory,
                                std::function<void()> resetHandler);

  std::string name() const override { return name_; }
  std::filesystem::path storageDirectory() const override { return directory_; }
  void deleteStoreFiles() override;
  std::shared_ptr<KVTCacheStorage> cacheStorage() override;
  std::filesystem::path persistentStoreDirectory() const override;
  uint64_t fileSystemFreeSpace() const override;
  // "<KVTCacheStorageDescriptor: 0x… name>".
  std::string description() const override;

  const std::shared_ptr<platform::foundation::Object>& modelBundle() const { return modelBundle_; }
  const std::string& modelName() const { return modelName_; }
  // <store directory>/<escaped name>.sqlite.
  std::filesystem::path storeFile() const;
  // Called when the open store met damage and was wiped: runs the reset handler once.
  void storeWasReset();

 private:
  void callResetHandler();

  const std::string name_;
  const std::shared_ptr<platform::foundation::Object> modelBundle_;
  const std::string modelName_;
  const std::filesystem::path directory_;
  mutable platform::foundation::Mutex mutex_;
  bool isStorageInitialized_ GUARDED_BY(mutex_) = false;
  std::shared_ptr<KVTCacheStorage> cacheStorage_ GUARDED_BY(mutex_);
  std::function<void()> resetHandler_ GUARDED_BY(mutex_);
};
