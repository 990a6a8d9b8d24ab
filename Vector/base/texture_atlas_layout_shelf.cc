/*
 * Packs rectangles along a cursor that moves right on the current shelf and drops to a new shelf
 * when the width runs out. AllocateRegion looks through the released regions before it touches the
 * cursor, and ReleaseRegion feeds that list. The cursor moves back only in Clear, which also runs
 * when the last allocated region is released.
 */
#include "Vector/base/texture_atlas_layout_shelf.h"

#include <algorithm>

namespace kvtcore::vector {

void TextureAtlasLayoutShelf::ExpandToHeight(int height) {
  TextureAtlasLayout::ExpandToHeight(height);
  // Free regions need this too, because an exact fit is handed out with its stored coordinates.
  for (TextureAtlasRegion& region : free_) SetTextureCoordinates(&region);
  for (TextureAtlasRegion& region : allocated_) SetTextureCoordinates(&region);
}

bool TextureAtlasLayoutShelf::AllocateRegion(int w, int h, TextureAtlasRegion* region) {
  if (w < 1 || h < 1) return false;
  // One scan finds the first exact fit, or else the largest region larger in both directions.
  auto candidate = free_.end();
  for (auto it = free_.begin(); it != free_.end(); ++it) {
    if (it->width == w && it->height == h) {
      *region = *it;
      free_.erase(it);
      allocated_.push_back(*region);
      return true;
    }
    // A 60 x 60 free region does not serve a 60 x 10 request, since both sides must be strictly
    // larger.
    if (it->width > w && it->height > h &&
        (candidate == free_.end() || int64_t{it->width} * it->height >
                                         int64_t{candidate->width} * candidate->height)) {
      candidate = it;
    }
  }

  int32_t x, y;
  if (candidate != free_.end()) {
    x = candidate->x, y = candidate->y;
    free_.erase(candidate);
  } else if (int64_t{cursor_x_} + w <= width()) {
    // Too tall here means too tall anywhere: a new shelf would start no higher than this one, so
    // the request is refused without trying one.
    if (int64_t{cursor_y_} + h > height()) return false;
    x = cursor_x_, y = cursor_y_;
    cursor_x_ += w;
    shelf_height_ = std::max(shelf_height_, h);
  } else {
    // The new shelf starts below the tallest rectangle of the current one. Cursor and shelf height
    // change only after the checks, so a refused request leaves the layout as it was.
    const int64_t new_y = int64_t{cursor_y_} + shelf_height_;
    if (w > width() || new_y + h > height()) return false;
    cursor_y_ = static_cast<int32_t>(new_y);
    x = 0, y = cursor_y_;
    cursor_x_ = w;
    shelf_height_ = h;
  }
  *region = TextureAtlasRegion{x, y, w, h, {}, {}};
  SetTextureCoordinates(region);
  allocated_.push_back(*region);
  return true;
}

void TextureAtlasLayoutShelf::ReleaseRegion(const TextureAtlasRegion& region) {
  const auto it = std::find(allocated_.begin(), allocated_.end(), region);
  if (it == allocated_.end()) return;
  allocated_.erase(it);
  // With nothing allocated the free pieces are worthless, and starting over also regains area lost
  // to loose fits.
  if (allocated_.empty()) {
    Clear();
    return;
  }
  free_.push_back(region);
}

void TextureAtlasLayoutShelf::Clear() {
  cursor_x_ = cursor_y_ = shelf_height_ = 0;
  allocated_.clear();
  free_.clear();
}

KVTx_base::reffed_ptr<TextureAtlasLayout> TextureAtlasLayoutShelfFactory::Create(int width,
                                                                                 int height) const {
  return KVTx_base::reffed_ptr<TextureAtlasLayout>(new TextureAtlasLayoutShelf(width, height),
                                                   KVTx_base::kAdoptReference);
}

}  // namespace kvtcore::vector
