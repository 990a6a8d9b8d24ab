// The DASH reply path against memcpy and zlib, in the same run:
// - a 1 MiB reply of 50 message blocks, fed into the streaming provider as the fetcher delivers
//   it (one buffer per 16 KiB) and read block by block through the reader the requests use; the
//   baseline copies the same chunks into one buffer and the same blocks out of it with memcpy,
//   which is the least any reader that hands out blocks must move;
// - one compressed block through DataForSubdata, against zlib's `uncompress` of the same
//   stream into a buffer of the known size.
//
// The row with feeding and reading threads is the one-thread row plus one hand-over: the read
// starting on a pool thread and the feeder waking when it ends. The provider itself adds no
// wake-up here (the reader finds its bytes or watches briefly for them). On a quiet machine the
// hand-over costs a few tens of microseconds; on a loaded one (every core busy, two cores
// pinned) three runs measured the empty hand-over at 68, 187 and 274 us against a memcpy
// baseline of 46-70 us and a one-thread reply of 37-43 us, and the threaded row at 116, 295
// and 414 us: the sum of the two. A reply pays the hand-over once, so in the kit it is small
// beside the network; in this row it is what falls when the threads wait for cores. Watching
// for work before sleeping (idle pool threads, the group's waiter) measured no better there.

#include "network/dash/dash_data_input_provider.h"
#include "network/dash/utils/java_data_input.h"
#include "network/dash/utils/java_data_output.h"
#include "network/dash/utils/java_data_pb_support.h"
#include "platform/dispatch/group.h"
#include "platform/dispatch/queue.h"
#include "platform/foundation/data.h"
#include "platform/foundation/error.h"
#include "testing/bench_report.h"

#include <catch2/catch.hpp>
#include <zlib.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr size_t kChunk = 16 << 10;
constexpr int kBlocks = 50;
constexpr size_t kReplyBytes = 1 << 20;

// Version word, then 50 parts of id and block, 1 MiB in all.
std::string Reply() {
  kvtcore::utils::JavaDataOutput out;
  out.WriteShort(24);
  const size_t perBlock = (kReplyBytes - 2) / kBlocks - 6;
  std::mt19937 rng(5);
  std::string payload(perBlock, '\0');
  for (char& c : payload) c = static_cast<char>(rng());
  for (int i = 0; i < kBlocks; ++i) {
    out.WriteShort(static_cast<int16_t>(100 + i));
    out.WriteInt(static_cast<int32_t>(payload.size()));
    out.WriteBytes(payload.data(), payload.size());
  }
  return std::string(reinterpret_cast<const char*>(out.bytes()), out.length());
}

size_t ReadReply(kvtcore::dash::DASHDataInputProvider& provider) {
  kvtcore::utils::JavaDataInput input(&provider);
  kvtcore::dash::JavaDataInputPBSupport blocks(&input);
  size_t total = static_cast<size_t>(input.ReadShort());
  for (int i = 0; i < kBlocks; ++i) {
    total += static_cast<size_t>(input.ReadShort());
    std::optional<platform::foundation::Error> error;
    total += blocks.DataForSubdata(&error)->length();
  }
  return total;
}

using Chunks = std::vector<std::shared_ptr<platform::foundation::Data>>;

// The reply as the fetcher delivers it: one immutable buffer per 16 KiB that arrived.
Chunks Delivered(const std::string& reply) {
  Chunks chunks;
  for (size_t at = 0; at < reply.size(); at += kChunk) {
    chunks.push_back(
        platform::foundation::Data::create(reply.data() + at, std::min(kChunk, reply.size() - at)));
  }
  return chunks;
}

void Feed(kvtcore::dash::DASHDataInputProvider& provider, const Chunks& chunks) {
  for (const auto& chunk : chunks) provider.AppendData(chunk);
  provider.DoneAdding();
}

// The same bytes moved with memcpy: chunks into one buffer, blocks out into buffers of their own.
size_t MemcpyReply(const std::string& reply) {
  auto room = std::make_unique_for_overwrite<char[]>(reply.size() + kvt::bench::kPageBytes);
  char* const buffer = kvt::bench::AtSourcePageOffset(reply.data(), room.get());
  for (size_t at = 0; at < reply.size(); at += kChunk) {
    std::memcpy(buffer + at, reply.data() + at, std::min(kChunk, reply.size() - at));
  }
  size_t at = 2;
  size_t total = 0;
  for (int i = 0; i < kBlocks; ++i) {
    uint32_t length;
    std::memcpy(&length, buffer + at + 2, 4);
    length = __builtin_bswap32(length);
    auto block = platform::foundation::Data::create(buffer + at + 6, length);
    total += block->length();
    at += 6 + length;
  }
  return total;
}

