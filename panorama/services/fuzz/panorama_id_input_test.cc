// The panorama ID fuzzer's check over IDs that stress each conversion: Base64 keys whose ids
// hold URL delimiters, and text that is neither form.

#include "panorama/services/KVTPanorama.h"
#include "panorama/services/fuzz/panorama_id_input.h"
#include "schemas/photo_places/photo_metadata.schema.platform.h"

#include <doctest/doctest.h>

#include <string>

namespace panorama_services_fuzz {

bool Check(const std::string& id) {
  return CheckPanoramaID(reinterpret_cast<const uint8_t*>(id.data()), id.size());
}

TEST_CASE("the panorama ID check passes hostile IDs and keys with delimiters in their ids") {
  auto key = GPSImageKey::create();
  key->setFrontend(static_cast<GPSImageFrontendType>(10));
  key->setId_p("a/b?c#d&e%f");
  const std::string encoded = *KVTPanorama::panoramaIDFromImageKey(key.get());
  for (const std::string& id : {encoded, encoded.substr(0, encoded.size() / 2),
                                std::string("a/b?c#d&e"), std::string("\0\xff\x80", 3),
                                std::string(300, '?'), std::string("bcdefghij-_KLMNOP0129w")}) {
    CHECK(Check(id));
  }
  CHECK_FALSE(Check(""));
  CHECK_FALSE(Check(".."));
}

}  // namespace panorama_services_fuzz
