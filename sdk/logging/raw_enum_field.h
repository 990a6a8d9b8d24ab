#pragma once

// Enumeration fields of the log records filled from numbers the kit does not choose (event
// types of newer map classes, network types of the platform): stored as they are, where the
// checked setters would refuse an unlisted value.

#include "platform_messages/descriptor.h"
#include "platform_messages/message.h"
#include "platform_messages/message_fields.h"

#include <cstdint>

inline void SetRawEnumField(KVTx_ZRCMessage& message, uint32_t number, int32_t value) {
  KVTx_ZRCSetMessageRawEnumField(&message, message.descriptor()->fieldWithNumber(number), value);
}
