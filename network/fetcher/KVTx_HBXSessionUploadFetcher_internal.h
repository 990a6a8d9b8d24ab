#pragma once

// What the files of the upload fetcher share (KVTx_HBXSessionUploadFetcher.cc, its _running.cc
// and _background.cc): the key that names a chunk fetcher's upload, and the uploads held for
// background sessions. Internal to the fetcher.

#include "network/fetcher/KVTx_HBXSessionUploadFetcher.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kvt_upload_fetcher {

inline constexpr char kParentKey[] = "_uploadFetcherChunkParent";

// Chunk fetchers name their upload fetcher by a key: properties hold values, not objects, and
// the reference must not keep the upload alive.
struct Parents {
  std::mutex mutex;
  std::map<std::string, std::weak_ptr<KVTx_HBXSessionUploadFetcher>> byKey;
};

Parents& SharedParents();
std::string ParentKey(const void* upload);

// The uploads with background use, held weakly: the ones a relaunch-time collection answers.
// Uploads rebuilt for restored chunks have no caller holding them yet, so they are also held
// strongly here from their adoption until they end.
struct BackgroundUploads {
  std::mutex mutex;
  std::vector<std::weak_ptr<KVTx_HBXSessionUploadFetcher>> live;
  std::vector<std::shared_ptr<KVTx_HBXSessionUploadFetcher>> kept;
};

BackgroundUploads& SharedBackgroundUploads();
// Lets go of a rebuilt upload from the main queue, never inside one of its own members.
void ReleaseKept(const KVTx_HBXSessionUploadFetcher* upload);

}  // namespace kvt_upload_fetcher
