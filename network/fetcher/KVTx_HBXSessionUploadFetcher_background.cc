// Background sessions of the upload fetcher: the identifier metadata of a file upload's chunks,
// the live and rebuilt uploads a relaunch collects, and an upload rebuilt around a restored
// chunk that then asks the server for its offset.

#include "network/fetcher/KVTx_HBXSessionUploadFetcher.h"
#include "network/fetcher/KVTx_HBXSessionUploadFetcher_internal.h"
#include "platform/dispatch/queue.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

using platform::dispatch::Queue;
using platform::foundation::Dictionary;
using platform::foundation::RecursiveMutexLock;
using platform::foundation::Value;

namespace kvt_upload_fetcher {

// Metadata keys of a background chunk's identifier.
constexpr char kChunkKey[] = "_upChunk";
constexpr char kFileURLKey[] = "_upFileURL";
constexpr char kFileLengthKey[] = "_upFileLen";
constexpr char kLocationKey[] = "_upLocURL";
constexpr char kMIMETypeKey[] = "_uploadMIME";
constexpr char kChunkSizeKey[] = "_upChSize";
constexpr char kOffsetKey[] = "_upOffset";
constexpr char kCellularKey[] = "_upAllowsCellularAccess";

BackgroundUploads& SharedBackgroundUploads() {
  static auto* uploads = new BackgroundUploads();
  return *uploads;
}

// Drops the strong hold on a rebuilt upload that ended; the caller releases it after returning.
std::shared_ptr<KVTx_HBXSessionUploadFetcher> TakeKept(const KVTx_HBXSessionUploadFetcher* upload) {
  BackgroundUploads& uploads = SharedBackgroundUploads();
  std::lock_guard<std::mutex> lock(uploads.mutex);
  auto it = std::find_if(uploads.kept.begin(), uploads.kept.end(),
                         [upload](const auto& kept) { return kept.get() == upload; });
  if (it == uploads.kept.end()) return nullptr;
  std::shared_ptr<KVTx_HBXSessionUploadFetcher> held = std::move(*it);
  uploads.kept.erase(it);
  return held;
}

// Lets go of a rebuilt upload from the main queue, never inside one of its own members.
void ReleaseKept(const KVTx_HBXSessionUploadFetcher* upload) {
  if (std::shared_ptr<KVTx_HBXSessionUploadFetcher> held = TakeKept(upload)) {
    Queue::main()->async([held] {});
  }
}

// A whole number of the metadata (stored identifiers are outside input); nullopt for
// anything else.
std::optional<int64_t> MetadataInteger(const Dictionary& metadata, const char* key) {
  auto it = metadata.find(key);
  if (it == metadata.end()) return std::nullopt;
  if (const int64_t* value = it->second.getIf<int64_t>()) return *value;
  if (const uint64_t* value = it->second.getIf<uint64_t>()) {
    if (*value <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      return static_cast<int64_t>(*value);
    }
  }
  return std::nullopt;
}

const std::string* MetadataString(const Dictionary& metadata, const char* key) {
  auto it = metadata.find(key);
  return it == metadata.end() ? nullptr : it->second.getIf<std::string>();
}

}  // namespace kvt_upload_fetcher

namespace up = kvt_upload_fetcher;

bool KVTx_HBXSessionUploadFetcher::useBackgroundSession() const {
  RecursiveMutexLock lock(uploadMonitor_);
  return useBackgroundSessionOnChunkFetchers_;
}

void KVTx_HBXSessionUploadFetcher::setUseBackgroundSession(bool use) {
  {
    RecursiveMutexLock lock(uploadMonitor_);
    if (use == useBackgroundSessionOnChunkFetchers_) return;
    useBackgroundSessionOnChunkFetchers_ = use;
  }
  if (!use) return;
  up::BackgroundUploads& uploads = up::SharedBackgroundUploads();
  std::lock_guard<std::mutex> lock(uploads.mutex);
  std::erase_if(uploads.live, [](const auto& weak) { return weak.expired(); });
  uploads.live.push_back(uploadSelf());
}

bool KVTx_HBXSessionUploadFetcher::isBackgroundFileUpload() const {
  RecursiveMutexLock lock(uploadMonitor_);
  // Only a file named by URL can be read again after a relaunch.
  return useBackgroundSessionOnChunkFetchers_ && uploadFileURL_.has_value() &&
         uploadData_ == nullptr && uploadFileHandle_ == nullptr && uploadDataProvider_ == nullptr;
}

