/*
 * Default stream operations built on the virtual Next and BackUp. ReadCord and CopyToByteSink pull
 * blocks until the count is met and give back the surplus of the last one; WriteCord fills lent
 * blocks from the cord's chunks and returns the unfilled tail. WriteAliasedRaw ends in FatalLog,
 * so a stream that allows aliasing has to override it.
 */
#include "messages/io/zero_copy_stream.h"

#include "corelib/strings/bytestream.h"
#include "corelib/strings/cord.h"
#include "corelib/strings/cord_buffer.h"
#include "messages/check_failure.h"

#include <algorithm>
#include <cstring>
#include <span>

namespace KVTx_proto2 {
namespace io {

bool ZeroCopyInputStream::ReadCord(KVTx_corex::Cord* cord, int count) {
  if (count <= 0) return true;
  // The cord's own tail block may have room; otherwise the buffer is a new block.
  KVTx_corex::CordBuffer buffer = cord->GetAppendBuffer(static_cast<size_t>(count), 16);
  // `room` is the unfilled part of `buffer` and must shrink in step with IncreaseLengthBy.
  std::span<char> room = buffer.available_up_to(static_cast<size_t>(count));
  for (;;) {
    const void* data;
    int size;
    if (!Next(&data, &size)) {
      cord->Append(std::move(buffer));
      return false;
    }
    // An empty block is not the end of the input; only a false from Next is.
    if (size <= 0) continue;
    if (size > count) {
      BackUp(size - count);
      size = count;
    }
    const char* in = static_cast<const char*>(data);
    while (size > 0) {
      if (room.empty()) {
        cord->Append(std::move(buffer));
        // `count` has already been lowered by the bytes copied, so the new buffer is sized for
        // what is still to come.
        buffer = KVTx_corex::CordBuffer::CreateWithDefaultLimit(static_cast<size_t>(count));
        room = buffer.available_up_to(static_cast<size_t>(count));
      }
      const size_t n = std::min(room.size(), static_cast<size_t>(size));
      std::memcpy(room.data(), in, n);
      buffer.IncreaseLengthBy(n);
      room = room.subspan(n);
      in += n;
      size -= static_cast<int>(n);
      count -= static_cast<int>(n);
    }
    if (count == 0) {
      cord->Append(std::move(buffer));
      return true;
    }
  }
}

bool ZeroCopyInputStream::CopyToByteSink(strings::KVTx_ByteSink* sink, int count) {
  if (count <= 0) return true;
  const void* data;
  int size;
  while (Next(&data, &size)) {
    if (size >= count) {
      sink->Append(static_cast<const char*>(data), static_cast<size_t>(count));
      BackUp(size - count);
      return true;
    }
    if (size > 0) sink->Append(static_cast<const char*>(data), static_cast<size_t>(size));
    // The clamp keeps a negative size from raising the remaining count.
    count -= std::max(size, 0);
  }
  return false;
}

bool ZeroCopyOutputStream::WriteAliasedRaw(const void* data, int size) {
  internal::FatalLog(__FILE_NAME__, __LINE__,
                     "This ZeroCopyOutputStream doesn't support aliasing. Reaching here usually "
                     "means a ZeroCopyOutputStream implementation bug.");
}

bool ZeroCopyOutputStream::WriteCord(const KVTx_corex::Cord& cord) {
  if (cord.empty()) return true;
  void* data;
  int size;
  if (!Next(&data, &size)) return false;
  char* out = static_cast<char*>(data);
  for (KVTx_corex::string_view chunk : cord.Chunks()) {
    // A chunk that exactly fits is left to the copy below, so no further block is requested unless
    // bytes remain. With blocks of 4, a chunk of 10 is copied as 4, 4 and 2, and BackUp(2) returns
    // the rest. A failed Next leaves the earlier blocks written.
    while (chunk.size() > static_cast<size_t>(size)) {
      std::memcpy(out, chunk.data(), size);
      chunk.remove_prefix(size);
      if (!Next(&data, &size)) return false;
      out = static_cast<char*>(data);
    }
    std::memcpy(out, chunk.data(), chunk.size());
    out += chunk.size();
    size -= static_cast<int>(chunk.size());
  }
  BackUp(size);
  return true;
}

}  // namespace io
}  // namespace KVTx_proto2
