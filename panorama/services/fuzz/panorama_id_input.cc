/*
 * Runs one input through the ID conversions and aborts the process if the resulting tile URL has a
 * delimiter the template did not put there. CheckPanoramaID goes from bytes to image key to photo
 * id to URL, with a template configuration that is built once and shared by all runs.
 */
#include "panorama/services/fuzz/panorama_id_input.h"

#include "panorama/services/KVTPanorama.h"
#include "panorama/services/photo_metadata_conversion.h"
#include "panorama/services/tile_service.h"
#include "schemas/photo_places/photo_metadata.schema.platform.h"

#include <cstdlib>
#include <string>
#include <string_view>

namespace panorama_services_fuzz {

namespace pio = geo_imagery_viewer::platform_ios;

namespace {

const pio::ServicesConfig& Config() {
  // Never deleted, so the reference stays valid until the process ends.
  static const pio::ServicesConfig* config = [] {
    auto* built = new pio::ServicesConfig;
    for (int32_t frontend = 0; frontend <= 6; ++frontend) {
      built->tile_templates.push_back({frontend, "https://t.invalid/{id}?x={x}"});
    }
    return built;
  }();
  return *config;
}

}  // namespace

bool CheckPanoramaID(const uint8_t* data, size_t size) {
  const std::string_view id(reinterpret_cast<const char*>(data), size);
  ZRCRef<GPSImageKey> key = KVTPanorama::imageKeyFromPanoramaID(id);
  if (key == nullptr) return false;
  (void)KVTPanorama::panoramaIDFromImageKey(key.get());
  const geo_imagery_viewer::api::PhotoId photo = pio::PhotoIDFromGPSImageKey(*key);
  geo_imagery_viewer::api::Tile tile;
  *tile.mutable_id() = photo;
  const std::string url = pio::GetTileUrl(Config(), tile);
  // The id sits between the path's last "/" and the query: an escaped id adds neither.
  const std::string_view rest =
      std::string_view(url).substr(std::string_view("https://t.invalid/").size());
  // For the id abc the rest starts with "abc?x=", so one "?" is expected and no "/", "#" or "&".
  // find and rfind differ as soon as there is a second "?".
  if (rest.find('/') != std::string_view::npos || rest.find('#') != std::string_view::npos ||
      rest.find('?') != rest.rfind('?') || rest.find('&') != std::string_view::npos) {
    std::abort();
  }
  return true;
}

}  // namespace panorama_services_fuzz
