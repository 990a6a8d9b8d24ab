#pragma once

// KVTXGeoHeaderEncoder: the value of the "X-Geo" header that tells the map-data service where
// the device is. Each location descriptor becomes the token "w " + its serialised bytes in
// web-safe base64 without padding; tokens are joined with one space. No descriptors (or none
// that serialise) give the empty string, and then no header is sent.
//
// Threads: one encoder serves every exchange of a connection; encoding may run on any thread.

#include "platform/foundation/mutex.h"
#include "platform_messages/zrc_object.h"

#include <memory>
#include <string>
#include <vector>

class KVTx_HBXStringEncoding;
class KVTx_LOCULocationDescriptor;

class KVTXGeoHeaderEncoder {
 public:
  KVTXGeoHeaderEncoder();
  ~KVTXGeoHeaderEncoder();

  std::string encodeWithLocationDescriptors(
      const std::vector<ZRCRef<KVTx_LOCULocationDescriptor>>& descriptors);

 private:
  platform::foundation::Mutex mutex_;
  const std::shared_ptr<KVTx_HBXStringEncoding> websafeBase64Encoder_;
};
