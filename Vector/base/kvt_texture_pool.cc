/*
 * Reuses GL texture names between users whose images have the same signature. Released names wait
 * in the pool, their sizes counted against a capacity, and when the total exceeds it, names of the
 * signatures released least recently are deleted first. monitor_ covers the bookkeeping: the entry
 * points lock it, and the helpers they call expect it held, as one thread cannot lock a std::mutex
 * twice.
 */
#include "Vector/base/kvt_texture_pool.h"

#include "base/report_error.h"
#include "platform/uikit/application.h"
#include "renderer/gl/gl_state.h"

#include <algorithm>

using kvtcore::renderer::ImageDataSignature;

constinit const platform::foundation::ObjectClass KVTTexturePool::kClass{
    "KVTTexturePool", &platform::foundation::Object::kClass};

std::shared_ptr<KVTTexturePool> KVTTexturePool::initWithPoolCapacity(uint64_t capacity) {
  auto pool = std::make_shared<KVTTexturePool>(capacity);
  // Observers run before the map view's recovery of GL's pooled names, which it queues on the
  // main queue: the names given back here are deleted in GL with the rest.
  std::weak_ptr<KVTTexturePool> weak = pool;
  pool->memoryWarningToken_ =
      platform::foundation::NotificationCenter::defaultCenter()->addObserver(
          platform::uikit::kApplicationDidReceiveMemoryWarningNotification, nullptr,
          [weak](const platform::foundation::Notification&) {
            // The weak pointer keeps the notification centre from extending the pool's life; a
            // pool already gone is skipped.
            if (auto strong = weak.lock()) strong->releaseFreeTextures();
          });
  return pool;
}

KVTTexturePool::KVTTexturePool(uint64_t capacity) : capacity_(capacity) {}

KVTTexturePool::~KVTTexturePool() {
  if (memoryWarningToken_) {
    platform::foundation::NotificationCenter::defaultCenter()->removeObserver(memoryWarningToken_);
  }
  clear();
}

// A reused texture keeps the storage and contents its last user left, so is_new tells the caller
// whether it has a fresh one to set up. With no current GL state the result is 0 with is_new true,
// and nothing is recorded.
unsigned KVTTexturePool::getTextureIDForSignature(const ImageDataSignature& signature,
                                                  bool* is_new) {
  std::lock_guard<std::mutex> lock(monitor_);
  const unsigned pooled = takeTextureIDFromPoolForSignature(signature);
  if (pooled != 0) {
    texIDToStateMap_[pooled].in_use = true;
    *is_new = false;
    return pooled;
  }
  const unsigned name = genTexture();
  if (name != 0) texIDToStateMap_[name] = PooledState{signature, true};
  *is_new = true;
  return name;
}

void KVTTexturePool::releaseTextureID(unsigned texture_id) {
  std::lock_guard<std::mutex> lock(monitor_);
  const auto it = texIDToStateMap_.find(texture_id);
  // Names the pool does not know, 0 among them, are ignored.
  if (it == texIDToStateMap_.end()) return;
  if (!it->second.in_use) {
    // Pooling it twice would later hand one texture to two users.
    KVTCReportErrorInternal(false, __func__, __FILE__, __LINE__, nullptr,
                            "Texture %u released while not in use", texture_id);
    return;
  }
  it->second.in_use = false;
  const ImageDataSignature signature = it->second.signature;
  sigToPooledIDsMap_[signature].push_back(texture_id);
  current_footprint_ += static_cast<uint64_t>(std::max<int64_t>(signature.size(), 0));
  // Must precede cleanUp, which finds names to evict through the LRU list. With capacity 100, an
  // older free 60 and a released 50 make 110, so the older one goes and 50 remains.
  updateSignatureLRU(signature);
  cleanUp();
}

unsigned KVTTexturePool::takeTextureIDFromPoolForSignature(const ImageDataSignature& signature) {
  const auto it = sigToPooledIDsMap_.find(signature);
  if (it == sigToPooledIDsMap_.end() || it->second.empty()) return 0;
  // The most recently released name goes first. Its state entry stays, and the caller either marks
  // it in use or erases it.
  const unsigned name = it->second.back();
  it->second.pop_back();
  if (it->second.empty()) sigToPooledIDsMap_.erase(it);
  current_footprint_ -= static_cast<uint64_t>(std::max<int64_t>(signature.size(), 0));
  return name;
}

void KVTTexturePool::updateSignatureLRU(const ImageDataSignature& signature) {
  sigLRU_.remove_if(
      [&](const ImageDataSignature& other) { return other.key() == signature.key(); });
  sigLRU_.push_back(signature);
}

void KVTTexturePool::cleanUp() {
  std::vector<unsigned> doomed;
  while (current_footprint_ > capacity_ && !sigLRU_.empty()) {
    const ImageDataSignature oldest = sigLRU_.front();
    const unsigned name = takeTextureIDFromPoolForSignature(oldest);
    // Taking names does not touch the LRU list, so an entry may have no free names left; it is
    // dropped and the next one tried.
    if (name == 0) {
      sigLRU_.pop_front();
      continue;
    }
    texIDToStateMap_.erase(name);
    doomed.push_back(name);
  }
  deleteTextures(doomed);
}

unsigned KVTTexturePool::genTexture() {
  kvtcore::renderer::GLState* state = kvtcore::renderer::GLState::Current();
  if (state == nullptr) return 0;
  unsigned name = 0;
  state->GenTextures(1, &name);
  return name;
}

void KVTTexturePool::deleteTextures(const std::vector<unsigned>& names) {
  if (names.empty()) return;
  kvtcore::renderer::GLState::DeleteTextures(static_cast<int>(names.size()), names.data());
}

// Deletes names still in use as well, unlike releaseFreeTextures.
void KVTTexturePool::clear() {
  std::lock_guard<std::mutex> lock(monitor_);
  std::vector<unsigned> names;
  names.reserve(texIDToStateMap_.size());
  for (const auto& [name, state] : texIDToStateMap_) names.push_back(name);
  deleteTextures(names);
  texIDToStateMap_.clear();
  sigToPooledIDsMap_.clear();
  sigLRU_.clear();
  current_footprint_ = 0;
}

void KVTTexturePool::releaseFreeTextures() {
  std::lock_guard<std::mutex> lock(monitor_);
  std::vector<unsigned> names;
  for (const auto& [signature, free] : sigToPooledIDsMap_) {
    names.insert(names.end(), free.begin(), free.end());
  }
  // Names in use keep their state, so their later release still returns them to the pool.
  for (const unsigned name : names) texIDToStateMap_.erase(name);
  sigToPooledIDsMap_.clear();
  sigLRU_.clear();
  current_footprint_ = 0;
  deleteTextures(names);
}

uint64_t KVTTexturePool::currentFootprint() const {
  std::lock_guard<std::mutex> lock(monitor_);
  return current_footprint_;
}
