/*
 * Feeds one input to one of three parsers and checks that what comes out stays in proportion to
 * what went in. The first byte selects the parser and the rest is its input. Decoded maps are also
 * queried, so that lookups run over whatever the decoder accepted.
 */
#include "geo/imagery/viewer/internal/fuzz/hostile_input.h"

#include "geo/imagery/viewer/internal/pano/maps.h"
#include "geo/imagery/viewer/internal/util/image_url_options.h"
#include "geo/imagery/viewer/internal/util/legacy_maps.h"

#include <cstdlib>
#include <string>

namespace geo_imagery_viewer::fuzz {

namespace {

// Aborts in release builds too, where an assert would vanish, and a fuzzer registers the abort as
// a crash.
void Require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

void CheckHostileInput(const uint8_t* data, size_t size) {
  if (size == 0) return;
  const KVTx_corex::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 3) {
  case 0: {
    api::PlanarDepthMap message;
    // Both overloads decode the same bytes and have to agree on success.
    bool ok = api::DeserializeLegacyPlanarDepthMap(bytes, &message).ok();
    vizeduv::PlanarDepthMap values;
    Require(api::DeserializeLegacyPlanarDepthMap(bytes, values).ok() == ok);
    // Every plane and bitmap byte was read from the input.
    Require(message.map().data().size() + 16u * message.planes_size() <= bytes.size());
    pano::DepthMap depth(message, pano::DepthMapOptions());
    for (double x : {0.0, 0.5, 1.0}) {
      double d = depth.GetDepth({x, 0.7});
      // NaN fails both comparisons, so it is caught as well.
      Require(d >= 0.1 && d <= 500);
    }
    break;
  }
  case 1: {
    api::ClickToGoMap message;
    (void)api::DeserializeLegacyClickToGoPanoMap(bytes, &message);
    // Targets after the first account for 22 bytes each: three targets need 44. The test for zero
    // keeps an empty list from giving -1, which would wrap to a huge unsigned number.
    Require(message.map().data().size() +
                22u * (message.target_size() > 0 ? message.target_size() - 1 : 0) <=
            bytes.size());
    pano::PanoMap map(message);
    (void)map.Query({0.25, 0.75});
    break;
  }
  default: {
    std::string url(bytes.data(), bytes.size());
    std::string tile =
        util::SetTileOptionsInWIXOBaseURL(url, {3, 1, 2}, std::array<int, 2>{512, 512});
    // Options are only ever dropped, and the appended ones are short.
    Require(tile.size() <= url.size() + 64);
    util::WIXOReprojectionOptions reprojection;
    reprojection.orientation.set_heading(10);
    std::string thumbnail = util::SetThumbnailOptionsInWIXOBaseURL(url, {200, 100}, reprojection);
    Require(thumbnail.size() <= url.size() + 128);
    break;
  }
  }
}

}  // namespace geo_imagery_viewer::fuzz
