#pragma once

// KVTTexturePool: GL texture names kept for reuse by image shape. Tiles create and drop many
// textures of a few recurring shapes (width, height, format, type); instead of deleting a
// texture when its user goes away, the pool keeps the name, hands it to the next request of
// the same shape (which then only replaces the pixels) and deletes the least recently released
// shapes' textures once the free ones exceed a byte budget. A memory warning gives every free
// texture back: once the tiles that used them are gone, nothing is likely to ask for their
// shapes again soon, and the budget's worth of textures would otherwise stay with the driver.
//
// A name is in use (handed out, not yet released) or free (pooled, counted in the footprint).
// A caller told `is_new` specifies the texture completely; otherwise it only replaces the
// pixels, which may still be those of the previous user. Releasing a name the pool does not
// know is ignored; releasing a free name again is reported and ignored, so that one texture
// never goes to two users.
//
// GL calls run on the calling thread, which must have a context of the kit's sharegroup
// current.
//
// Thread safety: getTextureIDForSignature, releaseTextureID, releaseFreeTextures and clear are
// serialised by the pool's lock (tile-building threads and the rendering thread share one
// pool). The memory warning's observer runs on the thread that posts it.

#include "platform/foundation/notification_center.h"
#include "platform/foundation/object.h"
#include "renderer/image_data.h"

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class KVTTexturePool : public platform::foundation::Object {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  // `capacity` is the byte budget for free textures. The pool gives its free textures back on
  // every memory warning while it lives.
  static std::shared_ptr<KVTTexturePool> initWithPoolCapacity(uint64_t capacity);
  explicit KVTTexturePool(uint64_t capacity);
  // Deletes every texture the pool knows (needs a current context).
  ~KVTTexturePool() override;

  // A free name of that shape (`is_new` false), or a newly generated one (`is_new` true; 0
  // when no GL context is current).
  unsigned getTextureIDForSignature(const kvtcore::renderer::ImageDataSignature& signature,
                                    bool* is_new);
  void releaseTextureID(unsigned texture_id);
  // Deletes every texture the pool knows, in use or free; their users must not draw with them.
  void clear();
  // Deletes the free textures; those in use stay. The names go back through GLState, which
  // deletes them in GL at once when a context is current, else at the memory warning's
  // recovery of its pooled names (GLState::RecoverResources).
  void releaseFreeTextures();

  // Total byte size of the free textures.
  uint64_t currentFootprint() const;

 private:
  struct PooledState {
    kvtcore::renderer::ImageDataSignature signature;
    bool in_use = false;
  };
  struct SignatureLess {
    bool operator()(const kvtcore::renderer::ImageDataSignature& a,
                    const kvtcore::renderer::ImageDataSignature& b) const {
      return a.key() < b.key();
    }
  };

  // The inner steps run under the lock taken by the public members.
  unsigned takeTextureIDFromPoolForSignature(const kvtcore::renderer::ImageDataSignature& sig);
  void updateSignatureLRU(const kvtcore::renderer::ImageDataSignature& signature);
  void cleanUp();
  unsigned genTexture();
  void deleteTextures(const std::vector<unsigned>& names);

  mutable std::mutex monitor_;
  std::map<unsigned, PooledState> texIDToStateMap_;
  std::map<kvtcore::renderer::ImageDataSignature, std::vector<unsigned>, SignatureLess>
      sigToPooledIDsMap_;
  // Least recently released first; each signature at most once.
  std::list<kvtcore::renderer::ImageDataSignature> sigLRU_;
  uint64_t current_footprint_ = 0;
  const uint64_t capacity_;
  platform::foundation::NotificationCenter::Token memoryWarningToken_;
};
