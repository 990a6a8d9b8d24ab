#pragma once

// Associated values: data that code outside an object's class attaches to a counted object
// (a message, an array, a string) under a key of its own, for as long as the object lives.
// A key is the address of something the attaching code owns (a static byte), so keys of
// different callers never collide. A value is retained: the object holds it until the value is
// replaced or removed, or the object goes away.
//
// Storage: one process-wide side table behind a mutex, keyed by object and key. An object with
// entries is flagged in its header, so destroying an object without entries (nearly all of
// them) costs one load and no lock; a flagged one drops its entries as it dies, and an object
// later allocated at the same address starts with none.
//
// Threads: every function may be called from any thread, for the same object or different
// ones. Dropped values are released after the lock is let go, so a value that carries
// associated values of its own may die there.

#include "platform_messages/zrc_object.h"

#include <cstdint>
#include <variant>

// Nothing (no value under the key), an integer, or a counted object.
using ZRCAssociatedValue = std::variant<std::monostate, int64_t, ZRCRef<ZRCObject>>;

// Attaches `value` to `object` under `key`, replacing what was there; an empty value (or a
// null object) removes the entry.
void ZRCSetAssociatedValue(const ZRCObject& object, const void* key, ZRCAssociatedValue value);
// The value under `key`, or an empty value.
ZRCAssociatedValue ZRCGetAssociatedValue(const ZRCObject& object, const void* key);
