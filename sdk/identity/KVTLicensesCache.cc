/*
 * Finds a compressed text through the bundle, keeps its compressed bytes in a process-wide map
 * keyed by path, and inflates them anew for each call. The lock covers lookup, file read and
 * insertion; inflation runs after it is released. Only a successful read is stored, so a failed
 * read is tried again at the next call, while stored bytes are not read from disk again.
 */
#include "sdk/identity/KVTLicensesCache.h"

#include "platform/additions/data_zlib_additions.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/data.h"
#include "platform/foundation/file_io.h"
#include "platform/foundation/mutex.h"
#include "sdk/errors/error_reporting.h"

#include <map>

namespace {

// The compressed files are small (tens of KiB); this also bounds what a cached file may hold.
constexpr size_t kMaxCompressedSize = size_t{4} << 20;

struct Cache {
  platform::foundation::Mutex mutex;
  std::map<std::string, std::shared_ptr<platform::foundation::Data>, std::less<>>
      entries GUARDED_BY(mutex);
};

// The cache is never destroyed, so threads still running at process exit can use it.
Cache& TheCache() {
  static auto* cache = new Cache();
  return *cache;
}

}  // namespace

std::optional<std::string>
KVTLicensesCache::licenseWithName(std::string_view name,
                                  const std::shared_ptr<platform::foundation::Bundle>& bundle) {
  if (bundle == nullptr) return std::nullopt;
  std::optional<std::filesystem::path> path = bundle->pathForResource(name, "gz");
  if (!path.has_value()) return std::nullopt;

  // Shares ownership with the map entry, so the bytes can be used after the lock is released.
  std::shared_ptr<platform::foundation::Data> compressed;
  {
    platform::foundation::MutexLock lock(TheCache().mutex);
    auto it = TheCache().entries.find(path->native());
    if (it != TheCache().entries.end()) {
      compressed = it->second;
    } else {
      std::optional<std::string> bytes =
          platform::foundation::ReadFileAtMost(*path, kMaxCompressedSize, nullptr);
      if (!bytes.has_value()) return std::nullopt;
      compressed = platform::foundation::Data::create(std::move(*bytes));
      TheCache().entries.emplace(path->native(), compressed);
    }
  }

  std::optional<platform::foundation::Error> error;
  std::shared_ptr<platform::foundation::Data> inflated =
      KVTx_hbx_dataByInflatingData(compressed, &error, kMaxLicenseTextSize);
  if (inflated == nullptr) {
    // Inflation can return null without setting an error, hence the fallback reason.
    const std::string reason =
        error.has_value() ? error->localizedDescription() : std::string("empty data");
    KVTLogInternal(__func__, __FILE__, __LINE__, "Failed to inflate license data with error: %@",
                   reason);
    return std::nullopt;
  }
  return std::string(inflated->view());
}