Dictionary KVTx_HBXSessionUploadFetcher::uploadSessionIdentifierMetadata() const {
  const std::optional<URLRequest> own = request();
  // The length is measured (and kept) by the non-const fullUploadLength.
  const int64_t length = const_cast<KVTx_HBXSessionUploadFetcher*>(this)->fullUploadLength();
  RecursiveMutexLock lock(uploadMonitor_);
  Dictionary metadata;
  metadata[up::kChunkKey] = true;
  if (uploadFileURL_.has_value()) metadata[up::kFileURLKey] = uploadFileURL_->absoluteString();
  metadata[up::kFileLengthKey] = length;
  if (uploadLocationURL_.has_value()) {
    metadata[up::kLocationKey] = uploadLocationURL_->absoluteString();
  }
  if (!uploadMIMEType_.empty()) metadata[up::kMIMETypeKey] = uploadMIMEType_;
  metadata[up::kChunkSizeKey] = chunkSize_;
  metadata[up::kOffsetKey] = currentOffset_;
  metadata[up::kCellularKey] = own.has_value() && own->url().has_value()
                                   ? own->allowsCellularAccess()
                                   : allowsCellularAccess_;
  return metadata;
}

void KVTx_HBXSessionUploadFetcher::registerAsParentOf(KVTx_HBXSessionFetcher& fetcher) {
  const std::string parentKey = up::ParentKey(this);
  fetcher.setProperty(Value(parentKey), up::kParentKey);
  std::lock_guard<std::mutex> lock(up::SharedParents().mutex);
  up::SharedParents().byKey[parentKey] = uploadSelf();
}

std::shared_ptr<KVTx_HBXSessionUploadFetcher>
KVTx_HBXSessionUploadFetcher::uploadFetcherForSessionIdentifierMetadata(
    const Dictionary& metadata) {
  auto chunkFlag = metadata.find(up::kChunkKey);
  const bool* isChunk = chunkFlag != metadata.end() ? chunkFlag->second.getIf<bool>() : nullptr;
  const std::string* fileText = up::MetadataString(metadata, up::kFileURLKey);
  const std::optional<int64_t> length = up::MetadataInteger(metadata, up::kFileLengthKey);
  if (isChunk == nullptr || !*isChunk || fileText == nullptr || !length.has_value() ||
      *length < 0) {
    return nullptr;
  }
  std::optional<URL> file = URL::create(*fileText);
  if (!file.has_value() || HBXFileURLPath(*file).empty()) return nullptr;
  const int64_t offset = up::MetadataInteger(metadata, up::kOffsetKey).value_or(0);
  if (offset < 0 || offset > *length) return nullptr;
  std::optional<URL> location;
  if (const std::string* text = up::MetadataString(metadata, up::kLocationKey)) {
    location = URL::create(*text);
  }
  int64_t chunkSize = up::MetadataInteger(metadata, up::kChunkSizeKey).value_or(0);
  if (chunkSize < 1) chunkSize = std::numeric_limits<int64_t>::max();
  const std::string* mimeType = up::MetadataString(metadata, up::kMIMETypeKey);
  auto cellular = metadata.find(up::kCellularKey);
  const bool* allowsCellular =
      cellular != metadata.end() ? cellular->second.getIf<bool>() : nullptr;

  auto upload = uploadFetcherWithLocation(
      std::move(location), mimeType != nullptr ? *mimeType : std::string(), chunkSize,
      allowsCellular == nullptr || *allowsCellular, nullptr);
  Dictionary userInfo;
  for (const auto& [key, value] : metadata) {
    if (!key.empty() && key[0] != '_' && value.getIf<std::string>() != nullptr) {
      userInfo[key] = value;
    }
  }
  if (!userInfo.empty()) upload->setSessionUserInfo(std::move(userInfo));
  upload->setUploadFileURL(std::move(file));
  upload->setAllowedInsecureSchemes({"http"});
  RecursiveMutexLock lock(upload->uploadMonitor_);
  // The stored length, not the file's size now: a file that changed is refused chunk by chunk.
  upload->uploadFileLength_ = *length;
  upload->currentOffset_ = offset;
  return upload;
}

