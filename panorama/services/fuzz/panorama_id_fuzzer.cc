// libFuzzer entry point of host panorama IDs (panorama_id_input.h).

#include "panorama/services/fuzz/panorama_id_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  panorama_services_fuzz::CheckPanoramaID(data, size);
  return 0;
}
