#pragma once

// Cords as the library uses them: blocky cords (copies of bytes in well-sized flat nodes of
// up to 64 KiB, rather than many small nodes), the memory of a cord for an estimator, and its
// debug rendering.

#include "corelib/strings/cord.h"
#include "corelib/strings/string_view.h"

#include <cstddef>
#include <string>

namespace KVTx_plenko {

class DebugStream;
class MemoryEstimator;

// Bytes of a chain block (or another outside piece) up to these sizes are copied into a cord
// rather than shared: into an empty cord, and into a cord that holds bytes already.
inline constexpr size_t kCordCopyLimitEmpty = 15;
inline constexpr size_t kCordCopyLimit = 511;

namespace cord_internal {

// A cord holding a copy of `src` in flat nodes sized for what remains: 64 KiB nodes while
// more than that remains, then one node close to the rest.
KVTx_corex::Cord MakeBlockyCord(KVTx_corex::string_view src);
// Appends a copy of `src`, first filling the free room of `dest`'s last node when `dest` owns
// it alone.
void AppendToBlockyCord(KVTx_corex::string_view src, KVTx_corex::Cord& dest);
void PrependToBlockyCord(KVTx_corex::string_view src, KVTx_corex::Cord& dest);
// Up to 4083 bytes (one default flat) `dest` is assigned directly; longer `src` is copied in
// blocky form.
void AssignToBlockyCord(KVTx_corex::string_view src, KVTx_corex::Cord& dest);

void AppendCordToString(const KVTx_corex::Cord& src, std::string& dest);
// Copies all bytes of `src` to `dest`, which has room for them.
void CopyCordToArray(const KVTx_corex::Cord& src, char* dest);

}  // namespace cord_internal

// Registers the cord's nodes, counting the share of its tree that `memory_estimator` has not
// seen through other cords.
void PlenkoRegisterSubobjects(const KVTx_corex::Cord* self, MemoryEstimator& memory_estimator);

// The bytes in double quotes with string escapes.
void PlenkoDebug(const KVTx_corex::Cord& src, DebugStream& dest);

}  // namespace KVTx_plenko
