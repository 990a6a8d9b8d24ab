/*
 * Opens, wipes and deletes SQLite-backed cache stores, one directory per store. A descriptor works
 * out the paths from its name and opens the store on the first cacheStorage() call, keeping the
 * result, even a null one, unless the failure is worth retrying. Opening loads the model, prepares
 * the directory and adds the store; an unusable file is wiped and tried once more. Damage found
 * later comes back through a handler that holds only weak references. Locks are taken in one
 * order, the descriptor's and then the process-wide one, and both are released before the reset
 * handler runs.
 */
#include "tiles/KVTCacheStorage.h"

#include "platform/coredata/persistent_store_coordinator.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/string_format.h"
#include "sdk/errors/error_reporting.h"
#include "sdk/utils/directories.h"

#include <system_error>

namespace kvt_cache_storage {

constexpr char kDefaultModelName[] = "KVTCacheStorage";

// One store opened at a time in the whole process.
platform::foundation::Mutex& CoreDataInitializationGlobalLock() {
  // Allocated once and never freed, so the lock stays usable while other statics are being
  // destroyed at exit.
  static auto* lock = new platform::foundation::Mutex();
  return *lock;
}

void RemoveDirectory(const std::filesystem::path& directory) {
  // The error_code overload keeps a failed removal from throwing; a directory that does not exist
  // is no error either.
  std::error_code ignored;
  std::filesystem::remove_all(directory, ignored);
}

// Only a file that is no store of this model (damaged, another model's tables, a newer version)
// is wiped; every other failure leaves the file as it is.
bool IsUnusableStore(const std::optional<platform::foundation::Error>& error) {
  // The domain is compared before the code because error numbers have meaning only within their
  // domain. With no error at all the answer is false, so an unexplained failure never leads to a
  // wipe.
  if (!error.has_value() || error->domain() != platform::coredata::kCoreDataErrorDomain) {
    return false;
  }
  switch (error->code()) {
  case platform::coredata::kCoreDataErrorNotADatabase:
  case platform::coredata::kCoreDataErrorIncompatibleVersion:
  case platform::coredata::kCoreDataErrorSchemaMismatch:
    return true;
  default:
    return false;
  }
}

std::string ErrorText(const std::optional<platform::foundation::Error>& error) {
  return error.has_value() ? error->localizedDescription() : std::string("(null)");
}

}  // namespace kvt_cache_storage

// The inner list of statements is one schema version; a later version goes after it as a new list,
// since existing files were already built from this one. Blobs have their own tables, keyed by the
// row that owns them, so searching tiles or objects need not touch the large data. The indexes are
// not UNIQUE, so the schema itself does not stop two rows from sharing the same coordinates or
// name. A new table has to be named in .tables as well as created.
platform::coredata::ManagedObjectSchema KVTCacheStorageSchema() {
  return platform::coredata::ManagedObjectSchema{
      .migrations =
          {{
              "CREATE TABLE KVTCachedTile (id INTEGER PRIMARY KEY, type INTEGER NOT NULL, "
              "zoom INTEGER NOT NULL, xCoord INTEGER NOT NULL, yCoord INTEGER NOT NULL, "
              "touched INTEGER, validationTime INTEGER NOT NULL DEFAULT 0, perTileEpoch INTEGER, "
              "serverPerTileEpoch INTEGER, size INTEGER NOT NULL DEFAULT 0, versionID TEXT)",
              "CREATE TABLE KVTCachedTileBlob (tile INTEGER PRIMARY KEY REFERENCES "
              "KVTCachedTile(id) ON DELETE CASCADE, data BLOB NOT NULL)",
              "CREATE TABLE KVTCachedTileProtoBlob (tile INTEGER PRIMARY KEY REFERENCES "
              "KVTCachedTile(id) ON DELETE CASCADE, data BLOB NOT NULL)",
              "CREATE TABLE KVTCacheProperty (id INTEGER PRIMARY KEY, type INTEGER NOT NULL, "
              "name TEXT NOT NULL, value BLOB)",
              "CREATE TABLE KVTCachedObject (id INTEGER PRIMARY KEY, type INTEGER NOT NULL, "
              "name TEXT NOT NULL, updatedDate REAL, version INTEGER NOT NULL DEFAULT 0)",
              "CREATE TABLE KVTCachedObjectBlob (parent INTEGER PRIMARY KEY REFERENCES "
              "KVTCachedObject(id) ON DELETE CASCADE, data BLOB NOT NULL)",
              "CREATE INDEX KVTCachedTileByCoords ON KVTCachedTile (type, zoom, xCoord, yCoord)",
              "CREATE INDEX KVTCachedTileByTouched ON KVTCachedTile (type, touched)",
              "CREATE INDEX KVTCachePropertyByName ON KVTCacheProperty (type, name)",
              "CREATE INDEX KVTCachedObjectByName ON KVTCachedObject (type, name)",
          }},
      .tables = {"KVTCachedTile", "KVTCachedTileBlob", "KVTCachedTileProtoBlob", "KVTCacheProperty",
                 "KVTCachedObject", "KVTCachedObjectBlob"}};
}

