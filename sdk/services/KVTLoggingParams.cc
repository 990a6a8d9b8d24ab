/*
 * Stores two optional strings in a parameters message, then fills at most one of three type
 * fields.
 */
#include "sdk/services/KVTLoggingParams.h"

#include "platform_messages/object_array.h"
#include "schemas/logging_flags/click_tracking_cgi.schema.platform.h"
#include "schemas/logging_flags/visual_element_lite.schema.platform.h"
#include "schemas/tactile_directions/logging_params.schema.platform.h"
#include "ui/kits/viewkit/shared_helpers.h"

void KVTSetLoggingParams(KVTx_ZJTTLoggingParams* params, const std::optional<std::string>& ei,
                         const std::optional<std::string>& ved, uint32_t uiType, uint32_t typeId) {
  if (ei) params->setEi(*ei);
  if (ved) params->setVed(*ved);
  // Both strings are already stored here, so an invalid type still leaves them in the message.
  if (!KVTx_ZJCSIsTypeValidForLogging(uiType)) return;
  // Presence decides, not content: an empty ved still selects the tree.
  if (ved) {
    ZRCRef<KVTx_LOGVisualElementLiteProto> element = KVTx_LOGVisualElementLiteProto::create();
    element->setUiType(static_cast<int32_t>(uiType));
    ZRCRef<ZRCObjectArray> tree = ZRCObjectArray::array();
    tree->addObject(std::move(element));
    params->setClientVeTreeArray(std::move(tree));
  } else if (KVTx_ZJCSIsTypeValidForLogging(typeId)) {
    params->setTypeId(static_cast<int32_t>(typeId));
  } else {
    // With uiType 12 and typeId 0 the code ends here and sets veType to 12.
    params->clickTracking()->setVeType(static_cast<int32_t>(uiType));
  }
}
