/*
 * Carries a server reply from its arrival through memory and disk to the callers waiting for it.
 * The factories fix a type and a request time, and these two decide validity and staleness later;
 * a refresh makes a new object instead of changing the time. Image bytes stay encoded until
 * image() is first called, and an archive holds those bytes, never the decoded image. Requests
 * collect duplicates first and then hand the same resource object to every waiting callback.
 */
#include "tiles/KVTServerResource.h"

#include "platform/dispatch/queue.h"
#include "platform/foundation/data.h"
#include "platform/foundation/urlsession/local_url.h"
#include "platform/uikit/image.h"
#include "schemas/mobile_protocol/network_parameters.schema.platform.h"
#include "sdk/ServiceRegistry/bindings.srl.h"
#include "sdk/parameters/KVTParameterGroups.h"
#include "sdk/time/KVTClock.h"

#include <utility>

namespace kvt_server_resource {

// Shared by encodeWithCoder and decode. Changing a string makes archives already on disk lose that
// field, and without the URL or type they are refused.
constexpr char kStringURLKey[] = "kStringURL";
constexpr char kResourceTypeKey[] = "kResourceTypeKey";
constexpr char kDataKey[] = "kDataKey";
constexpr char kServerHashKey[] = "kServerHashKey";
constexpr char kLastRequestKey[] = "kLastRequestKey";
constexpr std::string_view kProtocols[] = {"SecureCoding"};
// Foundation's URL error codes for "not connected to the internet" and "timed out".
constexpr int64_t kNotConnectedToInternet = -1009;
constexpr int64_t kTimedOut = -1001;
// The largest image a server resource may be, a side in pixels: the style's icons and artwork
// are drawn as single textures of at most this size.
constexpr int kMaxResourceImageSide = 4096;

// Missing parameters read as false, which keeps the normal caching of failures.
bool DisableCacheForFailedServerResources() {
  const auto group = InjectKVTNetworkParameters();
  const auto params = group ? group->networkParameters() : nullptr;
  return params != nullptr && params->irnvDisableCacheForFailedServerResources();
}

}  // namespace kvt_server_resource

// constinit has the compiler reject any run-time initialization, so the class record is ready
// before other static objects are built. It carries decode, the way back from an archive.
constinit const platform::foundation::ObjectClass KVTServerResource::kClass{
    "KVTServerResource", &platform::foundation::Object::kClass, kvt_server_resource::kProtocols,
    &KVTServerResource::decode};

KVTServerResource::KVTServerResource(Private, std::string urlString,
                                     std::shared_ptr<platform::uikit::Image> image,
                                     std::optional<std::string> data, int32_t type,
                                     int64_t serverHash, int64_t requestTime)
    : image_(std::move(image)), type_(type), urlString_(std::move(urlString)),
      data_(std::move(data)), requestTime_(requestTime), serverHash_(serverHash) {}

std::shared_ptr<KVTServerResource>
KVTServerResource::initWithURLString(std::string urlString,
                                     std::shared_ptr<platform::uikit::Image> image,
                                     std::optional<std::string> data, int32_t type,
                                     int64_t serverHash, int64_t requestTime) {
  return std::make_shared<KVTServerResource>(Private{}, std::move(urlString), std::move(image),
                                             std::move(data), type, serverHash, requestTime);
}

std::shared_ptr<KVTServerResource> KVTServerResource::errorResourceWithURLString(
    std::string urlString, const std::optional<platform::foundation::Error>& error,
    int64_t requestTime) {
  // Kept apart from other failures because isStaleWithClock can cut short the life of this type
  // alone.
  const bool offline =
      error.has_value() && (error->code() == kvt_server_resource::kNotConnectedToInternet ||
                            error->code() == kvt_server_resource::kTimedOut);
  return initWithURLString(std::move(urlString), nullptr, std::nullopt,
                           offline ? kFailedOffline : kFailed, 0, requestTime);
}