std::string KVTCacheStorageEscapedName(std::string_view name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(name.size());
  for (const char c : name) {
    // Plain char may be signed, and a byte from 0x80 up would then give a negative index into
    // kHex.
    const auto b = static_cast<unsigned char>(c);
    if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '_' ||
        b == '-') {
      out.push_back(c);
    } else {
      // One byte becomes three characters: '/' is 0x2F, so "a/b" becomes "a%2Fb". '%' is itself
      // escaped, as %25, so two different names never give the same result.
      out.push_back('%');
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 0xF]);
    }
  }
  return out;
}

// ----- KVTCacheStorage

constinit const platform::foundation::ObjectClass KVTCacheStorage::kClass{
    "KVTCacheStorage", &platform::foundation::Object::kClass};

KVTCacheStorage::KVTCacheStorage(Private,
                                 std::shared_ptr<const platform::coredata::ManagedObjectModel> model)
    : model_(std::move(model)) {}

bool KVTCacheStorage::createStorageDirectoryIfNeeded(const std::filesystem::path& directory) {
  std::error_code error;
  // Success is judged by the error code, because create_directories also returns false when the
  // directory already exists.
  std::filesystem::create_directories(directory, error);
  if (!error) {
    // Cached tiles are the user's whereabouts: owner-only.
    std::filesystem::permissions(directory, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace, error);
  }
  // Catches a failure of either step above: a directory that cannot be made owner-only counts as
  // not created, and no store is put in it.
  if (error) {
    KVTReportErrorInternal(false, __func__, __FILE__, __LINE__, "directory",
                           "KVTCacheStorage failed to create directory %@ -- %@",
                           directory.string().c_str(), error.message().c_str());
    return false;
  }
  KVTSetSkipBackupAttribute(directory);
  KVTSetProtectFileUntilFirstUserAuthentication(directory);
  return true;
}

