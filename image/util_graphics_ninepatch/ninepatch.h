#pragma once

// Nine-patch images: a picture that says which of its rows and columns may be stretched and
// where its content (text) goes, so that one image fits any content size. Label backgrounds and
// callout bubbles are drawn from them.
//
// A nine-patch is built from a bordered image (the stretch and content marks in a one-pixel
// border of opaque black, 0xFF000000), from a serialised chunk beside border-less pixels, or
// from explicit values. Every way in comes from outside (the service's icons, the label
// engine): the factories check each strip and the content region against the image and return
// null for anything that does not fit, so rendering never reads or writes past its buffers.
//
// Thread safety: immutable after construction; safe to share between threads.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

class KVTx_R2Rect;

namespace util_graphics_ninepatch {

// A run of rows or columns: (start, length).
using Strip = std::pair<int32_t, int32_t>;

class Ninepatch {
 public:
  Ninepatch() = default;
  virtual ~Ninepatch();
  Ninepatch(const Ninepatch&) = delete;
  Ninepatch& operator=(const Ninepatch&) = delete;

  // Sizes `out` to the stretched image for that content size, renders into it and reports its
  // size.
  virtual void Render(int content_width, int content_height, std::vector<uint32_t>* out, int* width,
                      int* height) const;
  // Writes the stretched image, row-major; `out` must hold the width x height pixels that
  // CalculateStretchedDimensions gives for the same content size.
  virtual void Render(int content_width, int content_height, uint32_t* out) const;
  // Extends `rect` to contain the stretched content region.
  virtual void CalculateContentRegion(int content_width, int content_height,
                                      KVTx_R2Rect* rect) const;
  // The stretched content region alone, as left, top, right and bottom.
  virtual void CalculateContentRegion(int content_width, int content_height, int* left, int* top,
                                      int* right, int* bottom) const;
  // The size the image takes when its content region must hold the given size. A result that
  // would not fit in an int saturates at INT_MAX.
  virtual void CalculateStretchedDimensions(int content_width, int content_height, int* width,
                                            int* height) const;
  // The size of the image without its border.
  virtual int get_width() const { return width_; }
  virtual int get_height() const { return height_; }

  // Appends the serialised chunk (big-endian fields) that NewNinepatchFromChunk reads back.
  void GetNinepatchChunk(std::vector<uint8_t>* out) const;
  // This object plus the memory its lists hold.
  size_t memory_usage_in_bytes() const;

  // Stretchable rows, in increasing order of start.
  const std::vector<Strip>& vertical_strips() const { return vertical_strips_; }
  // Stretchable columns, in increasing order of start.
  const std::vector<Strip>& horizontal_strips() const { return horizontal_strips_; }
  const Strip& content_x() const { return content_x_; }
  const Strip& content_y() const { return content_y_; }
  // Row-major, width x height.
  const std::vector<uint32_t>& pixels() const { return pixels_; }
  int granularity() const { return granularity_; }
  // A nine-patch that is not valid renders and measures as if no stretching were asked.
  bool is_valid() const { return valid_; }

  // The sum of the strips' lengths.
  static int CalculateStretchablePixels(std::span<const Strip> strips);

  // Used by the factories below; each returns whether the result is valid.
  bool InitializeFromImage(const uint32_t* pixels, int width, int height, int granularity);
  bool InitializeFromChunk(const uint32_t* pixels, int width, int height,
                           const std::vector<uint8_t>& chunk, int granularity);
  bool InitializeExplicit(const uint32_t* pixels, int width, int height,
                          std::vector<Strip> horizontal_strips, std::vector<Strip> vertical_strips,
                          Strip content_x, Strip content_y, int granularity);

 private:
  struct Growth {
    int width;
    int height;
    double horizontal_scale;
    double vertical_scale;
  };

  Growth CalculateGrowth(int content_width, int content_height) const;
  // Checks the strips and content against the image and sums the stretch.
  bool InitializeInternal();

  int32_t width_ = 0;
  int32_t height_ = 0;
  std::vector<Strip> vertical_strips_;
  std::vector<Strip> horizontal_strips_;
  Strip content_y_{0, 0};
  Strip content_x_{0, 0};
  std::vector<uint32_t> pixels_;
  int32_t total_vertical_stretch_ = 0;
  int32_t total_horizontal_stretch_ = 0;
  int32_t granularity_ = 0;
  bool valid_ = false;
};

// From a bordered image of width x height pixels (the border included); null when not valid.
// The layered icon compositor passes granularity 4: strips then grow by multiples of 4.
std::unique_ptr<Ninepatch> NewNinepatchFromImage(const uint32_t* pixels, int width, int height,
                                                 int granularity);
// Null also when the vector holds fewer than width x height pixels.
std::unique_ptr<Ninepatch> NewNinepatchFromImage(const std::vector<uint32_t>& pixels, int width,
                                                 int height, int granularity);
// From border-less pixels of width x height and a chunk; null when the chunk is malformed or
// does not fit the image.
std::unique_ptr<Ninepatch> NewNinepatchFromChunk(const uint32_t* pixels, int width, int height,
                                                 const std::vector<uint8_t>& chunk,
                                                 int granularity);
// From explicit values over border-less pixels of width x height; null when not valid.
std::unique_ptr<Ninepatch> NewNinepatchExplicit(const uint32_t* pixels, int width, int height,
                                                std::vector<Strip> horizontal_strips,
                                                std::vector<Strip> vertical_strips, Strip content_x,
                                                Strip content_y, int granularity);

}  // namespace util_graphics_ninepatch
