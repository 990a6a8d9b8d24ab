#pragma once

// Tile and thumbnail URLs of photos served by the image-serving service. Such a photo is named by
// a base URL whose rendering options follow its first "=" as a dash-separated list; these
// functions drop the options they set (and, for reprojected thumbnails, the old reprojection),
// keep every other option the server put there, and append their own. An empty base URL, or one
// with an empty prefix, gives the empty string, which callers take as no URL. The base URL comes
// from the photo service: the work is linear in its length.

#include "geo/imagery/viewer/internal/pano/tile_spec.h"
#include "schemas/paint_protocol/camera.schema.h"

#include <array>
#include <optional>
#include <string>

namespace geo_imagery_viewer::util {

// A thumbnail reprojected to look along a camera orientation; its yaw is measured from the
// reference heading.
struct WIXOReprojectionOptions {
  maps_shared::geom::Rotation orientation;
  float reference_heading = 0;
};

std::string SetTileOptionsInWIXOBaseURL(const std::string& base_url, const pano::TileCoord& tile,
                                        const std::optional<std::array<int, 2>>& size);

std::string
SetThumbnailOptionsInWIXOBaseURL(const std::string& base_url, const std::array<int, 2>& size,
                                 const std::optional<WIXOReprojectionOptions>& reprojection);

}  // namespace geo_imagery_viewer::util
