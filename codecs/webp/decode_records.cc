/*
 * Accepts or refuses a caller's version, resets records and tests crop rectangles.
 */
#include "codecs/webp/decode_records.h"

namespace kvt_webp {

int WebPGetDecoderVersion() {
  return 0x010600;
}

int VP8InitIoInternal(VP8Io* io, int version) {
  if (!IsAcceptedVersion(version)) return 0;
  if (io != nullptr) *io = VP8Io{};
  return 1;
}

void WebPResetDecParams(OutputParams* params) {
  if (params != nullptr) *params = OutputParams{};
}

int WebPCheckCropDimensions(int image_width, int image_height, int x, int y, int w, int h) {
  // x < image_width is settled first, so image_width - x stays positive: 10 > 100 - 95 refuses.
  return !(x < 0 || y < 0 || w <= 0 || h <= 0 || x >= image_width || w > image_width - x ||
           y >= image_height || h > image_height - y);
}

}  // namespace kvt_webp
