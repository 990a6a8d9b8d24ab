/*
 * Keeps process-wide atomic tallies of what reaches the GL driver and works out how many bytes an
 * image takes. The counting functions raise their own tallies with relaxed adds, and
 * DriverUploadsSoFar reads them all back as one value. DriverImageBytes touches no tally; it only
 * turns a size, format and type into a byte count.
 */
#include "platform/gles/driver_uploads.h"

#include <GLES3/gl3.h>

#include <atomic>

namespace platform::gles {
namespace {

std::atomic<uint64_t> g_calls{0};
std::atomic<uint64_t> g_bytes{0};
std::atomic<uint64_t> g_argument_bytes{0};
std::atomic<uint64_t> g_draws{0};

}  // namespace

DriverUploads DriverUploadsSoFar() {
  // The four loads are separate, so a read made while another thread is counting may hold an
  // upload's call without its bytes.
  return {g_calls.load(std::memory_order_relaxed), g_bytes.load(std::memory_order_relaxed),
          g_argument_bytes.load(std::memory_order_relaxed),
          g_draws.load(std::memory_order_relaxed)};
}

void CountDriverUpload(uint64_t bytes) {
  if (bytes == 0) return;
  g_calls.fetch_add(1, std::memory_order_relaxed);
  g_bytes.fetch_add(bytes, std::memory_order_relaxed);
}

void CountDriverArgumentBytes(uint64_t bytes) {
  g_argument_bytes.fetch_add(bytes, std::memory_order_relaxed);
}

void CountDriverDraw() {
  g_draws.fetch_add(1, std::memory_order_relaxed);
}

uint64_t DriverImageBytes(int width, int height, unsigned format, unsigned type) {
  if (width <= 0 || height <= 0) return 0;
  uint64_t pixel = 4;
  if (type == GL_UNSIGNED_BYTE) {
    switch (format) {
    case GL_RGBA:
    case GL_RGBA_INTEGER:
      pixel = 4;
      break;
    case GL_RGB:
      pixel = 3;
      break;
    case GL_LUMINANCE_ALPHA:
    case GL_RG:
      pixel = 2;
      break;
    case GL_ALPHA:
    case GL_LUMINANCE:
    case GL_RED:
    case GL_RED_INTEGER:
      pixel = 1;
      break;
    default:
      break;
    }
  } else if (type == GL_UNSIGNED_SHORT_5_6_5 || type == GL_UNSIGNED_SHORT_4_4_4_4 ||
             type == GL_UNSIGNED_SHORT_5_5_5_1) {
    // A packed type holds the whole pixel in 16 bits, whatever the format.
    pixel = 2;
  } else if (type == GL_UNSIGNED_INT || type == GL_INT || type == GL_FLOAT) {
    // Tables of words: four bytes a channel.
    switch (format) {
    case GL_RGBA:
    case GL_RGBA_INTEGER:
      pixel = 16;
      break;
    case GL_RGB:
    case GL_RGB_INTEGER:
      pixel = 12;
      break;
    case GL_RG:
    case GL_RG_INTEGER:
      pixel = 8;
      break;
    default:
      pixel = 4;
      break;
    }
  }
  // Widening both sides before the product keeps 65536 x 65536 pixels, which is 2^32, from
  // overflowing an int.
  return static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * pixel;
}

}  // namespace platform::gles
