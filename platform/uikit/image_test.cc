#include "platform/coregraphics/png_builder_test_util.h"
#include "platform/foundation/bundle.h"
#include "platform/uikit/image.h"
#include "testing/temp_directory.h"

#include <doctest/doctest.h>

#include <fstream>

namespace platform::uikit {
namespace {

void Write(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST_CASE("images load by name from a bundle or from a file; bad files give none") {
  kvt_testing::TempDirectory directory;
  const std::string png =
      coregraphics::PNGBuilder{
          .width = 2, .height = 1, .color_type = 2, .rows = {{1, 2, 3, 4, 5, 6}}}
          .Build();
  Write(directory.path() / "icon.png", png);
  Write(directory.path() / "broken.png", png.substr(0, png.size() / 2));
  auto bundle = foundation::Bundle::bundleWithPath(directory.path());
  REQUIRE(bundle != nullptr);

  struct Case {
    const char* name;
    bool found;
  };
  const Case cases[] = {
      {"icon", true},     {"icon.png", true}, {"broken", false},
      {"missing", false}, {"../icon", false}, {"", false},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    auto image = Image::imageNamed(c.name, bundle);
    CHECK((image != nullptr) == c.found);
    if (image != nullptr) CHECK(image->CGImage()->width() == 2);
  }
  CHECK(Image::imageWithContentsOfFile(directory.path() / "icon.png") != nullptr);
  CHECK(Image::imageWithContentsOfFile(directory.path() / "broken.png") == nullptr);
  CHECK(Image::imageWithContentsOfFile(directory.path()) == nullptr);
  CHECK(Image::imageWithCGImage(nullptr) == nullptr);
}

}  // namespace
}  // namespace platform::uikit