std::shared_ptr<KVTCacheStorage>
KVTCacheStorage::initWithCacheStorageDescriptor(const KVTCacheStorageDescriptorImpl& descriptor,
                                                bool* didReset, bool* retryable) {
  // Both outputs are set first, so each early return below leaves them defined. A missing bundle
  // or model thus reports retryable as false, and the descriptor will not try again.
  if (didReset != nullptr) *didReset = false;
  if (retryable != nullptr) *retryable = false;
  // The descriptor holds its bundle as a plain Object; a null one or one of another class ends
  // here.
  auto bundle = std::dynamic_pointer_cast<platform::foundation::Bundle>(descriptor.modelBundle());
  if (bundle == nullptr) return nullptr;
  const std::optional<std::filesystem::path> resource =
      bundle->pathForResource(descriptor.modelName(), "momd");
  if (!resource.has_value()) return nullptr;
  auto model = platform::coredata::ManagedObjectModel::modelWithContentsOfFile(
      *resource, KVTCacheStorageSchema());
  if (model == nullptr) return nullptr;

  const std::filesystem::path directory = descriptor.persistentStoreDirectory();
  if (!createStorageDirectoryIfNeeded(directory)) return nullptr;
  const std::filesystem::path file = descriptor.storeFile();
  auto coordinator = platform::coredata::PersistentStoreCoordinator::initWithManagedObjectModel(model);
  std::optional<platform::foundation::Error> error;
  // The first attempt may migrate an older file in place. Its error decides what follows: keep the
  // file and give up, or wipe it and start again.
  if (!coordinator->addSQLiteStore(file, {.automaticMigration = true, .inferMappingModel = true},
                                   &error)) {
    if (!kvt_cache_storage::IsUnusableStore(error)) {
      // Locked by another process, not ours to write, or a migration that could not finish:
      // the file may hold another process's saves, so it stays and nothing is opened now.
      KVTReportErrorInternal(false, __func__, __FILE__, __LINE__, "store",
                             "Failed to create persistent store for %@ -- %@",
                             file.string().c_str(), kvt_cache_storage::ErrorText(error).c_str());
      if (retryable != nullptr) {
        *retryable = error.has_value() && error->code() == platform::coredata::kCoreDataErrorBusy;
      }
      return nullptr;
    }
    // Set before the wipe and not after the second attempt, so the owner learns that the old
    // contents are gone even when no new store can be opened.
    if (didReset != nullptr) *didReset = true;
    kvt_cache_storage::RemoveDirectory(directory);
    error.reset();
    // The wipe removed the directory too, so it is made again with its permissions and attributes
    // before SQLite creates a file in it. The new file has nothing to migrate, hence the empty
    // options.
    if (!createStorageDirectoryIfNeeded(directory) ||
        !coordinator->addSQLiteStore(file, {}, &error)) {
      KVTReportErrorInternal(false, __func__, __FILE__, __LINE__, "store",
                             "Failed to create persistent store for %@ -- %@",
                             file.string().c_str(), kvt_cache_storage::ErrorText(error).c_str());
      return nullptr;
    }
  }
  auto storage = std::make_shared<KVTCacheStorage>(Private{}, std::move(model));
  storage->coordinator_ = coordinator;
  storage->cacheDirectory_ = directory;
  // Damage SQLite meets later takes the same path as a store that would not open: wiped and
  // made afresh, once, and the descriptor's owners told.
  std::weak_ptr<platform::coredata::PersistentStoreCoordinator> weakCoordinator = coordinator;
  // shared_from_this needs the descriptor to be owned by a shared_ptr, as initWithName makes it.
  // The const is cast away because storeWasReset changes the descriptor.
  auto owner = std::static_pointer_cast<KVTCacheStorageDescriptorImpl>(
      std::const_pointer_cast<platform::foundation::Object>(descriptor.shared_from_this()));
  std::weak_ptr<KVTCacheStorageDescriptorImpl> weakOwner = owner;
  // The coordinator keeps this handler, and the descriptor keeps the coordinator through its
  // storage. Strong captures would close that circle and none of them would be freed. The paths
  // are copied because the handler can run long after this function has returned.
  coordinator->setCorruptionHandler([weakCoordinator, weakOwner, directory, file] {
    auto strong = weakCoordinator.lock();
    if (strong == nullptr) return;
    std::optional<platform::foundation::Error> reopenError;
    // The inner callback captures by reference, so it may be used only while this call lasts.
    const bool reopened = strong->reopenAfterWiping(
        [&] {
          kvt_cache_storage::RemoveDirectory(directory);
          KVTCacheStorage::createStorageDirectoryIfNeeded(directory);
        },
        &reopenError);
    if (!reopened) {
      KVTReportErrorInternal(false, __func__, __FILE__, __LINE__, "store",
                             "Failed to create persistent store for %@ -- %@",
                             file.string().c_str(),
                             kvt_cache_storage::ErrorText(reopenError).c_str());
    }
    // The owner is told whether or not the reopening worked, provided it still exists.
    if (auto descriptor = weakOwner.lock()) descriptor->storeWasReset();
  });
  return storage;
}

void KVTCacheStorage::deleteStoreFiles() {
  // The store is closed before its files go, so SQLite is not left working on files that have been
  // deleted.
  if (coordinator_ != nullptr) coordinator_->removePersistentStores();
  if (!cacheDirectory_.empty()) kvt_cache_storage::RemoveDirectory(cacheDirectory_);
}

// ----- KVTCacheStorageDescriptorImpl