std::shared_ptr<KVTServerResource>
KVTServerResource::offlineResourceWithURLString(std::string urlString,
                                                std::shared_ptr<platform::uikit::Image> image) {
  // There are no data bytes, so the image lives in memory only: an archived copy comes back as
  // type 3 with nothing to decode. The time of -1 keeps it from going stale.
  return initWithURLString(std::move(urlString), std::move(image), std::nullopt, kImage, 0, -1);
}

std::shared_ptr<KVTServerResource>
KVTServerResource::resourceWithImageDataURLString(const std::string& url) {
  // Matches at position 0 only, and the case must match too.
  if (url.rfind("data:image/", 0) != 0) return nullptr;
  auto decoded = platform::foundation::DecodeDataURL(url);
  // Checks only that the payload gives bytes. Whether they form an image shows at the first
  // image() call.
  if (!decoded.has_value() || decoded->bytes.empty()) return nullptr;
  return initWithURLString(url, nullptr, std::move(decoded->bytes), kImage, 0, -1);
}

bool KVTServerResource::isStaleWithClock(const KVTTimingClock& clock) const {
  if (requestTime_ < 0) return false;
  // For a request time of 1,000,000, a valid resource expires at 87,400,000 and a failed one at
  // 1,300,000. The comparison below is strict, so the valid one is still fresh at 87,400,000 and
  // stale one millisecond later.
  int64_t expiry = requestTime_ + (isValid() ? validResourceUpdateInterval()
                                             : errorResourceUpdateInterval());
  if (type_ == kFailedOffline && kvt_server_resource::DisableCacheForFailedServerResources()) {
    // Type 1 failures keep their five minutes even with the switch on. This one stays fresh only
    // within the millisecond of its request.
    expiry = requestTime_;
  }
  return expiry < clock.currentTimeMillis();
}

std::shared_ptr<KVTServerResource>
KVTServerResource::refreshedResourceWithTime(int64_t requestTime) const {
  // Needed for image_, which another thread may be filling in. An image already decoded is carried
  // over and not decoded again; the invalid mark is not, so the copy tries bad data once more.
  platform::foundation::MutexLock lock(mutex_);
  return initWithURLString(urlString_, image_, data_, type_, serverHash_, requestTime);
}

std::shared_ptr<platform::uikit::Image> KVTServerResource::image() const {
  // Held through the decoding, so threads that ask at the same time wait and share one result.
  platform::foundation::MutexLock lock(mutex_);
  if (image_ != nullptr || type_ != kImage || isImageDataInvalid_) return image_;
  // Larger images are refused from the header, before any pixel is decoded.
  if (data_.has_value()) {
    image_ = platform::uikit::Image::imageWithData(*data_, 1,
                                                   kvt_server_resource::kMaxResourceImageSide);
  }
  // Remembers the failure so that later calls return at once. A type 3 resource with neither image
  // nor data is marked as well.
  if (image_ == nullptr) isImageDataInvalid_ = true;
  return image_;
}

// Stays false until image() has tried and failed, so call that first to learn whether the data is
// usable.
bool KVTServerResource::isImageDataInvalid() const {
  platform::foundation::MutexLock lock(mutex_);
  return isImageDataInvalid_;
}

void KVTServerResource::encodeWithCoder(platform::foundation::KeyedArchiver& coder) const {
  coder.encodeString(urlString_, kvt_server_resource::kStringURLKey);
  coder.encodeInt64(type_, kvt_server_resource::kResourceTypeKey);
  // A missing key stands for "no data", and decode then leaves the optional empty.
  if (data_.has_value()) {
    coder.encodeBytes(data_->data(), data_->size(), kvt_server_resource::kDataKey);
  }
  coder.encodeInt64(serverHash_, kvt_server_resource::kServerHashKey);
  coder.encodeInt64(requestTime_, kvt_server_resource::kLastRequestKey);
}

