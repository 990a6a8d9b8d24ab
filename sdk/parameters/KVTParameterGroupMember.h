#pragma once

// The member message a group carries for one group kind. When the group's one-of holds another
// member (or none), the message layer would hand out a placeholder tied to the group; a group
// source gets a fresh empty message instead, whose fields read their declared defaults, so that
// nothing it keeps can ever write back into the group.

#include "platform_messages/zrc_object.h"
#include "schemas/mobile_protocol/client_parameters.schema.platform.h"

#include <cstdint>

template <typename Message>
ZRCRef<Message> KVTParameterGroupMember(const KVTx_RNVParameterGroupProto& proto,
                                        int32_t fieldNumber,
                                        Message* (KVTx_RNVParameterGroupProto::*member)() const) {
  if (proto.groupOneOfCase() != static_cast<uint32_t>(fieldNumber)) return Message::create();
  return ZRCRef<Message>::retain((proto.*member)());
}
