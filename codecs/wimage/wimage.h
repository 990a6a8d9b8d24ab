#pragma once

// Image buffers: a header describing pixel memory (WImageData), a typed image over it (WImage),
// a non-owning view of caller memory (WImageViewC) and an owning buffer (WImageBufferC), with
// fixed channel count C. Broken invariants (negative sizes, rows whose byte count overflows,
// mismatched copies) are programming errors and end the process with a fatal check.

#include "corelib/log/check.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

// The header of an image: where its pixels are and how they are laid out.
struct WImageData {
  unsigned char* imageData = nullptr;
  int width = 0;
  int height = 0;
  int nChannels = 0;
  int widthStep = 0;    // row bytes
  int depth = 0;        // bits per channel value
  size_t capacity = 0;  // bytes of the data block
};

class WImageDataUtil {
 public:
  // Fills a header for a row of `channels` values of `depth` bits; false when a size is negative
  // or the row's byte count does not fit an int.
  static bool InitImageHeader(int width, int height, int channels, int depth, WImageData* header) {
    if (width < 0 || height < 0 || channels < 0) return false;
    int64_t row = static_cast<int64_t>(channels) * (depth / 8) * width;
    if (row > std::numeric_limits<int>::max()) return false;
    header->width = width;
    header->height = height;
    header->nChannels = channels;
    header->depth = depth;
    header->widthStep = static_cast<int>(row);
    return true;
  }

  // Lays out `*data` for the size, keeping its block when large enough, else replacing it by one
  // of exactly row bytes x height; makes a header when `*data` is null. False, with the header
  // freed, when the sizes are refused or no block could be had.
  static bool TryAllocate(int width, int height, int channels, int depth, WImageData** data) {
    WImageData probe;
    if (!InitImageHeader(width, height, channels, depth, &probe)) return false;
    size_t bytes = static_cast<size_t>(probe.widthStep) * static_cast<size_t>(height);
    WImageData* header = *data != nullptr ? *data : new WImageData();
    unsigned char* block = header->imageData;
    size_t capacity = header->capacity;
    if (block == nullptr || capacity < bytes) {
      std::free(block);
      block = static_cast<unsigned char*>(std::malloc(bytes == 0 ? 1 : bytes));
      capacity = bytes;
    }
    if (block == nullptr) {
      delete header;
      *data = nullptr;
      return false;
    }
    probe.imageData = block;
    probe.capacity = capacity;
    *header = probe;
    *data = header;
    return true;
  }

  static void Allocate(int width, int height, int nchannels, int depth, WImageData** image_ptr) {
    CHECK(TryAllocate(width, height, nchannels, depth, image_ptr))
        << "TryAllocate<Allocator>(width, height, nchannels, depth, image_ptr)";
    CHECK((*image_ptr)->imageData);
  }

  static void Release(WImageData* data) {
    if (data == nullptr) return;
    std::free(data->imageData);
    delete data;
  }
};

// A typed image over a header it does not own; null until one is set.
template <typename T>
class WImage {
 public:
  virtual ~WImage() = default;

  static constexpr int Depth() { return static_cast<int>(sizeof(T) * 8); }
  bool IsNull() const { return image_ == nullptr; }
  int Width() const { return image_ == nullptr ? 0 : image_->width; }
  int Height() const { return image_ == nullptr ? 0 : image_->height; }
  int Channels() const { return image_ == nullptr ? 0 : image_->nChannels; }
  int WidthStep() const { return image_ == nullptr ? 0 : image_->widthStep; }
  T* ImageData() const {
    return image_ == nullptr ? nullptr : reinterpret_cast<T*>(image_->imageData);
  }
  T* Row(int r) const { return reinterpret_cast<T*>(image_->imageData + r * WidthStep()); }

  void CopyFrom(const WImage& src) {
    CHECK(!IsNull());
    CHECK(!src.IsNull());
    CHECK(Width() == src.Width());
    CHECK(Height() == src.Height());
    CHECK(Channels() == src.Channels());
    size_t row_values = static_cast<size_t>(Width()) * Channels();
    if (WidthStep() == static_cast<int>(row_values * sizeof(T)) && WidthStep() == src.WidthStep()) {
      std::memcpy(ImageData(), src.ImageData(), static_cast<size_t>(Height()) * WidthStep());
      return;
    }
    for (int r = 0; r < Height(); ++r) std::memcpy(Row(r), src.Row(r), row_values * sizeof(T));
  }

 protected:
  explicit WImage(WImageData* image = nullptr) : image_(image) {}
  void SetIplImage(WImageData* image) { image_ = image; }

  WImageData* image_;
};

// An image with a fixed channel count.
template <typename T, int C>
class WImageC : public WImage<T> {
 public:
  static constexpr int kChannels = C;

 protected:
  explicit WImageC(WImageData* image = nullptr) : WImage<T>(image) {
    if (image != nullptr) CheckHeader(image);
  }
  void SetIplImage(WImageData* image) {
    CheckHeader(image);
    WImage<T>::SetIplImage(image);
  }

 private:
  static void CheckHeader(const WImageData* image) {
    CHECK(image->nChannels == C);
    CHECK(WImage<T>::Depth() == image->depth);
  }
};

// A view of caller memory; the memory must outlive it.
template <typename T, int C>
class WImageViewC : public WImageC<T, C> {
 public:
  // Row bytes 0 or negative mean width x C values.
  WImageViewC(T* data, int width, int height, int width_step) {
    CHECK(width >= 0 && height >= 0)
        << "Negative size: width: " << width << ", height: " << height << ", channels: " << C;
    CHECK(WImageDataUtil::InitImageHeader(width, height, C, WImage<T>::Depth(), &header_))
        << "Dimension are too large and result in overflow. ";
    header_.imageData = reinterpret_cast<unsigned char*>(data);
    if (width_step > 0) header_.widthStep = width_step;
    WImageC<T, C>::SetIplImage(&header_);
  }
  WImageViewC(const WImageViewC&) = delete;
  WImageViewC& operator=(const WImageViewC&) = delete;

 private:
  WImageData header_;
};

// An image that owns its header and pixels.
template <typename T, int C>
class WImageBufferC : public WImageC<T, C> {
 public:
  WImageBufferC() = default;
  WImageBufferC(int width, int height) { Allocate(width, height); }
  ~WImageBufferC() override { ReleaseImage(); }
  WImageBufferC(const WImageBufferC&) = delete;
  WImageBufferC& operator=(const WImageBufferC&) = delete;

  void Allocate(int width, int height) {
    WImageData* data = this->image_;
    WImageDataUtil::Allocate(width, height, C, WImage<T>::Depth(), &data);
    WImageC<T, C>::SetIplImage(data);
  }
  void ReleaseImage() {
    WImageDataUtil::Release(this->image_);
    this->image_ = nullptr;
  }
};
