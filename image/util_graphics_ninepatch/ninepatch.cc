/*
 * Loads a nine-patch from a marked border, a serialized chunk or explicit strips, and draws it
 * enlarged to make room for a given content size. The three ways of loading fill the same fields
 * and finish in InitializeInternal, which checks the geometry; measuring and rendering rely on
 * that check and do no bounds tests of their own. Output size, content region and pixels all
 * derive from CalculateGrowth, so they agree for the same content size. An axis grows by repeating
 * the pixels inside its strips, while the pixels between strips are copied once. In memory a strip
 * is a start and a length; in a chunk it is a start and an end.
 */
#include "image/util_graphics_ninepatch/ninepatch.h"

#include "geometry/s2/r2rect.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>

namespace util_graphics_ninepatch {
namespace {

// Opaque black in a layout whose most significant byte is alpha; any other value, even another
// dark one, is picture.
constexpr uint32_t kMarkerPixel = 0xFF000000u;

// The runs of marker pixels along one border line of n pixels, starting at `first` (the line's
// corner pixel) and `step` pixels apart. Starts count from the first inner pixel. The far
// corner is read but never joins a run: it only closes one that reaches the last inner pixel.
std::vector<Strip> GetNinepatchStrips(const uint32_t* first, ptrdiff_t step, int n) {
  // In a line of 6 pixels with markers at indexes 2 and 3, the run is closed at i = 3 and stored
  // as start 1, length 2.
  std::vector<Strip> strips;
  if (n < 2) return strips;
  int32_t run = 0;
  for (int32_t i = 0; i < n - 1; ++i) {
    const bool last = i == n - 2;
    if (first[(i + 1) * step] == kMarkerPixel && !last) {
      ++run;
      continue;
    }
    if (run > 0) strips.emplace_back(i - run, run);
    run = 0;
  }
  return strips;
}

// Strips lie inside [0, axis), each at least one pixel long, in increasing order without
// overlap. Rendering samples inside each strip and copies every pixel between them, so a strip
// that breaks any of these would read or write past the buffers.
bool StripsFit(const std::vector<Strip>& strips, int32_t axis) {
  // Starting from 0 lets the overlap test also refuse a negative first start. Strips may touch:
  // {2, 3} then {5, 1} fits an axis of 6, while {4, 1} after {2, 3} is refused. The ends are
  // 64-bit so that a large start plus length cannot wrap past the test.
  int64_t previous_end = 0;
  for (const auto& [start, length] : strips) {
    const int64_t end = int64_t{start} + length;
    if (start < previous_end || length < 1 || end > axis) return false;
    previous_end = end;
  }
  return true;
}

// Unlike a strip, the content may have length 0: it is only measured against, never sampled.
bool ContentFits(const Strip& content, int32_t axis) {
  return content.first >= 0 && content.second >= 0 &&
         int64_t{content.first} + content.second <= axis;
}

// How many pixels a strip of `length` adds when its axis stretches by `scale`.
int64_t StripGrowth(int32_t length, double scale, int32_t granularity) {
  // Rounding up keeps a strip from growing by less than asked: length 3 at scale 1.5 needs 4.5
  // pixels, becomes 5 and so grows by 2.
  const double grown = std::ceil(scale * length) - length;
  // Beyond INT_MAX the caller's size check refuses the stretch anyway.
  int64_t growth = grown < 0 ? 0 : grown > INT_MAX ? int64_t{INT_MAX} : static_cast<int64_t>(grown);
  // Rounds the growth up to a multiple of the granularity: 2 becomes 4 at granularity 4, and 0
  // stays 0. Granularities below 2 change nothing.
  if (granularity >= 2) growth = (growth + granularity - 1) / granularity * granularity;
  return growth;
}

// Must add up the same growths as MapAxis, because the output buffer is sized by this sum and
// filled by that map. Each strip rounds on its own, so the total can pass the request: strips of 1
// and 3 pixels at scale 1.25 grow by 1 each, although one extra pixel was asked for.
int64_t StretchedLength(int32_t axis, const std::vector<Strip>& strips, double scale,
                        int32_t granularity) {
  int64_t length = axis;
  if (scale != 1.0) {
    for (const Strip& strip : strips) length += StripGrowth(strip.second, scale, granularity);
  }
  return length;
}

// For each output pixel along one axis, the source pixel it samples.
std::vector<int32_t> MapAxis(int32_t axis, const std::vector<Strip>& strips, double scale,
                             int32_t granularity, int32_t out_length) {
  std::vector<int32_t> map;
  map.reserve(static_cast<size_t>(out_length));
  size_t next = 0;
  int32_t source = 0;
  while (source < axis) {
    // `source` lands exactly on each strip's start only because StripsFit has ensured order
    // without overlap. A start that was stepped over would never match, and no later strip would
    // stretch either.
    if (next < strips.size() && strips[next].first == source) {
      const int32_t length = strips[next].second;
      const int64_t growth = scale != 1.0 ? StripGrowth(length, scale, granularity) : 0;
      const int64_t count = length + growth;
      // Pixels are repeated evenly, not blended: 2 source pixels spread over 5 have a ratio of 0.4
      // and sample offsets 0, 0, 0, 1, 1. As k stays below `count`, the offset stays below
      // `length`.
      const double ratio = static_cast<double>(length) / static_cast<double>(count);
      for (int64_t k = 0; k < count; ++k) {
        map.push_back(source + static_cast<int32_t>(static_cast<double>(k) * ratio));
      }
      source += length;
      ++next;
      continue;
    }
    map.push_back(source++);
  }
  return map;
}

// Shifting gives the same bytes whatever the host's byte order.
void AppendBigEndian(std::vector<uint8_t>* out, int32_t value) {
  const auto bits = static_cast<uint32_t>(value);
  out->push_back(static_cast<uint8_t>(bits >> 24));
  out->push_back(static_cast<uint8_t>(bits >> 16));
  out->push_back(static_cast<uint8_t>(bits >> 8));
  out->push_back(static_cast<uint8_t>(bits));
}

// Takes a copy, so the caller's buffer is needed only during the call. It must hold width * height
// pixels, which a bare pointer gives no way to check.
bool CopyPixels(const uint32_t* pixels, int width, int height, std::vector<uint32_t>* out) {
  if (pixels == nullptr || width <= 0 || height <= 0) return false;
  out->assign(pixels, pixels + static_cast<size_t>(width) * static_cast<size_t>(height));
  return true;
}

}  // namespace

Ninepatch::~Ninepatch() = default;

// Sums in 64 bits and clamps, since the strips passed in need not have gone through StripsFit.
int Ninepatch::CalculateStretchablePixels(std::span<const Strip> strips) {
  int64_t total = 0;
  for (const Strip& strip : strips) total += strip.second;
  return static_cast<int>(std::clamp<int64_t>(total, INT_MIN, INT_MAX));
}

bool Ninepatch::InitializeFromImage(const uint32_t* pixels, int width, int height,
                                    int granularity) {
  granularity_ = granularity;
  // Without an inner pixel there is no image to stretch.
  if (pixels == nullptr || width < 3 || height < 3) return false;
  // The one-pixel border is dropped: a 5 x 4 input holds a 3 x 2 picture. Strip starts count from
  // the first inner pixel, so they index the stored picture directly.
  width_ = width - 2;
  height_ = height - 2;
  pixels_.resize(static_cast<size_t>(width_) * static_cast<size_t>(height_));
  for (int32_t y = 0; y < height_; ++y) {
    const uint32_t* row = pixels + static_cast<size_t>(y + 1) * static_cast<size_t>(width) + 1;
    std::copy(row, row + width_, pixels_.begin() + static_cast<ptrdiff_t>(y) * width_);
  }
  const uint32_t* bottom = pixels + static_cast<size_t>(height - 1) * static_cast<size_t>(width);
  // The top line marks the columns that stretch and the left line the rows; the bottom and right
  // lines mark the content.
  horizontal_strips_ = GetNinepatchStrips(pixels, 1, width);
  vertical_strips_ = GetNinepatchStrips(pixels, width, height);
  const std::vector<Strip> content_x = GetNinepatchStrips(bottom, 1, width);
  const std::vector<Strip> content_y = GetNinepatchStrips(pixels + (width - 1), width, height);
  // An unmarked line makes the whole side content. Where a line has several runs, only the first
  // counts.
  content_x_ = content_x.empty() ? Strip{0, width_} : content_x.front();
  content_y_ = content_y.empty() ? Strip{0, height_} : content_y.front();
  return InitializeInternal();
}

bool Ninepatch::InitializeFromChunk(const uint32_t* pixels, int width, int height,
                                    const std::vector<uint8_t>& chunk, int granularity) {
  granularity_ = granularity;
  // The fixed part of a chunk takes 32 bytes, so this one check covers every read before the
  // divisions.
  if (chunk.size() < 32 || !CopyPixels(pixels, width, height, &pixels_)) return false;
  width_ = width;
  height_ = height;
  // A first byte of 0 means big-endian fields, which is what GetNinepatchChunk writes; other
  // values mean little-endian. Fields are swapped when that differs from the host's order.
  const bool big_endian = chunk[0] == 0;
  auto read = [&](size_t offset) {
    uint32_t value;
    std::memcpy(&value, chunk.data() + offset, sizeof value);
    if (big_endian != (std::endian::native == std::endian::big)) value = __builtin_bswap32(value);
    return static_cast<int32_t>(value);
  };
  // Paddings are distances from the image's sides: a width of 10 with 2 on the left and 2 on the
  // right gives the content {2, 6}. In 64 bits the subtractions cannot wrap.
  const int64_t left = read(12), right = read(16), top = read(20), bottom = read(24);
  const int64_t content_width = width - left - right;
  const int64_t content_height = height - top - bottom;
  // A negative padding puts the content outside the image; so does one that leaves a length
  // no int holds.
  if (left < 0 || right < 0 || top < 0 || bottom < 0 || content_width < 0 || content_height < 0) {
    return false;
  }
  content_x_ = {static_cast<int32_t>(left), static_cast<int32_t>(content_width)};
  content_y_ = {static_cast<int32_t>(top), static_cast<int32_t>(content_height)};

  size_t offset = 32;
  // Reads start and end pairs, the horizontal ones first, moving the shared `offset` along. Pairs
  // out of order or with an end before the start are still stored here; StripsFit refuses them
  // later.
  auto read_divisions = [&](int pairs, std::vector<Strip>* strips) {
    for (int i = 0; i < pairs; ++i) {
      // `offset` begins at 32, within the size checked above, and moves only after 8 bytes are
      // known to be there, so this unsigned difference never wraps.
      if (chunk.size() - offset < 8) return false;
      const int64_t start = read(offset);
      const int64_t length = read(offset + 4) - start;
      offset += 8;
      if (length < INT32_MIN || length > INT32_MAX) return false;
      strips->emplace_back(static_cast<int32_t>(start), static_cast<int32_t>(length));
    }
    return true;
  };
  // The counts are of single positions, two to a strip: a count of 4 means 2 strips.
  if (!read_divisions(chunk[1] / 2, &horizontal_strips_) ||
      !read_divisions(chunk[2] / 2, &vertical_strips_)) {
    return false;
  }
  return InitializeInternal();
}

// Strips and content are given in pixels of the image as passed, with no border to take off, and
// go through the same checks as the other sources.
bool Ninepatch::InitializeExplicit(const uint32_t* pixels, int width, int height,
                                   std::vector<Strip> horizontal_strips,
                                   std::vector<Strip> vertical_strips, Strip content_x,
                                   Strip content_y, int granularity) {
  granularity_ = granularity;
  if (!CopyPixels(pixels, width, height, &pixels_)) return false;
  width_ = width;
  height_ = height;
  horizontal_strips_ = std::move(horizontal_strips);
  vertical_strips_ = std::move(vertical_strips);
  content_x_ = content_x;
  content_y_ = content_y;
  return InitializeInternal();
}

bool Ninepatch::InitializeInternal() {
  // Cleared first, so geometry refused below leaves an object that measures and draws as the
  // unstretched image.
  valid_ = false;
  total_horizontal_stretch_ = 0;
  total_vertical_stretch_ = 0;
  if (width_ <= 0 || height_ <= 0 || vertical_strips_.empty()) return false;
  if (!StripsFit(horizontal_strips_, width_) || !StripsFit(vertical_strips_, height_) ||
      !ContentFits(content_x_, width_) || !ContentFits(content_y_, height_)) {
    return false;
  }
  // Strips that fit do not overlap, so their sums stay within the sides.
  total_horizontal_stretch_ = CalculateStretchablePixels(horizontal_strips_);
  total_vertical_stretch_ = CalculateStretchablePixels(vertical_strips_);
  // Both axes need something to stretch, even if only one of them ever grows. CalculateGrowth also
  // divides by both totals, so neither may be 0.
  valid_ = total_horizontal_stretch_ != 0 && total_vertical_stretch_ != 0;
  return valid_;
}

Ninepatch::Growth Ninepatch::CalculateGrowth(int content_width, int content_height) const {
  const Growth unchanged{width_, height_, 1.0, 1.0};
  // The image is never shrunk: content that fits the existing region on both axes leaves it as it
  // is.
  if (!valid_ || (content_width <= content_x_.second && content_height <= content_y_.second)) {
    return unchanged;
  }
  // An axis that already has room gets 0 and thus a scale of exactly 1.0, which StretchedLength
  // and MapAxis take to mean no growth.
  const int64_t dx = std::max<int64_t>(0, int64_t{content_width} - content_x_.second);
  const int64_t dy = std::max<int64_t>(0, int64_t{content_height} - content_y_.second);
  Growth growth;
  // The strips alone must supply the extra pixels. In an image 10 wide with one strip of 4 and
  // content of 6, asking for 9 gives dx = 3, a scale of 7 / 4 = 1.75 and a width of 13.
  growth.horizontal_scale =
      static_cast<double>(total_horizontal_stretch_ + dx) / total_horizontal_stretch_;
  growth.vertical_scale =
      static_cast<double>(total_vertical_stretch_ + dy) / total_vertical_stretch_;
  const int64_t width =
      StretchedLength(width_, horizontal_strips_, growth.horizontal_scale, granularity_);
  const int64_t height =
      StretchedLength(height_, vertical_strips_, growth.vertical_scale, granularity_);
  // A stretch no int can describe is not drawn: measuring and rendering then agree on the
  // unstretched image instead of on a size that wrapped.
  if (width > INT_MAX || height > INT_MAX) return unchanged;
  growth.width = static_cast<int>(width);
  growth.height = static_cast<int>(height);
  return growth;
}

void Ninepatch::CalculateStretchedDimensions(int content_width, int content_height, int* width,
                                             int* height) const {
  const Growth growth = CalculateGrowth(content_width, content_height);
  *width = growth.width;
  *height = growth.height;
}

void Ninepatch::CalculateContentRegion(int content_width, int content_height,
                                       KVTx_R2Rect* rect) const {
  const Growth growth = CalculateGrowth(content_width, content_height);
  // The near edge stays where the unstretched image has it, and the far edge takes the whole
  // growth: content {2, 6} in an image that grows from 10 to 13 pixels spans 2 to 11.
  const double x0 = content_x_.first;
  const double y0 = content_y_.first;
  const double x1 = x0 + content_x_.second + (static_cast<double>(growth.width) - width_);
  const double y1 = y0 + content_y_.second + (static_cast<double>(growth.height) - height_);
  // This extends the caller's rectangle instead of replacing it, so one that already has an area
  // ends up covering both. The integer overload starts from a fresh rectangle.
  rect->AddRect(KVTx_R2Rect(R2Point(x0, y0), R2Point(x1, y1)));
}

void Ninepatch::CalculateContentRegion(int content_width, int content_height, int* left, int* top,
                                       int* right, int* bottom) const {
  KVTx_R2Rect rect;
  CalculateContentRegion(content_width, content_height, &rect);
  *left = static_cast<int>(rect.lo().x());
  *top = static_cast<int>(rect.lo().y());
  *right = static_cast<int>(rect.hi().x());
  *bottom = static_cast<int>(rect.hi().y());
}

// `out` must have room for the dimensions CalculateStretchedDimensions gives for the same content
// size; nothing here checks it.
void Ninepatch::Render(int content_width, int content_height, uint32_t* out) const {
  const Growth growth = CalculateGrowth(content_width, content_height);
  // CalculateGrowth also returns scales of 1.0 for a stretch too large for an int, so that case is
  // drawn as the plain copy its reported size promises.
  if (!valid_ || (growth.horizontal_scale == 1.0 && growth.vertical_scale == 1.0)) {
    std::copy(pixels_.begin(), pixels_.end(), out);
    return;
  }
  // Each axis is mapped once and the two maps are combined, so the area where a column strip
  // crosses a row strip stretches both ways.
  const std::vector<int32_t> columns =
      MapAxis(width_, horizontal_strips_, growth.horizontal_scale, granularity_, growth.width);
  const std::vector<int32_t> rows =
      MapAxis(height_, vertical_strips_, growth.vertical_scale, granularity_, growth.height);
  for (const int32_t source_row : rows) {
    const uint32_t* source = pixels_.data() + static_cast<size_t>(source_row) * width_;
    for (const int32_t source_column : columns) *out++ = source[source_column];
  }
}

void Ninepatch::Render(int content_width, int content_height, std::vector<uint32_t>* out,
                       int* width, int* height) const {
  // Measuring comes first, because the overload called below writes straight through the pointer.
  CalculateStretchedDimensions(content_width, content_height, width, height);
  out->resize(static_cast<size_t>(*width) * static_cast<size_t>(*height));
  Render(content_width, content_height, out->data());
}

void Ninepatch::GetNinepatchChunk(std::vector<uint8_t>* out) const {
  const size_t horizontal = horizontal_strips_.size();
  const size_t vertical = vertical_strips_.size();
  // n strips divide an axis into 2n + 1 bands, counting empty ones. One strip on each axis gives 3
  // x 3 = 9 regions and a chunk of 32 + 16 + 36 = 84 bytes, appended to what `out` already holds.
  const size_t colours = (2 * horizontal + 1) * (2 * vertical + 1);
  out->reserve(out->size() + 32 + 8 * (horizontal + vertical) + 4 * colours);
  out->push_back(0);  // big-endian fields
  out->push_back(static_cast<uint8_t>(2 * horizontal));
  out->push_back(static_cast<uint8_t>(2 * vertical));
  out->push_back(static_cast<uint8_t>(colours));
  AppendBigEndian(out, 0);
  AppendBigEndian(out, 0);
  // The content goes out as distances from the sides, the reverse of what InitializeFromChunk
  // computes: {2, 6} in a width of 10 is written as 2 and 2.
  AppendBigEndian(out, content_x_.first);
  AppendBigEndian(out, width_ - content_x_.first - content_x_.second);
  AppendBigEndian(out, content_y_.first);
  AppendBigEndian(out, height_ - content_y_.first - content_y_.second);
  AppendBigEndian(out, 0);
  for (const std::vector<Strip>* strips : {&horizontal_strips_, &vertical_strips_}) {
    // The second number is the end, not the length; the reader subtracts the start again.
    for (const auto& [start, length] : *strips) {
      AppendBigEndian(out, start);
      AppendBigEndian(out, start + length);
    }
  }
  // Every region has "no colour": the renderer samples the pixels themselves.
  for (size_t i = 0; i < colours; ++i) AppendBigEndian(out, 1);
}

size_t Ninepatch::memory_usage_in_bytes() const {
  // Capacities count the memory actually allocated, which can exceed the elements in use.
  return sizeof(*this) +
         (vertical_strips_.capacity() + horizontal_strips_.capacity()) * sizeof(Strip) +
         pixels_.capacity() * sizeof(uint32_t);
}

namespace {

template <typename Initialize>
std::unique_ptr<Ninepatch> NewIfValid(Initialize initialize) {
  // An object whose initializer fails is destroyed here, so callers get either one that passed the
  // checks or null.
  auto ninepatch = std::make_unique<Ninepatch>();
  if (!initialize(*ninepatch)) return nullptr;
  return ninepatch;
}

}  // namespace

std::unique_ptr<Ninepatch> NewNinepatchFromImage(const uint32_t* pixels, int width, int height,
                                                 int granularity) {
  return NewIfValid(
      [&](Ninepatch& n) { return n.InitializeFromImage(pixels, width, height, granularity); });
}

std::unique_ptr<Ninepatch> NewNinepatchFromImage(const std::vector<uint32_t>& pixels, int width,
                                                 int height, int granularity) {
  // A vector knows its length, so this overload can check what the pointer one has to assume. The
  // signs are tested first because a negative side would convert to a huge size_t.
  if (width <= 0 || height <= 0 ||
      pixels.size() < static_cast<size_t>(width) * static_cast<size_t>(height)) {
    return nullptr;
  }
  return NewNinepatchFromImage(pixels.data(), width, height, granularity);
}

std::unique_ptr<Ninepatch> NewNinepatchFromChunk(const uint32_t* pixels, int width, int height,
                                                 const std::vector<uint8_t>& chunk,
                                                 int granularity) {
  return NewIfValid([&](Ninepatch& n) {
    return n.InitializeFromChunk(pixels, width, height, chunk, granularity);
  });
}

std::unique_ptr<Ninepatch> NewNinepatchExplicit(const uint32_t* pixels, int width, int height,
                                                std::vector<Strip> horizontal_strips,
                                                std::vector<Strip> vertical_strips, Strip content_x,
                                                Strip content_y, int granularity) {
  // NewIfValid runs the initializer once, so the captured strip vectors can be moved from.
  return NewIfValid([&](Ninepatch& n) {
    return n.InitializeExplicit(pixels, width, height, std::move(horizontal_strips),
                                std::move(vertical_strips), content_x, content_y, granularity);
  });
}

}  // namespace util_graphics_ninepatch
