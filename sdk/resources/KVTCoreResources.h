#pragma once

// The process-wide resources of the kit's core bundle ("KVTCoreResources.bundle"), made once
// on first injection through the registry: 15 cached images, the core string table "KVTCore"
// (identifiers 1,000,000 to 1,000,025) and its shared counterpart (1,010,000 to 1,010,006),
// and the kit's fonts, registered in the background.
//
// The core bundle is looked for inside the bundle of KVTCoreResourcesConfiguration (set by the
// services start-up, or a host, before the first injection), then by its identifier among the
// loaded bundles, then inside the bundle of the kit's code. When none has it the resources
// still exist, over no bundle.
//
// Thread safety: as KVTResources; the configuration may be read and written from any thread.

#include "platform/foundation/mutex.h"
#include "sdk/resources/KVTResources.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// Where the core resources look for their bundle.
class KVTCoreResourcesConfiguration : public platform::foundation::Object {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  std::shared_ptr<platform::foundation::Bundle> bundle() const;
  void setBundle(std::shared_ptr<platform::foundation::Bundle> bundle);

 private:
  mutable platform::foundation::Mutex mutex_;
  std::shared_ptr<platform::foundation::Bundle> bundle_ GUARDED_BY(mutex_);
};

// The strings that time formatting reads.
class AZTimeFormattingResources {
 public:
  virtual ~AZTimeFormattingResources() = default;
  virtual std::string stringForID(int64_t string_id) const = 0;
  virtual std::string formatStringForID(int64_t string_id, uint64_t quantity,
                                        std::optional<std::string_view> default_value) const = 0;
};

class KVTCoreResources : public KVTResources, public AZTimeFormattingResources {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  static constexpr int32_t kCoreTableOffset = 1000000;
  static constexpr int32_t kSharedCoreTableOffset = 1010000;
  static constexpr char kCoreBundleIdentifier[] = "com.orbano.Maps.KVTCoreResources";

  // Null configuration: no configured bundle.
  static std::shared_ptr<KVTCoreResources>
  initWithConfiguration(const std::shared_ptr<KVTCoreResourcesConfiguration>& configuration);
  KVTCoreResources(Private, BundlePtr bundle);

  using KVTBaseResources::stringForID;
  std::string stringForID(int64_t string_id) const override {
    return KVTBaseResources::stringForID(string_id);
  }
  std::string
  formatStringForID(int64_t string_id, uint64_t quantity,
                    std::optional<std::string_view> default_value = std::nullopt) const override {
    return KVTBaseResources::formatStringForID(string_id, quantity, default_value);
  }
};
