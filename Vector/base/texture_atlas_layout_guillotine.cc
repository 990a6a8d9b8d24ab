/*
 * Keeps free and allocated rectangles in two lists and moves them between the two. AllocateRegion
 * takes one free rectangle out, cuts the request from its corner at the lowest x and y, and puts
 * up to two leftovers back, while ReleaseRegion returns a rectangle uncut. Clear seeds the free
 * list, so it has to run before the first request.
 */
#include "Vector/base/texture_atlas_layout_guillotine.h"

#include <algorithm>

namespace kvtcore::vector {

TextureAtlasLayoutGuillotine::TextureAtlasLayoutGuillotine(int width, int height)
    : TextureAtlasLayout(width, height) {
  // Without this the free list would be empty and every request refused.
  Clear();
}

bool TextureAtlasLayoutGuillotine::AllocateRegion(int w, int h, TextureAtlasRegion* region) {
  if (w < 1 || h < 1 || free_.empty()) return false;
  size_t best = free_.size();
  int64_t best_area = 0;
  for (size_t i = 0; i < free_.size(); ++i) {
    const TextureAtlasRegion& r = free_[i];
    if (r.width < w || r.height < h) continue;
    const int64_t area = int64_t{r.width} * r.height;
    if (best == free_.size() || area < best_area) best = i, best_area = area;
  }
  if (best == free_.size()) return false;

  const TextureAtlasRegion chosen = free_[best];
  // The last entry fills the gap, so nothing shifts, but the list order that breaks ties changes.
  std::swap(free_[best], free_.back());
  free_.pop_back();

  const int32_t x = chosen.x, y = chosen.y;
  const int32_t dw = chosen.width - w, dh = chosen.height - h;
  // Cut along the axis that keeps the larger leftover whole.
  TextureAtlasRegion top, right;
  // The corner piece of dw x dh goes to the larger leftover. For 100 x 50 in 512 x 512, 462 * 100
  // = 46200 is not below 412 * 50 = 20600, so the top piece gets the full width, 512 x 462, and
  // the right one is 412 x 50. A tie also goes to the top piece.
  if (int64_t{dh} * w < int64_t{dw} * h) {
    top = {x, y + h, w, dh, {}, {}};
    right = {x + w, y, dw, chosen.height, {}, {}};
  } else {
    top = {x, y + h, chosen.width, dh, {}, {}};
    right = {x + w, y, dw, h, {}, {}};
  }
  // A request that fills a side exactly leaves a piece of zero area, which stays out of the list.
  if (int64_t{top.width} * top.height > 0) free_.push_back(top);
  if (int64_t{right.width} * right.height > 0) free_.push_back(right);

  *region = TextureAtlasRegion{x, y, w, h, {}, {}};
  SetTextureCoordinates(region);
  allocated_.push_back(*region);
  return true;
}

void TextureAtlasLayoutGuillotine::ReleaseRegion(const TextureAtlasRegion& region) {
  const auto it = std::find(allocated_.begin(), allocated_.end(), region);
  if (it == allocated_.end()) return;
  // The copy comes first because erase invalidates the iterator.
  free_.push_back(*it);
  allocated_.erase(it);
}

void TextureAtlasLayoutGuillotine::Clear() {
  free_.clear();
  allocated_.clear();
  // A negative width would turn into a huge size_t, hence the clamp. This only reserves capacity
  // and does not limit the number of regions.
  const size_t room = static_cast<size_t>(std::max(width(), 0));
  free_.reserve(room);
  allocated_.reserve(room);
  free_.push_back({0, 0, width(), height(), {}, {}});
}

KVTx_base::reffed_ptr<TextureAtlasLayout>
TextureAtlasLayoutGuillotineFactory::Create(int width, int height) const {
  return KVTx_base::reffed_ptr<TextureAtlasLayout>(new TextureAtlasLayoutGuillotine(width, height),
                                                   KVTx_base::kAdoptReference);
}

}  // namespace kvtcore::vector
