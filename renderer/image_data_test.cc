/*
 * Tests image signatures and texel sizes, including the reports for unknown values, and then the
 * renderer's clock, both as it runs and under a virtual clock that the test moves by hand.
 */
#include "platform/quartzcore/media_time.h"
#include "renderer/image_data.h"
#include "renderer/platform_time.h"
#include "renderer/report_recorder_test_util.h"

#include <GLES2/gl2.h>
#include <doctest/doctest.h>

namespace kvtcore {
namespace renderer {
namespace {

TEST_CASE("signatures pack the shape into the key and size the pixels") {
  ReportRecorder recorder;
  const ImageDataSignature rgba(256, 128, GL_RGBA, GL_UNSIGNED_BYTE);
  // From the top: 0x0100 is 256, 0x0080 is 128, 0x1908 is GL_RGBA and 0x1401 is GL_UNSIGNED_BYTE.
  // The size is 256 x 128 x 4.
  CHECK(rgba.key() == 0x0100008019081401u);
  CHECK(rgba.size() == 131072);
  struct Case {
    unsigned format, type;
    int texel;
  };
  const Case cases[] = {
      {GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2}, {GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, 2},
      {GL_ALPHA, GL_UNSIGNED_BYTE, 1},      {GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, 2},
      {GL_RGB, GL_UNSIGNED_BYTE, 3},        {GL_LUMINANCE, GL_UNSIGNED_BYTE, 1},
  };
  for (const Case& c : cases) CHECK(TexelSizeWithFormatType(c.format, c.type) == c.texel);
  CHECK_MESSAGE(recorder.reports().empty(), recorder.messages());
  // Too large for 32-bit arithmetic.
  CHECK(ImageDataSignature(32768, 32768, GL_RGBA, GL_UNSIGNED_BYTE).size() == int64_t{1} << 32);
  // The given size replaces the computed one, which would be 4 x 4 x 4 = 64.
  CHECK(ImageDataSignature(4, 4, GL_RGBA, GL_UNSIGNED_BYTE, 7).size() == 7);
}

TEST_CASE("unknown formats and types give size 0 and one report each, also under tests") {
  ReportRecorder recorder;
  // 0x190B is 6411 in decimal, the number in the report; it is one past GL_LUMINANCE_ALPHA.
  CHECK(ImageDataSignature(16, 16, 0x190B, GL_UNSIGNED_BYTE).size() == 0);
  CHECK(TexelSizeWithFormatType(GL_RGBA, GL_FLOAT) == 0);
  const auto reports = recorder.reports();
  REQUIRE(reports.size() == 2);
  CHECK(reports[0].message == "Unknown image format: 6411");
  CHECK(reports[1].message == "Unknown image type: " + std::to_string(GL_FLOAT));
  CHECK((reports[0].force && reports[1].force));
}

TEST_CASE("the renderer clock never goes back") {
  const auto time = Time::CreateTime();
  const double a = time->CurrentUpTime();
  const double b = time->CurrentUpTime();
  CHECK(a > 0);
  // Two reads may fall into the same clock tick, so equal values are allowed.
  CHECK(b >= a);
}

TEST_CASE("the renderer clock is the media clock, which a test moves frame by frame") {
  const auto time = Time::CreateTime();
  // Installed after the Time object was made, so the checks also show that the clock is looked up
  // on each read and not fixed at creation.
  platform::quartzcore::ScopedVirtualMediaClock clock(500);
  CHECK(time->CurrentUpTime() == 500);
  platform::quartzcore::VirtualMediaClock::advance(1.0 / 60);
  CHECK(time->CurrentUpTime() == 500 + 1.0 / 60);
  CHECK(time->CurrentUpTime() == platform::quartzcore::CurrentMediaTime());
}

}  // namespace
}  // namespace renderer
}  // namespace kvtcore
