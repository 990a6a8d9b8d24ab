/*
 * Keeps one store directory for the whole process, guarded by a mutex. Opting in to the caches
 * directory replaces whatever was chosen before; otherwise the first request for the directory
 * settles on a default and remembers it. Paths are returned by value, so a caller that asked
 * before the opt-in keeps the old one.
 */
#include "metrics/flags/flagora.h"

#include "metrics/logging/log_message.h"
#include "metrics/ravelog/private_files.h"
#include "platform/foundation/file_manager.h"
#include "platform/foundation/mutex.h"

namespace {

using platform::foundation::FileManager;
using platform::foundation::SearchPathDirectory;

platform::foundation::Mutex directoryMutex;
std::optional<std::filesystem::path> chosenDirectory GUARDED_BY(directoryMutex);

}  // namespace

void KVTx_FJQFlagora::useLocalCachesDirectory() {
  std::optional<platform::foundation::Error> error;
  const auto caches =
      FileManager::defaultManager()->URLForDirectory(SearchPathDirectory::kCaches, true, &error);
  // The choice changes only once the directory has been created; on failure the earlier choice, or
  // the later default, stands.
  if (caches && ravelog_files::CreatePrivateDirectory(*caches / "FJQFlagora")) {
    platform::foundation::MutexLock lock(directoryMutex);
    chosenDirectory = *caches / "FJQFlagora";
    return;
  }
  // The error is unset when the caches directory was found but the subdirectory could not be
  // created, hence the substitute text.
  WVILogInternal(KVTx_WVILogLevelError, __FILE__, __func__, __LINE__, std::nullopt,
                 "Could not create caches directory: %@",
                 {KVTx_WVISafeStringParameter::parameterWithString(
                     error ? error->localizedDescription() : std::string("not a directory"), 1)});
}

std::filesystem::path KVTx_FJQFlagora::storeDirectory() {
  platform::foundation::MutexLock lock(directoryMutex);
  if (!chosenDirectory) {
    std::optional<platform::foundation::Error> error;
    const auto support = FileManager::defaultManager()->URLForDirectory(
        SearchPathDirectory::kApplicationSupport, false, &error);
    chosenDirectory = support.value_or(FileManager::homeDirectory()) / "FJQFlagora";
  }
  return *chosenDirectory;
}

std::optional<std::string> KVTx_FJQFlagora::valueForFlag(std::string_view) {
  return std::nullopt;
}
