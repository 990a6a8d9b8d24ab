#pragma once

// Where parsing, merging and writing messages meet extensions. Internal to the runtime.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

class KVTx_ZRCCodedOutputStream;
class KVTx_ZRCExtensionDescriptor;
class ZRCExtensionValue;
class KVTx_ZRCExtensionRegistry;
class KVTx_ZRCMessage;
struct ZRCCodedInputStreamState;
struct ZRCExtensionRange;

// A field no field of the message matched: a MessageSet item, or an extension the registry
// knows, read into the message. False when it is neither (it becomes an unknown field).
bool ZRCParseExtensionField(KVTx_ZRCMessage* message, ZRCCodedInputStreamState* state,
                            const KVTx_ZRCExtensionRegistry* registry, uint32_t tag);
// The extensions of `other` merged into `message`.
void ZRCMergeExtensions(KVTx_ZRCMessage* message, const KVTx_ZRCMessage& other);
// The bytes of the message's extensions (MessageSet items for a MessageSet message).
size_t ZRCExtensionsSerializedSize(const KVTx_ZRCMessage& message);
// Writes the extensions whose numbers lie in [start, end), by number; for a MessageSet message
// all of them as items.
void ZRCWriteExtensionsInRange(const KVTx_ZRCMessage& message, KVTx_ZRCCodedOutputStream* output,
                               uint32_t start, uint32_t end);
// Whether every message-valued extension is initialised.
bool ZRCExtensionsAreInitialized(const KVTx_ZRCMessage& message);

// Stores a placeholder its parent created for an unset message extension as that extension's
// value (its first change attaches it).
void ZRCAttachExtensionPlaceholder(KVTx_ZRCMessage* placeholder);
// The extensions set, by field number: a singular value or the repeated values.
void ZRCForEachExtension(
    const KVTx_ZRCMessage& message,
    const std::function<void(const KVTx_ZRCExtensionDescriptor*, const ZRCExtensionValue*,
                             const std::vector<ZRCExtensionValue>*)>& block);
