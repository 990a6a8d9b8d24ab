#pragma once

// A server resource (an icon, an image, style data) as the resource manager hands it out: what
// came back for a URL, when, and whether it is usable. Immutable but for the image, which is
// decoded from the data on first use.
//
// Types: 1 failed (any error or an unusable reply), 2 failed because the device was offline or
// the request timed out, 3 image, 4 binary data, 5 HTML text, 6 SVG image; 3 to 6 are valid.
// A request time below 0 marks a resource that never goes stale (offline and data-URL
// resources). Failures are kept for five minutes, valid resources for a day.
//
// Archived (keyed archive; the image itself is not archived) under "kStringURL",
// "kResourceTypeKey", "kDataKey", "kServerHashKey" and "kLastRequestKey". Archives come from the
// disk cache: a damaged one, or one with an unknown type, reads back as null.
//
// Threads: any; the image is decoded once under the resource's own lock.

#include "platform/foundation/keyed_archive.h"
#include "platform/foundation/mutex.h"
#include "platform/foundation/object.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class KVTTimingClock;
namespace platform::dispatch {
class Queue;
}  // namespace platform::dispatch
namespace platform::uikit {
class Image;
}  // namespace platform::uikit

class KVTServerResource final : public platform::foundation::Object,
                                public platform::foundation::Coding {
  struct Private {};

 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  enum Type : int32_t {
    kFailed = 1,
    kFailedOffline = 2,
    kImage = 3,
    kBinary = 4,
    kHTML = 5,
    kSVG = 6,
  };

  static std::shared_ptr<KVTServerResource>
  initWithURLString(std::string urlString, std::shared_ptr<platform::uikit::Image> image,
                    std::optional<std::string> data, int32_t type, int64_t serverHash,
                    int64_t requestTime);
  // Type 2 for the error codes -1009 (offline) and -1001 (timed out), else 1 (also without an
  // error).
  static std::shared_ptr<KVTServerResource>
  errorResourceWithURLString(std::string urlString,
                             const std::optional<platform::foundation::Error>& error,
                             int64_t requestTime);
  static std::shared_ptr<KVTServerResource>
  offlineResourceWithURLString(std::string urlString, std::shared_ptr<platform::uikit::Image> image);
  // A "data:image/..." URL whose payload decodes to bytes; null for anything else.
  static std::shared_ptr<KVTServerResource> resourceWithImageDataURLString(const std::string& url);
  static std::shared_ptr<KVTServerResource> resourceWithArchivedData(const std::string& data);
  static constexpr int64_t validResourceUpdateInterval() { return 86'400'000; }
  static constexpr int64_t errorResourceUpdateInterval() { return 300'000; }
  static constexpr bool supportsSecureCoding() { return true; }

  KVTServerResource(Private, std::string urlString, std::shared_ptr<platform::uikit::Image> image,
                    std::optional<std::string> data, int32_t type, int64_t serverHash,
                    int64_t requestTime);

  bool isValid() const { return type_ >= kImage && type_ <= kSVG; }
  // Stale when its time is up by the clock's milliseconds; a type-2 failure is stale at once
  // while the network parameters disable caching failed resources.
  bool isStaleWithClock(const KVTTimingClock& clock) const;
  std::shared_ptr<KVTServerResource> refreshedResourceWithTime(int64_t requestTime) const;
  std::optional<std::string> archivedData() const;
  // The given image, or the data decoded once for type 3; null for other types and for data
  // that does not decode.
  std::shared_ptr<platform::uikit::Image> image() const;
  bool isImageDataInvalid() const;

  int32_t type() const { return type_; }
  const std::string& URLString() const { return urlString_; }
  const std::optional<std::string>& data() const { return data_; }
  int64_t requestTime() const { return requestTime_; }
  int64_t serverHash() const { return serverHash_; }

  void encodeWithCoder(platform::foundation::KeyedArchiver& coder) const override;
  std::string description() const override;

 private:
  static std::shared_ptr<Object> decode(platform::foundation::KeyedUnarchiver& coder);

  mutable platform::foundation::Mutex mutex_;
  mutable std::shared_ptr<platform::uikit::Image> image_ GUARDED_BY(mutex_);
  mutable bool isImageDataInvalid_ GUARDED_BY(mutex_) = false;
  const int32_t type_;
  const std::string urlString_;
  const std::optional<std::string> data_;
  const int64_t requestTime_;
  const int64_t serverHash_;
};

// One waiting caller of the resource manager, and the callers that asked for the same URL
// while it was in flight. Each callback runs once, asynchronously on its own queue.
class KVTServerResourceRequest final {
 public:
  using Callback = std::function<void(std::shared_ptr<KVTServerResource>)>;

  static std::shared_ptr<KVTServerResourceRequest>
  initWithCallbackQueue(std::shared_ptr<platform::dispatch::Queue> queue, Callback callback);
  KVTServerResourceRequest(std::shared_ptr<platform::dispatch::Queue> queue, Callback callback);

  void addDuplicate(std::shared_ptr<KVTServerResourceRequest> duplicate);
  // Dispatches the callback and drops it; later calls do nothing.
  void invokeCallbackWithResource(const std::shared_ptr<KVTServerResource>& resource);
  // Its own callback, then each duplicate's in the order they were added.
  void invokeCallbacksWithResource(const std::shared_ptr<KVTServerResource>& resource);

 private:
  platform::foundation::Mutex mutex_;
  const std::shared_ptr<platform::dispatch::Queue> queue_;
  Callback callback_ GUARDED_BY(mutex_);
  std::vector<std::shared_ptr<KVTServerResourceRequest>> lazyDuplicates_ GUARDED_BY(mutex_);
};
