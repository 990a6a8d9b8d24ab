/*
 * Answers each extension hook as for a message that has no extensions, so parsing takes no field
 * and merging changes nothing.
 */
#include "platform_messages/extension_parsing.h"

// Extensions arrive with the extension registry; until then messages have none.

bool ZRCParseExtensionField(KVTx_ZRCMessage*, ZRCCodedInputStreamState*,
                            const KVTx_ZRCExtensionRegistry*, uint32_t) {
  return false;
}
void ZRCMergeExtensions(KVTx_ZRCMessage*, const KVTx_ZRCMessage&) {}
// Has to agree with ZRCWriteExtensionsInRange, which writes no bytes.
size_t ZRCExtensionsSerializedSize(const KVTx_ZRCMessage&) {
  return 0;
}
void ZRCWriteExtensionsInRange(const KVTx_ZRCMessage&, KVTx_ZRCCodedOutputStream*, uint32_t,
                               uint32_t) {}
bool ZRCExtensionsAreInitialized(const KVTx_ZRCMessage&) {
  return true;
}
