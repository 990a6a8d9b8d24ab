// libFuzzer entry point of the photo service's replies (reply_input.h).

#include "panorama/services/fuzz/reply_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  panorama_services_fuzz::CheckPhotoReply(data, size);
  return 0;
}
