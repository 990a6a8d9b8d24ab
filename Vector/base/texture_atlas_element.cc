#include "Vector/base/texture_atlas_element.h"

#include "Vector/base/gl_texture_atlas_icon.h"
#include "corelib/synchronization/mutex.h"

namespace kvtcore::vector {
namespace {

// Guards the icons' element pointers: an element found through one stays alive while the lock
// is held, since its destructor takes the lock before it lets go of its memory.
KVTx_corex::Mutex& SharedElementsMutex() {
  static KVTx_corex::Mutex* const mutex = new KVTx_corex::Mutex;
  return *mutex;
}

}  // namespace

TextureAtlasElement::TextureAtlasElement(const KVTx_base::reffed_ptr<GLTextureAtlasIcon>& icon)
    : texture_(icon != nullptr ? icon->texture_state().get() : nullptr),
      width_(icon != nullptr ? icon->width() : 0), height_(icon != nullptr ? icon->height() : 0),
      gl_icon_(icon) {}

TextureAtlasElement::~TextureAtlasElement() {
  // Only the icon's own element is forgotten: another may have taken its place since.
  if (gl_icon_ != nullptr) {
    KVTx_corex::MutexLock lock(&SharedElementsMutex());
    if (gl_icon_->element_ == this) gl_icon_->element_ = nullptr;
  }
}

KVTx_base::reffed_ptr<TextureAtlasElement>
TextureAtlasElement::ForGLIcon(const KVTx_base::reffed_ptr<GLTextureAtlasIcon>& icon) {
  if (icon == nullptr) return nullptr;
  KVTx_corex::MutexLock lock(&SharedElementsMutex());
  // One whose last reference is going refuses the new one; a fresh element replaces it.
  if (TextureAtlasElement* live = icon->element_; live != nullptr && live->TryRef()) {
    return KVTx_base::reffed_ptr<TextureAtlasElement>(live, KVTx_base::kAdoptReference);
  }
  KVTx_base::reffed_ptr<TextureAtlasElement> made(new TextureAtlasElement(icon),
                                                  KVTx_base::kAdoptReference);
  icon->element_ = made.get();
  return made;
}

}  // namespace kvtcore::vector
