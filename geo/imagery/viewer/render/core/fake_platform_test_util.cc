/*
 * Generates test images whose colours reveal the heading they show, and records what a renderer
 * asks for and uploads. A queued tile key goes through MakeTile, which colours each pixel by its
 * column in the whole image at that zoom, so neighbouring tiles join without a seam.
 */
#include "geo/imagery/viewer/render/core/fake_platform_test_util.h"

#include <algorithm>
#include <cmath>

namespace geo_imagery_viewer::testing {

std::array<uint8_t, 3> BandColour(double x) {
  static constexpr std::array<std::array<uint8_t, 3>, 12> kBands = {{
      {230, 25, 75},
      {60, 180, 75},
      {255, 225, 25},
      {0, 130, 200},
      {245, 130, 48},
      {145, 30, 180},
      {70, 240, 240},
      {240, 50, 230},
      {210, 245, 60},
      {250, 190, 190},
      {0, 128, 128},
      {170, 110, 40},
  }};
  // The image centre is heading 0, so x = 0.75 gives 90 and band 3, while x = 0.25 gives -90,
  // wraps to 270 and lands in band 9.
  double heading = std::fmod((x - 0.5) * 360, 360);
  if (heading < 0) heading += 360;
  // Adding 360 to a tiny negative heading can round to exactly 360, which would index band 12; the
  // cap keeps it in the last one.
  return kBands[static_cast<size_t>(std::min(11.0, std::floor(heading / 30)))];
}

std::unique_ptr<api::Image> MakeTile(int width, int height, int tile, int x, int y, int zoom) {
  // Finds the zoom at which the image has full size: 1024 x 512 with 256-pixel tiles gives 2, so
  // zoom 0 is 256 x 128. The zoom asked for must not exceed it, or the shifts below go negative.
  int max_zoom = 0;
  while ((std::max(width, height) >> max_zoom) > tile) ++max_zoom;
  const int scaled_w = std::max(1, width >> (max_zoom - zoom));
  const int scaled_h = std::max(1, height >> (max_zoom - zoom));
  auto image = std::make_unique<api::Image>();
  // Tiles on the right and bottom edges are cropped to what remains; one wholly outside gives
  // null.
  image->width = std::min(tile, scaled_w - x * tile);
  image->height = std::min(tile, scaled_h - y * tile);
  if (image->width <= 0 || image->height <= 0) return nullptr;
  image->pixels.resize(static_cast<size_t>(image->width) * image->height * 4);
  for (int j = 0; j < image->height; ++j) {
    for (int i = 0; i < image->width; ++i) {
      const auto c = BandColour((x * tile + i + 0.5) / scaled_w);
      uint8_t* p = &image->pixels[(static_cast<size_t>(j) * image->width + i) * 4];
      p[0] = c[0];
      p[1] = c[1];
      p[2] = c[2];
      p[3] = 255;
    }
  }
  return image;
}

int FakeTileService::AnswerAll(int width, int height, int tile) {
  return FakeImageService::AnswerAll([&](const api::Tile& key) {
    return MakeTile(width, height, tile, static_cast<int>(key.x()), static_cast<int>(key.y()),
                    static_cast<int>(key.zoom()));
  });
}

std::vector<std::string> FakeTileService::asked() const {
  std::vector<std::string> out;
  for (const api::Tile& key : keys()) {
    out.push_back(std::to_string(key.zoom()) + "/" + std::to_string(key.x()) + "/" +
                  std::to_string(key.y()));
  }
  return out;
}

std::unique_ptr<api::Image> SolidImage(int width, int height, std::array<uint8_t, 4> rgba) {
  auto image = std::make_unique<api::Image>();
  image->width = width;
  image->height = height;
  for (int k = 0; k < width * height; ++k) {
    image->pixels.insert(image->pixels.end(), rgba.begin(), rgba.end());
  }
  return image;
}

uint32_t RecordingDevice::CreateTexture(const api::Image& image) {
  // Names are not reused after release, so a stale one stays recognisable.
  live[next] = {image.width, image.height};
  return next++;
}

void RecordingDevice::ReleaseTexture(uint32_t texture) {
  live.erase(texture);
  released.push_back(texture);
}

}  // namespace geo_imagery_viewer::testing
