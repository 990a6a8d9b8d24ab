/*
 * Fills cords with copied bytes in large flat nodes and reports a cord's memory and debug form.
 * Appending and prepending follow one pattern: get a buffer sized for what remains, fill it,
 * shorten the source, hand the buffer to the cord. Making a blocky cord and assigning a long
 * source both lead into the append loop.
 */
#include "bytes/plenko/base/cord_utils.h"

#include "bytes/plenko/base/debug.h"
#include "bytes/plenko/base/memory_estimator.h"
#include "corelib/strings/cord_buffer.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <span>

namespace KVTx_plenko {

using KVTx_corex::Cord;
using KVTx_corex::CordBuffer;
using KVTx_corex::string_view;

namespace {

// Flat nodes of blocky cords are sized for up to this many bytes.
constexpr size_t kCordBufferBlockSize = 64 << 10;

// A new flat buffer for `remaining` bytes.
CordBuffer NewBlockyBuffer(size_t remaining) {
  return CordBuffer::CreateWithCustomLimit(kCordBufferBlockSize, remaining);
}

}  // namespace

namespace cord_internal {

Cord MakeBlockyCord(string_view src) {
  Cord dest;
  AppendToBlockyCord(src, dest);
  return dest;
}

void AppendToBlockyCord(string_view src, Cord& dest) {
  if (src.empty()) return;
  if (!dest.empty()) {
    // Reusable bytes at the end of the cord come back inside the buffer, taken out of the cord, so
    // the buffer must be appended again or they are lost. Length zero means a fresh buffer, which
    // is dropped so that the loop below can choose a size from all that remains.
    CordBuffer buffer = dest.GetAppendBuffer(0, 1);
    if (buffer.length() > 0) {
      const std::span<char> room = buffer.available_up_to(src.size());
      std::memcpy(room.data(), src.data(), room.size());
      buffer.IncreaseLengthBy(room.size());
      src.remove_prefix(room.size());
      dest.Append(std::move(buffer));
    }
  }
  while (!src.empty()) {
    CordBuffer buffer = NewBlockyBuffer(src.size());
    const std::span<char> room = buffer.available_up_to(src.size());
    std::memcpy(room.data(), src.data(), room.size());
    buffer.IncreaseLengthBy(room.size());
    src.remove_prefix(room.size());
    dest.Append(std::move(buffer));
  }
}

void PrependToBlockyCord(string_view src, Cord& dest) {
  while (!src.empty()) {
    CordBuffer buffer = NewBlockyBuffer(src.size());
    const std::span<char> room = buffer.available_up_to(src.size());
    // Copies from the end of the source, since each later piece lands in front of the earlier
    // ones. With 10 bytes left and room for 4, bytes 6 to 9 go in first.
    std::memcpy(room.data(), src.data() + src.size() - room.size(), room.size());
    buffer.IncreaseLengthBy(room.size());
    src.remove_suffix(room.size());
    Cord piece;
    piece.Append(std::move(buffer));
    dest.Prepend(piece);
  }
}

void AssignToBlockyCord(string_view src, Cord& dest) {
  if (src.size() <= CordBuffer::kDefaultLimit) {
    dest = src;
    return;
  }
  // The old contents go before src is read, so a src longer than the limit must not point into
  // dest.
  dest.Clear();
  AppendToBlockyCord(src, dest);
}

void AppendCordToString(const Cord& src, std::string& dest) {
  KVTx_corex::AppendCordToString(src, &dest);
}

void CopyCordToArray(const Cord& src, char* dest) {
  for (const string_view chunk : src.Chunks()) {
    std::memcpy(dest, chunk.data(), chunk.size());
    dest += chunk.size();
  }
}

}  // namespace cord_internal

void PlenkoRegisterSubobjects(const Cord* self, MemoryEstimator& memory_estimator) {
  // The estimate includes the Cord object itself, which is not counted here.
  const size_t tree_memory = self->EstimatedMemoryUsage() - sizeof(Cord);
  if (tree_memory == 0) return;
  size_t seen = 0;
  size_t total = 0;
  for (const string_view chunk : self->Chunks()) {
    if (memory_estimator.RegisterNode(chunk.data())) seen += chunk.size();
    total += chunk.size();
  }
  if (total == 0) return;
  // The tree's memory is split among the cords sharing it by the bytes first seen here.
  const double share =
      static_cast<double>(seen) / static_cast<double>(total) * static_cast<double>(tree_memory);
  // With 1000 bytes of tree and 300 of 400 chunk bytes first seen here, 750 are registered. The
  // clamp is needed because converting a double beyond the range of size_t is undefined.
  memory_estimator.RegisterMemory(share >= static_cast<double>(std::numeric_limits<size_t>::max())
                                      ? std::numeric_limits<size_t>::max()
                                      : static_cast<size_t>(share));
}

void PlenkoDebug(const Cord& src, DebugStream& dest) {
  dest.Write('"');
  for (const string_view chunk : src.Chunks()) dest.DebugStringFragment(chunk);
  dest.Write('"');
}

}  // namespace KVTx_plenko