void KVTx_HBXSessionUploadFetcher::adoptChunkFetcher(
    const std::shared_ptr<KVTx_HBXSessionFetcher>& chunk) {
  registerAsParentOf(*chunk);
  {
    up::BackgroundUploads& uploads = up::SharedBackgroundUploads();
    std::lock_guard<std::mutex> lock(uploads.mutex);
    uploads.kept.push_back(uploadSelf());
  }
  std::weak_ptr<KVTx_HBXSessionUploadFetcher> weak = uploadSelf();
  {
    RecursiveMutexLock lock(uploadMonitor_);
    chunkFetcher_ = chunk;
    fetcherInFlight_ = chunk;
    delegateCallbackQueue_ = callbackQueue();
    // Nobody began this upload: its result goes to whatever handler the caller sets by then.
    // The final callback lets go of this block, and with it of the upload.
    delegateCompletionHandler_ = [upload = uploadSelf()](std::shared_ptr<Data> data,
                                                         std::optional<Error> error) {
      if (CompletionHandler handler = upload->KVTx_HBXSessionFetcher::completionHandler()) {
        upload->KVTx_HBXSessionFetcher::setCompletionHandler(nullptr);
        handler(std::move(data), std::move(error));
      }
    };
  }
  std::weak_ptr<KVTx_HBXSessionFetcher> weakChunk = chunk;
  CompletionHandler finished = [weak, weakChunk](std::shared_ptr<Data> data,
                                                 std::optional<Error> error) {
    auto upload = weak.lock();
    auto chunk = weakChunk.lock();
    if (upload != nullptr && chunk != nullptr) {
      upload->chunkFetcherFinished(chunk, false, 0, std::move(data), std::move(error));
    }
  };
  if (!chunk->initialBeginFetchDate().has_value()) {
    // A chunk the caller reconnects to itself was not begun at launch.
    chunk->beginFetchWithCompletionHandler(std::move(finished));
  } else if (!chunk->hasStoppedFetching()) {
    chunk->setCompletionHandler(std::move(finished));
  } else {
    // It gave up before it was adopted (its body file was gone): a failed chunk, whose
    // answer is an offset query.
    Queue::main()->async([finished] {
      finished(nullptr,
               Error(kHBXSessionFetcherErrorDomain, kHBXSessionFetcherErrorBackgroundFetchFailed));
    });
  }
}

std::shared_ptr<KVTx_HBXSessionUploadFetcher>
KVTx_HBXSessionUploadFetcher::uploadFetcherForSessionIdentifier(std::string_view identifier) {
  auto chunk = KVTx_HBXSessionFetcher::fetcherWithSessionIdentifier(identifier);
  if (chunk == nullptr) return nullptr;
  if (auto owner = parentUploadFetcher(*chunk)) return owner;
  std::optional<Dictionary> metadata = chunk->sessionIdentifierMetadata();
  auto upload =
      metadata.has_value() ? uploadFetcherForSessionIdentifierMetadata(*metadata) : nullptr;
  if (upload == nullptr) {
    chunk->stopFetching();
    return nullptr;
  }
  upload->adoptChunkFetcher(chunk);
  return upload;
}

std::vector<std::shared_ptr<KVTx_HBXSessionUploadFetcher>>
KVTx_HBXSessionUploadFetcher::uploadFetchersForBackgroundSessions() {
  std::vector<std::shared_ptr<KVTx_HBXSessionUploadFetcher>> uploads;
  {
    up::BackgroundUploads& shared = up::SharedBackgroundUploads();
    std::lock_guard<std::mutex> lock(shared.mutex);
    for (const auto& weak : shared.live) {
      if (auto upload = weak.lock()) uploads.push_back(std::move(upload));
    }
  }
  for (const auto& fetcher : KVTx_HBXSessionFetcher::fetchersForBackgroundSessions()) {
    std::optional<Dictionary> metadata = fetcher->sessionIdentifierMetadata();
    if (!metadata.has_value() || !metadata->contains(up::kChunkKey)) continue;
    if (parentUploadFetcher(*fetcher) != nullptr) continue;
    auto upload = uploadFetcherForSessionIdentifierMetadata(*metadata);
    if (upload == nullptr) {
      fetcher->stopFetching();
      continue;
    }
    upload->adoptChunkFetcher(fetcher);
    uploads.push_back(std::move(upload));
  }
  return uploads;
}
