#include "platform/coregraphics/jpeg_builder_test_util.h"
#include "platform/coregraphics/jpeg_codec.h"
#include "platform/oslog/system_log.h"

#include <doctest/doctest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace kvt_jpeg_codec_test {

// A baseline JPEG of `width` x `height` pixels of one colour (three components, or one for
// grey) at top quality.
std::string EncodeJPEG(int width, int height, std::vector<uint8_t> pixel) {
  std::vector<uint8_t> pixels;
  for (int i = 0; i < width * height; ++i) pixels.insert(pixels.end(), pixel.begin(), pixel.end());
  return platform::coregraphics::EncodeJPEGForTest(pixels, width, height,
                                                   static_cast<int>(pixel.size()), 100);
}

const uint8_t* Bytes(const std::string& s) {
  return reinterpret_cast<const uint8_t*>(s.data());
}

// The image in `bytes`, decoded with nothing logged; or, where `refusal` is given, null, with an
// error and one logged line that holds `refusal`.
std::shared_ptr<const platform::coregraphics::Image>
DecodeOrRefuse(const std::string& bytes, const char* refusal, platform::oslog::ScopedCapture& log) {
  log.clear();
  std::string error;
  auto image = platform::coregraphics::CreateImageWithJPEGData(Bytes(bytes), bytes.size(), &error);
  const auto lines = log.messages();
  if (refusal == nullptr) {
    CHECK_MESSAGE(lines.empty(), (lines.empty() ? std::string() : lines[0]));
    return image;
  }
  CHECK(image == nullptr);
  CHECK_FALSE(error.empty());
  REQUIRE_MESSAGE(lines.size() == 1, lines);
  CHECK_MESSAGE(lines[0].find(refusal) != std::string::npos, lines[0]);
  return nullptr;
}

TEST_CASE("JPEG data decodes to 8-bit RGB or grey without alpha") {
  const std::string rgb = EncodeJPEG(5, 3, {200, 40, 10});
  std::shared_ptr<const platform::coregraphics::Image> image =
      platform::coregraphics::CreateImageWithJPEGData(Bytes(rgb), rgb.size());
  REQUIRE(image != nullptr);
  CHECK(image->width() == 5);
  CHECK(image->height() == 3);
  CHECK(image->bitsPerPixel() == 24);
  CHECK(image->alphaInfo() == platform::coregraphics::ImageAlphaInfo::kNone);
  const uint8_t* p = image->data()->bytes();
  // Lossy, but a flat colour at top quality comes back within a few steps.
  CHECK(std::abs(p[0] - 200) <= 3);
  CHECK(std::abs(p[1] - 40) <= 3);
  CHECK(std::abs(p[2] - 10) <= 3);

  const std::string grey = EncodeJPEG(2, 2, {90});
  image = platform::coregraphics::CreateImageWithJPEGData(Bytes(grey), grey.size());
  REQUIRE(image != nullptr);
  CHECK(image->bitsPerPixel() == 8);
}

TEST_CASE("damaged JPEG data gives no image and no read past the bytes") {
  const std::string good = EncodeJPEG(8, 8, {1, 2, 3});
  // Truncations are refused with their lines; the lines are not the point here.
  platform::oslog::ScopedCapture log;
  std::string error;
  CHECK(platform::coregraphics::CreateImageWithJPEGData(Bytes(good), 2, &error) == nullptr);
  CHECK(error == "not JPEG data");
  std::string header_only = good.substr(0, 20);
  CHECK(platform::coregraphics::CreateImageWithJPEGData(Bytes(header_only), header_only.size(),
                                                        &error) == nullptr);
  CHECK_FALSE(error.empty());
  // Every truncation, the end-of-image marker's included, is refused.
  for (size_t n = 3; n < good.size(); ++n) {
    CAPTURE(n);
    std::string cut = good.substr(0, n);
    CHECK(platform::coregraphics::CreateImageWithJPEGData(Bytes(cut), cut.size()) == nullptr);
  }
}

