#pragma once

// Hashing and equality of engine messages by their deterministic serialisation, so that
// messages can key hash containers and be compared without reflection. Messages that compare
// equal hash equal. Hash values come from the per-process seed: they differ between runs and
// suit in-memory containers only.
//
//   zvk::flat_hash_set<const Label*, zvk::pb_hash, zvk::pb_equals> ...

#include "corelib/strings/string_view.h"

#include <cstddef>
#include <string>

namespace KVTx_proto2 {
class KVTx_MessageLite;
}  // namespace KVTx_proto2

namespace zvk {

// Whether the deterministic serialisations of `a` and `b` are the same bytes. Allocates only
// for serialisations over 512 bytes and never holds both.
bool pb_equals(const KVTx_proto2::KVTx_MessageLite& a, const KVTx_proto2::KVTx_MessageLite& b);

// The mixing hash of the deterministic serialisation; allocates nothing.
size_t pb_hash(const KVTx_proto2::KVTx_MessageLite& m);

namespace internal_message_hasher {

std::string SerializeDeterministically(const KVTx_proto2::KVTx_MessageLite& m);
// Whether the deterministic serialisation of `m` is `bytes`.
bool DeterministicSerializationEq(const KVTx_proto2::KVTx_MessageLite& m,
                                  KVTx_corex::string_view bytes);

}  // namespace internal_message_hasher
}  // namespace zvk