TEST_CASE("a 1 MiB reply of 50 blocks through the streaming provider") {
  const std::string reply = Reply();
  const Chunks chunks = Delivered(reply);
  {
    kvtcore::dash::DASHDataInputProvider provider(256 << 20);
    Feed(provider, chunks);
    REQUIRE(ReadReply(provider) > kReplyBytes - 1000);
    REQUIRE(provider.IsAtEnd());
  }
  // As the kit runs it: the fetcher's thread feeds while the reply queue reads.
  const auto queue =
      platform::dispatch::Queue::global(platform::foundation::QualityOfService::kUtility);
  kvt::bench::Compare(
      "DASH reply, 1 MiB in 16 KiB chunks, 50 blocks (feeding and reading threads)",
      "memcpy of the same chunks and blocks", kvt::bench::Goal::Faster(0.5),
      [&] {
        kvtcore::dash::DASHDataInputProvider provider(256 << 20);
        auto group = platform::dispatch::Group::create();
        size_t total = 0;
        group->async(queue, [&] { total = ReadReply(provider); });
        Feed(provider, chunks);
        group->wait();
        kvt::bench::DoNotOptimize(total);
      },
      [&] { kvt::bench::DoNotOptimize(MemcpyReply(reply)); });
  // The hand-over alone: the same block start and wait with nothing to read. Each reply pays it
  // once; on a loaded machine its two wake-ups alone can take longer than the copy.
  kvt::bench::Compare(
      "an empty block on the reply queue and the wait for it (the reply's thread hand-over)",
      "memcpy of the same chunks and blocks", kvt::bench::Goal::Information(),
      [&] {
        auto group = platform::dispatch::Group::create();
        size_t total = 0;
        group->async(queue, [&] { total = 1; });
        group->wait();
        kvt::bench::DoNotOptimize(total);
      },
      [&] { kvt::bench::DoNotOptimize(MemcpyReply(reply)); });
  kvt::bench::Compare(
      "DASH reply, 1 MiB in 16 KiB chunks, 50 blocks (one thread)",
      "memcpy of the same chunks and blocks", kvt::bench::Goal::Information(),
      [&] {
        kvtcore::dash::DASHDataInputProvider provider(256 << 20);
        Feed(provider, chunks);
        kvt::bench::DoNotOptimize(ReadReply(provider));
      },
      [&] { kvt::bench::DoNotOptimize(MemcpyReply(reply)); });
}

TEST_CASE("a compressed block through DataForSubdata") {
  // A 64 KiB tile-like message: runs of repeated bytes and noise, compressing about 3:1.
  std::mt19937 rng(9);
  std::string message(64 << 10, '\0');
  for (size_t i = 0; i < message.size(); ++i) {
    message[i] = (i / 64) % 3 == 0 ? static_cast<char>(rng()) : static_cast<char>(i / 512);
  }
  uLongf compressedLength = compressBound(message.size());
  std::string compressed(compressedLength, '\0');
  REQUIRE(compress(reinterpret_cast<Bytef*>(compressed.data()), &compressedLength,
                   reinterpret_cast<const Bytef*>(message.data()), message.size()) == Z_OK);
  compressed.resize(compressedLength);
  kvtcore::utils::JavaDataOutput out;
  out.WriteInt(-static_cast<int32_t>(compressed.size()));
  out.WriteBytes(compressed.data(), compressed.size());
  const std::string block(reinterpret_cast<const char*>(out.bytes()), out.length());

  auto inflate = [&] {
    kvtcore::utils::PtrDataInputProvider provider(block.data(), block.size());
    kvtcore::utils::JavaDataInput input(&provider);
    std::optional<platform::foundation::Error> error;
    return kvtcore::dash::JavaDataInputPBSupport(&input).DataForSubdata(&error);
  };
  REQUIRE(inflate()->view() == message);
  kvt::bench::Compare(
      "DataForSubdata, 64 KiB message compressed with zlib", "zlib uncompress, known size",
      kvt::bench::Goal::Within(1.2), [&] { kvt::bench::DoNotOptimize(inflate()->length()); },
      [&] {
        auto output = std::make_unique_for_overwrite<Bytef[]>(message.size());
        uLongf length = message.size();
        uncompress(output.get(), &length, reinterpret_cast<const Bytef*>(compressed.data()),
                   compressed.size());
        kvt::bench::DoNotOptimize(length);
      });
}

}  // namespace