TEST_CASE("JPEG data that ends before its picture does is refused, a scan cut short too") {
  using platform::coregraphics::CutAndCloseForTest;
  using platform::coregraphics::CutIntoFirstScanForTest;
  using platform::coregraphics::EncodeJPEGForTest;
  using platform::coregraphics::ScanStartForTest;
  // A gradient takes many bits a block; a flat image the fewest its codes allow.
  std::vector<uint8_t> gradient(64 * 48);
  for (size_t i = 0; i < gradient.size(); ++i) gradient[i] = static_cast<uint8_t>(i % 64 * 4);
  const std::string baseline = EncodeJPEGForTest(gradient, 64, 48, 1, 90);
  const std::string progressive = EncodeJPEGForTest(gradient, 64, 48, 1, 90, true);
  const std::vector<uint8_t> flat(size_t{1024} * 1024 * 3, 128);
  const std::string flat_baseline = EncodeJPEGForTest(flat, 1024, 1024, 3, 90);
  const std::string flat_progressive = EncodeJPEGForTest(flat, 1024, 1024, 3, 90, true);
  const std::string end = "\xFF\xD9";
  const size_t baseline_header = CutIntoFirstScanForTest(baseline, 0).size();
  // The grey progressive script's last scan sends every AC coefficient's last bit.
  const size_t last_scan = ScanStartForTest(progressive, 6);
  const std::string arithmetic = EncodeJPEGForTest(gradient, 64, 48, 1, 90, true, true);
  const std::string arithmetic_restarts =
      EncodeJPEGForTest(gradient, 64, 48, 1, 90, false, true, 1);
  struct Case {
    std::string what;
    std::string bytes;
    const char* refusal;  // null: decodes
  };
  const Case cases[] = {
      {"a baseline image cut into its scan", CutIntoFirstScanForTest(baseline, 16),
       "Refused a JPEG image of 64 x 48 pixels: its 344 bytes end before its last scan does"},
      {"a progressive image cut into its first scan", CutIntoFirstScanForTest(progressive, 16),
       "Refused a JPEG image of 64 x 48 pixels: its 152 bytes end before its last scan does"},
      // Closed early, a progressive image's scans leave coefficients unsent, however they are
      // coded: known from the markers before anything is decoded.
      {"a progressive image's first scan cut to 8 bytes, closed",
       CutIntoFirstScanForTest(progressive, 8) + end,
       "Refused a JPEG image of 64 x 48 pixels: its scans end before the picture is whole: 64 of "
       "its 64 coefficients are never sent to their last bit"},
      {"a progressive image cut where its fourth scan begins, closed",
       CutAndCloseForTest(progressive, ScanStartForTest(progressive, 4)),
       "Refused a JPEG image of 64 x 48 pixels: its scans end before the picture is whole"},
      {"an arithmetic-coded progressive image cut at half, closed",
       CutAndCloseForTest(arithmetic, arithmetic.size() / 2),
       "Refused a JPEG image of 64 x 48 pixels: its scans end before the picture is whole"},
      // All its scans there, the last one cut short.
      {"a progressive image's last scan cut in half, closed",
       CutAndCloseForTest(progressive, last_scan + (progressive.size() - last_scan) / 2),
       "Refused a JPEG image of 64 x 48 pixels: scan 6 ends early"},
      // The arithmetic decoder takes the marker for the scan's end; the restart due shows it.
      {"an arithmetic-coded baseline image with restarts cut at half, closed",
       CutAndCloseForTest(arithmetic_restarts, arithmetic_restarts.size() / 2),
       "Refused a JPEG image of 64 x 48 pixels: scan 1 ends early"},
      {"a baseline scan cut in half, closed",
       CutIntoFirstScanForTest(baseline, (baseline.size() - baseline_header - end.size()) / 2) +
           end,
       "Refused a JPEG image of 64 x 48 pixels: scan 1 ends early"},
      {"a flat 1,024-pixel image whose scan is cut to 16 bytes, closed",
       CutIntoFirstScanForTest(flat_baseline, 16) + end,
       "Refused a JPEG image of 1024 x 1024 pixels: its 16 bytes of scans are short of a bit "
       "for each of its 24576 blocks"},
      {"a flat baseline image, a few bits a block", flat_baseline, nullptr},
      {"a flat progressive image, a few bits a block", flat_progressive, nullptr},
  };
  platform::oslog::ScopedCapture log;
  for (const Case& c : cases) {
    CAPTURE(c.what);
    const auto image = DecodeOrRefuse(c.bytes, c.refusal, log);
    if (c.refusal != nullptr) continue;
    REQUIRE(image != nullptr);
    CHECK(image->width() == 1024);
    CHECK(std::abs(image->data()->bytes()[0] - 128) <= 3);
  }
}

TEST_CASE("arithmetic-coded JPEG decodes, in progressive scans or with restarts") {
  std::vector<uint8_t> gradient(64 * 48);
  for (size_t i = 0; i < gradient.size(); ++i) gradient[i] = static_cast<uint8_t>(i % 64 * 4);
  const std::string cases[] = {
      platform::coregraphics::EncodeJPEGForTest(gradient, 64, 48, 1, 90, true, true),
      platform::coregraphics::EncodeJPEGForTest(gradient, 64, 48, 1, 90, false, true, 1),
  };
  platform::oslog::ScopedCapture log;
  for (const std::string& bytes : cases) {
    const auto image = DecodeOrRefuse(bytes, nullptr, log);
    REQUIRE(image != nullptr);
    CHECK(image->width() == 64);
    CHECK(std::abs(image->data()->bytes()[63] - 252) <= 8);
  }
}

TEST_CASE("progressive JPEG decodes scan by scan up to its bound of scans, in order only") {
  // A gradient: every coefficient band carries something, so every scan has work to do.
  std::vector<uint8_t> pixels(64 * 48);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i % 64 * 4);
  const std::string progressive =
      platform::coregraphics::EncodeJPEGForTest(pixels, 64, 48, 1, 90, true);
  struct Case {
    const char* what;
    std::string bytes;
    const char* refusal;  // null: decodes
  };
  const Case cases[] = {
      {"the standard script of 6 scans", progressive, nullptr},
      {"a scan for each coefficient, 64 scans",
       platform::coregraphics::EncodeBandByBandJPEGForTest(pixels, 64, 48, false), nullptr},
      {"a scan for each coefficient and bit, 127 scans",
       platform::coregraphics::EncodeBandByBandJPEGForTest(pixels, 64, 48, true),
       "Refused a JPEG image of 64 x 48 pixels: past the bound of 100 scans an image"},
      {"the last scan sent again",
       platform::coregraphics::RepeatLastScanForTest(progressive, progressive.size() + 1),
       "Refused a JPEG image of 64 x 48 pixels: scan 7 is out of progression order"},
  };
  platform::oslog::ScopedCapture log;
  for (const Case& c : cases) {
    CAPTURE(c.what);
    const auto image = DecodeOrRefuse(c.bytes, c.refusal, log);
    if (c.refusal != nullptr) continue;
    REQUIRE(image != nullptr);
    CHECK(image->width() == 64);
    // The last column of the first row, at top brightness but for the codec's loss.
    CHECK(std::abs(image->data()->bytes()[63] - 252) <= 8);
  }
}

}  // namespace kvt_jpeg_codec_test