std::shared_ptr<platform::foundation::Object>
KVTServerResource::decode(platform::foundation::KeyedUnarchiver& coder) {
  std::optional<std::string> url = coder.decodeString(kvt_server_resource::kStringURLKey);
  // Kept at 64 bits until the range check is done. Narrowed first, 4294967299 (2^32 + 3) would
  // turn into 3 and pass as an image.
  const int64_t type = coder.decodeInt64(kvt_server_resource::kResourceTypeKey);
  // The disk cache is outside input: a resource without a URL or of a type no code makes is
  // refused rather than served.
  if (!url.has_value() || type < kFailed || type > kSVG) return nullptr;
  std::optional<std::string> data;
  if (auto bytes = coder.decodeData(kvt_server_resource::kDataKey)) {
    data = std::string(bytes->view());
  }
  // The image is left null here; image() builds it from the data on demand.
  return initWithURLString(std::move(*url), nullptr, std::move(data), static_cast<int32_t>(type),
                           coder.decodeInt64(kvt_server_resource::kServerHashKey),
                           coder.decodeInt64(kvt_server_resource::kLastRequestKey));
}

std::optional<std::string> KVTServerResource::archivedData() const {
  // The error's details are dropped; an empty optional is the caller's only sign of failure.
  std::optional<platform::foundation::Error> error;
  auto data = platform::foundation::KeyedArchiver::archivedDataWithRootObject(*this, &error);
  if (data == nullptr) return std::nullopt;
  return std::string(data->view());
}

std::shared_ptr<KVTServerResource>
KVTServerResource::resourceWithArchivedData(const std::string& data) {
  std::optional<platform::foundation::Error> error;
  auto bytes = platform::foundation::Data::create(data.data(), data.size());
  return platform::foundation::KeyedUnarchiver::unarchivedObjectOfClass<KVTServerResource>(*bytes,
                                                                                           &error);
}

std::string KVTServerResource::description() const {
  return "<KVTServerResource: " + urlString_ + " type " + std::to_string(type_) + " time " +
         std::to_string(requestTime_) + ">";
}

std::shared_ptr<KVTServerResourceRequest>
KVTServerResourceRequest::initWithCallbackQueue(std::shared_ptr<platform::dispatch::Queue> queue,
                                                Callback callback) {
  return std::make_shared<KVTServerResourceRequest>(std::move(queue), std::move(callback));
}

KVTServerResourceRequest::KVTServerResourceRequest(std::shared_ptr<platform::dispatch::Queue> queue,
                                                   Callback callback)
    : queue_(std::move(queue)), callback_(std::move(callback)) {}

// Add duplicates before invokeCallbacksWithResource takes the list; one added later waits until
// that method is called again.
void KVTServerResourceRequest::addDuplicate(std::shared_ptr<KVTServerResourceRequest> duplicate) {
  platform::foundation::MutexLock lock(mutex_);
  lazyDuplicates_.push_back(std::move(duplicate));
}

void KVTServerResourceRequest::invokeCallbackWithResource(
    const std::shared_ptr<KVTServerResource>& resource) {
  Callback callback;
  {
    platform::foundation::MutexLock lock(mutex_);
    // Taken and cleared in one step under the lock, so of two threads delivering at once only one
    // gets the callback.
    callback = std::exchange(callback_, nullptr);
  }
  if (!callback) return;
  // A request made without a queue falls back to the global utility queue. The block holds its own
  // reference to the resource until the callback has run.
  auto queue = queue_ != nullptr ? queue_
                                 : platform::dispatch::Queue::global(
                                       platform::foundation::QualityOfService::kUtility);
  queue->async([callback = std::move(callback), resource] { callback(resource); });
}

void KVTServerResourceRequest::invokeCallbacksWithResource(
    const std::shared_ptr<KVTServerResource>& resource) {
  invokeCallbackWithResource(resource);
  std::vector<std::shared_ptr<KVTServerResourceRequest>> duplicates;
  {
    platform::foundation::MutexLock lock(mutex_);
    // Emptied under the lock but called outside it, so a thread adding a duplicate does not wait
    // for the dispatching. The swap also drops this request's references to its duplicates.
    duplicates.swap(lazyDuplicates_);
  }
  // Calls only each duplicate's own callback: duplicates added to a duplicate are not reached, so
  // add them all to the first request.
  for (const auto& duplicate : duplicates) duplicate->invokeCallbackWithResource(resource);
}
