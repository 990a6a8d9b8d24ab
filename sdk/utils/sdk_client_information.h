#pragma once

// The SDK's client information sent with requests: the host's usage attribution IDs (the
// shared service options') as solution IDs.
//
// Thread safety: any thread, once the options are set (they are written before the kit
// starts).

#include "platform/foundation/object.h"
#include "platform_messages/zrc_object.h"

#include <string>

class KVTx_ZJAVelmoraPlatformSdkClientInformation;

class KVTSDKClientInformation final : public platform::foundation::Object {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  // A new message holding the IDs in the options' order.
  static ZRCRef<KVTx_ZJAVelmoraPlatformSdkClientInformation> clientInformationProto();
  // Its serialised bytes.
  static std::string clientInformationData();
  // Those bytes in standard Base64 (with padding, no line breaks).
  static std::string clientInformationString();
};
