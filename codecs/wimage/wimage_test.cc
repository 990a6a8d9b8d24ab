// Uses the fatal checks of corelib/log/check.h, so the test framework's short macro names are off
// (and the file stays out of unity batches).
#define DOCTEST_CONFIG_NO_SHORT_MACRO_NAMES

#include "codecs/wimage/wimage.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>

#include <string>

DOCTEST_TEST_CASE("image buffers refuse impossible sizes") {
  auto child = kvt_testing::RunInChild([] {
    unsigned char pixel[3] = {};
    WImageViewC<unsigned char, 3> view(pixel, -1, 1, 0);
  });
  DOCTEST_CHECK(child.Aborted());
  DOCTEST_CHECK(child.err.find("Negative size: width: -1, height: 1, channels: 3") !=
                std::string::npos);

  auto wide = kvt_testing::RunInChild([] {
    unsigned char pixel[3] = {};
    WImageViewC<unsigned char, 3> view(pixel, 715827883, 1, 0);
  });
  DOCTEST_CHECK(wide.Aborted());
  DOCTEST_CHECK(wide.err.find("Dimension are too large") != std::string::npos);

  WImageData* data = nullptr;
  DOCTEST_CHECK_FALSE(WImageDataUtil::TryAllocate(-1, 2, 3, 8, &data));
  DOCTEST_CHECK(data == nullptr);
  DOCTEST_REQUIRE(WImageDataUtil::TryAllocate(4, 2, 3, 8, &data));
  unsigned char* block = data->imageData;
  // A smaller image keeps the block.
  DOCTEST_REQUIRE(WImageDataUtil::TryAllocate(2, 2, 3, 8, &data));
  DOCTEST_CHECK(data->imageData == block);
  DOCTEST_CHECK(data->widthStep == 6);
  WImageDataUtil::Release(data);

  // Copies between images of different row bytes go row by row.
  unsigned char padded[2 * 8] = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0};
  WImageViewC<unsigned char, 3> view(padded, 2, 2, 8);
  WImageBufferC<unsigned char, 3> buffer(2, 2);
  buffer.CopyFrom(view);
  DOCTEST_CHECK(buffer.Row(1)[0] == 7);
  DOCTEST_CHECK(buffer.Row(1)[5] == 12);
}
