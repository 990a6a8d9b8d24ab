/*
 * Turns the attribution IDs into a message, its bytes and their Base64 text, each form built from
 * the one before. Nothing is cached, so each call reads the shared options again.
 */
#include "sdk/utils/sdk_client_information.h"

#include "platform/additions/string_encoding.h"
#include "platform/foundation/data.h"
#include "platform_messages/object_array.h"
#include "platform_messages/zrc_string.h"
#include "schemas/logging_flags/sdk_client_information.schema.platform.h"
#include "sdk/options/KVTServiceOptions.h"

constinit const platform::foundation::ObjectClass KVTSDKClientInformation::kClass{
    "KVTSDKClientInformation", &platform::foundation::Object::kClass};

ZRCRef<KVTx_ZJAVelmoraPlatformSdkClientInformation>
KVTSDKClientInformation::clientInformationProto() {
  auto message = KVTx_ZJAVelmoraPlatformSdkClientInformation::create();
  for (const std::string& id : KVTServiceOptions::sharedInstance()->internalUsageAttributionIDs()) {
    message->solutionIdArray()->addObject(ZRCString::create(id));
  }
  return message;
}

std::string KVTSDKClientInformation::clientInformationData() {
  // Copies the bytes while the temporary message still exists; a returned view could outlive them.
  return std::string(clientInformationProto()->data()->view());
}

std::string KVTSDKClientInformation::clientInformationString() {
  const auto data = platform::foundation::Data::create(clientInformationData());
  // A failed encoding gives an empty string, and the null error argument drops the cause.
  return KVTx_HBXStringEncoding::rfc4648Base64StringEncoding()->encode(*data, nullptr).value_or("");
}
