/*
 * Loads both bubble images through the shared resources at scales 1, 2 and 3, and expects the same
 * size at each.
 */
#include "platform/uikit/image.h"
#include "sdk/identity/KVTMapsResources.h"

#include <doctest/doctest.h>

namespace bubble_images_test {

TEST_CASE("the info window's bubble halves load by name at every screen scale") {
  auto resources = KVTMapsResources::sharedResources();
  for (const char* name : {"bubble_left", "bubble_right"}) {
    for (double scale : {1.0, 2.0, 3.0}) {
      CAPTURE(name);
      CAPTURE(scale);
      auto image = resources->imageNamed(name, nullptr, scale);
      // REQUIRE ends the test on a null image, which the checks below would dereference.
      REQUIRE(image != nullptr);
      CHECK(image->scale() == scale);
      // Room for the stretchable caps: 13 + 9 across, 20 + 28 down.
      CHECK(image->size().width == 24);
      // The caps take 22 of 24 across and 48 of 50 down, leaving 2 each way.
      CHECK(image->size().height == 50);
    }
  }
}

}  // namespace bubble_images_test