std::shared_ptr<KVTCacheStorageDescriptorImpl> KVTCacheStorageDescriptorImpl::initWithName(
    std::string name, std::shared_ptr<platform::foundation::Object> modelBundle,
    std::optional<std::string> modelName, std::filesystem::path directory,
    std::function<void()> resetHandler) {
  // make_shared needs a public constructor; the Private tag keeps outside code from calling it. A
  // missing model name falls back to the default here, so modelName() always has a value to
  // return.
  return std::make_shared<KVTCacheStorageDescriptorImpl>(
      Private{}, std::move(name), std::move(modelBundle),
      modelName.value_or(kvt_cache_storage::kDefaultModelName), std::move(directory),
      std::move(resetHandler));
}

KVTCacheStorageDescriptorImpl::KVTCacheStorageDescriptorImpl(
    Private, std::string name, std::shared_ptr<platform::foundation::Object> modelBundle,
    std::string modelName, std::filesystem::path directory, std::function<void()> resetHandler)
    : name_(std::move(name)),
      modelBundle_(std::move(modelBundle)),
      modelName_(std::move(modelName)),
      directory_(std::move(directory)),
      resetHandler_(std::move(resetHandler)) {}

std::filesystem::path KVTCacheStorageDescriptorImpl::persistentStoreDirectoryWithName(
    std::string_view name, const std::filesystem::path& parent) {
  // The name "Objects" gives "KVTCacheStorage-Objects". Two descriptors with the same name and
  // parent therefore share one directory, and wiping one store wipes the other's files.
  return parent / ("KVTCacheStorage-" + KVTCacheStorageEscapedName(name));
}

std::filesystem::path KVTCacheStorageDescriptorImpl::persistentStoreDirectory() const {
  return persistentStoreDirectoryWithName(name_, directory_);
}

std::filesystem::path KVTCacheStorageDescriptorImpl::storeFile() const {
  return persistentStoreDirectory() / (KVTCacheStorageEscapedName(name_) + ".sqlite");
}

uint64_t KVTCacheStorageDescriptorImpl::fileSystemFreeSpace() const {
  // Asks about the parent directory, because the store's own directory need not exist before the
  // store is opened.
  return KVTFileSystemFreeSpaceInBytes(directory_);
}

std::string KVTCacheStorageDescriptorImpl::description() const {
  return platform::foundation::StringWithFormat("<%s: %p %s>", "KVTCacheStorageDescriptor",
                                                static_cast<const void*>(this), name_);
}

std::shared_ptr<KVTCacheStorage> KVTCacheStorageDescriptorImpl::cacheStorage() {
  // Kept in a local so that the handler can be called after the lock has been released.
  bool didReset = false;
  std::shared_ptr<KVTCacheStorage> storage;
  {
    platform::foundation::MutexLock lock(mutex_);
    // A separate flag is needed because null is also a final answer: after a lasting failure,
    // later calls return null at once without touching the disk.
    if (!isStorageInitialized_) {
      platform::foundation::MutexLock global(kvt_cache_storage::CoreDataInitializationGlobalLock());
      bool retryable = false;
      cacheStorage_ = KVTCacheStorage::initWithCacheStorageDescriptor(*this, &didReset, &retryable);
      // A store another process held is tried again by the next caller.
      isStorageInitialized_ = !retryable;
    }
    storage = cacheStorage_;
  }
  if (didReset) callResetHandler();
  return storage;
}

void KVTCacheStorageDescriptorImpl::deleteStoreFiles() {
  {
    platform::foundation::MutexLock lock(mutex_);
    // An open store has to be closed first, which only the storage object can do. Without one, the
    // directory is removed by its computed path, which also clears files left by an earlier run.
    if (cacheStorage_ != nullptr) {
      cacheStorage_->deleteStoreFiles();
    } else {
      kvt_cache_storage::RemoveDirectory(persistentStoreDirectory());
    }
  }
  callResetHandler();
}

void KVTCacheStorageDescriptorImpl::storeWasReset() {
  callResetHandler();
}

void KVTCacheStorageDescriptorImpl::callResetHandler() {
  std::function<void()> handler;
  {
    platform::foundation::MutexLock lock(mutex_);
    // Taking the handler out under the lock makes it run once at most: if two threads arrive
    // together, one gets it and the other gets an empty function. Wipes and deletions share that
    // single run.
    handler = std::exchange(resetHandler_, nullptr);
  }
  // Called with the lock released, so a handler that calls back into this descriptor does not wait
  // on its own thread.
  if (handler) handler();
}
