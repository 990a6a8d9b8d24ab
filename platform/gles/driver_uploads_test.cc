/*
 * Checks DriverImageBytes against a table of format and type pairs, and that an image without
 * width takes no bytes.
 */
#include "platform/gles/driver_uploads.h"

#include <GLES3/gl3.h>
#include <doctest/doctest.h>

#include <string>

namespace platform::gles {
namespace {

TEST_CASE("an image's bytes follow its format's channels and its type's size") {
  struct Case {
    const char* what;
    unsigned format;
    unsigned type;
    uint64_t bytes;  // of a 3 x 2 image
  };
  // The image has 3 x 2 = 6 pixels, so the expected bytes are 6 times the pixel's size: 6 x 16 =
  // 96 for four 32-bit words, 6 x 2 = 12 for a packed 16-bit pixel.
  const Case cases[] = {
      {"bytes of four channels", GL_RGBA, GL_UNSIGNED_BYTE, 24},
      {"bytes of one channel", GL_ALPHA, GL_UNSIGNED_BYTE, 6},
      {"packed 16-bit pixels", GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 12},
      {"four 32-bit words a texel", GL_RGBA_INTEGER, GL_UNSIGNED_INT, 96},
      {"one 32-bit word a texel", GL_RED_INTEGER, GL_UNSIGNED_INT, 24},
      {"two floats a texel", GL_RG, GL_FLOAT, 48},
      {"a pair it does not know: 4 a pixel", GL_RGBA, GL_HALF_FLOAT, 24},
  };
  for (const Case& c : cases) {
    CAPTURE(std::string(c.what));
    CHECK(DriverImageBytes(3, 2, c.format, c.type) == c.bytes);
  }
  CHECK(DriverImageBytes(0, 2, GL_RGBA_INTEGER, GL_UNSIGNED_INT) == 0);
}

}  // namespace
}  // namespace platform::gles
