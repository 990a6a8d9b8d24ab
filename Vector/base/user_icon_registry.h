#pragma once

// kvtcore::vector::UserIconRegistry: what the GL and Metal user texture caches share: the map
// from a host image (by identity) to its live icon, the guard through which icons reach their
// cache, and the room generation. The map owns nothing: an icon lives exactly as long as its
// holders keep it and tells its cache when it dies (through the guard, ClearRef), which forgets
// it here. Emptying the registry forgets every icon and gives the icons made so far a guard
// that no longer reaches the cache, so that they remove nothing when they die.
//
// Each cache keeps one registry, made with a pointer to itself, and says where an icon's
// pixels go; `Icon` is the cache's reference-counted icon class, which keeps its image and its
// way back to the cache in a UserIconLink.
//
// Thread safety: any thread. The registry's lock guards the map and is held while a new icon
// is made; an icon may die on any thread, also while the registry is emptied or destroyed, and
// reaches the cache only through the guard (whose lock comes first), then takes the registry's
// lock. A lookup that races with the death of the image's icon makes a new icon instead.

#include "Vector/base/cache_callback_guard.h"
#include "corelib/base/thread_annotations.h"
#include "corelib/synchronization/mutex.h"
#include "renderer/reffed_ptr.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>

namespace platform::coregraphics {
class Image;
}  // namespace platform::coregraphics

namespace kvtcore::vector {

// An image the host supplies, shared with the icon made of it.
using UserImagePtr = std::shared_ptr<const platform::coregraphics::Image>;

// What a user icon keeps of its cache: the image it was made of, kept for the icon's life so that
// its address names no other image meanwhile, and the guard through which its death reaches the
// cache.
template <typename Cache>
class UserIconLink {
 public:
  using Guard = CacheCallbackGuard<Cache>;

  const UserImagePtr& image() const { return image_; }

 protected:
  UserIconLink(UserImagePtr image, std::shared_ptr<Guard> cache)
      : image_(std::move(image)), cache_(std::move(cache)) {}
  ~UserIconLink() = default;

  // First thing in the icon's destructor: the cache forgets the icon, unless it was emptied or
  // destroyed since the icon was made.
  template <typename Icon>
  void LeaveCache(const Icon* icon) {
    Guard::WithCache(cache_, [&](Cache& cache) { cache.ClearRef(image_.get(), icon); });
  }

 private:
  const UserImagePtr image_;
  const std::shared_ptr<Guard> cache_;
};

template <typename Cache, typename Icon>
class UserIconRegistry {
 public:
  using Guard = CacheCallbackGuard<Cache>;

  explicit UserIconRegistry(Cache* cache) : cache_(cache), guard_(std::make_shared<Guard>(cache)) {}
  UserIconRegistry(const UserIconRegistry&) = delete;
  UserIconRegistry& operator=(const UserIconRegistry&) = delete;

  // The live icon of the image with a new reference, or null; never makes one.
  KVTx_base::reffed_ptr<Icon> Find(const UserImagePtr& image) {
    if (image == nullptr) return nullptr;
    KVTx_corex::MutexLock lock(&mutex_);
    return FindLocked(image.get());
  }
  // The live icon of the image with a new reference, else `make(guard)` (an icon that holds the
  // guard, or null for no room), remembered; null for no image or no room. `make` runs under the
  // registry's lock.
  template <typename Make>
  KVTx_base::reffed_ptr<Icon> FindOrMake(const UserImagePtr& image, const Make& make) {
    if (image == nullptr) return nullptr;
    KVTx_corex::MutexLock lock(&mutex_);
    if (KVTx_base::reffed_ptr<Icon> live = FindLocked(image.get())) return live;
    // No icon, or one whose last holder just let go: its death waits for this lock, then finds
    // the entry no longer its own.
    KVTx_base::reffed_ptr<Icon> icon = make(guard_);
    if (icon != nullptr) icons_[image.get()] = icon.get();
    return icon;
  }
  // When the image's entry is this very icon: calls `removed()` under the lock, forgets the
  // entry and moves the room generation on; true then.
  template <typename Removed>
  bool Forget(const platform::coregraphics::Image* image, const Icon* icon,
              const Removed& removed) {
    KVTx_corex::MutexLock lock(&mutex_);
    auto it = icons_.find(image);
    if (it == icons_.end() || it->second != icon) return false;
    removed();
    icons_.erase(it);
    NoteRoom();
    return true;
  }
  // Forgets every icon, then every icon made so far forgets the cache.
  void Reset() {
    std::shared_ptr<Guard> old_guard;
    {
      KVTx_corex::MutexLock lock(&mutex_);
      icons_.clear();
      old_guard = std::exchange(guard_, std::make_shared<Guard>(cache_));
    }
    // Outside the map's lock: a dying icon holds the guard's lock while it waits for the map's.
    old_guard->Reset();
    NoteRoom();
  }

  size_t Count() const {
    KVTx_corex::MutexLock lock(&mutex_);
    return icons_.size();
  }
  // Moves on whenever room may have come free (an icon went, the cache was emptied): an image
  // that found no room is worth trying again only then.
  uint64_t RoomGeneration() const { return room_generation_.load(std::memory_order_acquire); }
  void NoteRoom() { room_generation_.fetch_add(1, std::memory_order_acq_rel); }

 private:
  KVTx_base::reffed_ptr<Icon> FindLocked(const platform::coregraphics::Image* image)
      EXCLUSIVE_LOCKS_REQUIRED(mutex_) {
    auto it = icons_.find(image);
    if (it == icons_.end() || !it->second->TryRef()) return nullptr;
    return KVTx_base::reffed_ptr<Icon>(it->second, KVTx_base::kAdoptReference);
  }

  Cache* const cache_;
  mutable KVTx_corex::Mutex mutex_;
  std::unordered_map<const platform::coregraphics::Image*, Icon*> icons_ GUARDED_BY(mutex_);
  // Shared by the icons made since the registry was last emptied.
  std::shared_ptr<Guard> guard_ GUARDED_BY(mutex_);
  std::atomic<uint64_t> room_generation_{0};
};

}  // namespace kvtcore::vector
