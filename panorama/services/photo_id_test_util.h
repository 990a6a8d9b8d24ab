#pragma once

// The photo ids the panorama services' tests ask for.

#include "schemas/geo_imagery_viewer/api/panorama_engine.schema.h"

#include <string>

namespace panorama_services_testing {

// An engine photo id; an empty `id` is left unset.
inline geo_imagery_viewer::api::PhotoId TestPhotoId(int frontend, const std::string& id) {
  geo_imagery_viewer::api::PhotoId photo;
  photo.set_frontend(static_cast<geo_imagery_viewer::api::PhotoId::Frontend>(frontend));
  if (!id.empty()) photo.set_id(id);
  return photo;
}

}  // namespace panorama_services_testing
