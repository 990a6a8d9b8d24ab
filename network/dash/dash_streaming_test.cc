#include "network/dash/KVTDASHRequestGroup.h"
#include "network/dash/KVTDASHStreamingBody.h"
#include "network/dash/KVTDASHStreamingReply.h"
#include "network/dash/dash_data_input_provider.h"
#include "network/dash/utils/java_data_input.h"
#include "network/dash/utils/java_data_output.h"
#include "network/dash/utils/java_data_pb_support.h"
#include "network/fetcher/fetcher_test_support.h"
#include "platform/additions/data_zlib_additions.h"
#include "platform/dispatch/group.h"
#include "platform/foundation/data.h"
#include "sdk/interfaces/network.h"

#include <doctest/doctest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace kvt_dash_streaming_test {

using kvtcore::dash::DASHDataInputProvider;
using kvtcore::utils::DataInputProvider;
using kvtcore::utils::JavaDataInput;
using kvtcore::utils::JavaDataOutput;
using platform::foundation::Data;
using platform::foundation::Error;

std::string Written(const JavaDataOutput& out) {
  return std::string(reinterpret_cast<const char*>(out.bytes()), out.length());
}

// Bytes that differ from their neighbours, so that a block gathered from its segments in the
// wrong order or at the wrong offset reads differently.
std::string BigBlock() {
  std::string big(200000, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i % 251);
  return big;
}

// A reply of every framing the connection reads: version, ids, a cookie, a string, a plain
// and a compressed block, and a block large enough to span segments.
std::string SampleReply() {
  JavaDataOutput out;
  out.WriteShort(24);
  out.WriteShort(15);
  out.WriteLong(0x0102030405060708);
  out.WriteUTF("héllo");
  out.WriteInt(3);
  out.WriteBytes("abc", 3);
  const std::string inflated(1000, 'z');
  auto compressed = KVTx_hbx_dataByDeflatingBytes(inflated.data(), inflated.size(), nullptr);
  out.WriteInt(-static_cast<int32_t>(compressed->length()));
  out.WriteData(*compressed);
  const std::string big = BigBlock();
  out.WriteInt(static_cast<int32_t>(big.size()));
  out.WriteBytes(big.data(), big.size());
  return Written(out);
}

// Reads SampleReply back; every value must match.
void ReadSampleReply(DataInputProvider& provider) {
  JavaDataInput in(&provider);
  kvtcore::dash::JavaDataInputPBSupport pb(&in);
  CHECK(in.ReadShort() == 24);
  CHECK(in.ReadUnsignedShort() == 15);
  CHECK(in.ReadLong() == 0x0102030405060708);
  CHECK(in.ReadUTF8() == "héllo");
  std::optional<Error> error;
  auto plain = pb.DataForSubdata(&error);
  REQUIRE(plain != nullptr);
  CHECK(plain->view() == "abc");
  auto inflated = pb.DataForSubdata(&error);
  REQUIRE(inflated != nullptr);
  CHECK(inflated->view() == std::string(1000, 'z'));
  auto big = pb.DataForSubdata(&error);
  REQUIRE(big != nullptr);
  CHECK(big->view() == BigBlock());
}

TEST_CASE("a reply fed in chunks of any size reads like the whole reply, while it arrives") {
  // How the feeder hands over each chunk: copied from raw bytes, as the fetcher's immutable
  // buffers (large ones are kept, not copied), as a buffer that may still change, or raw bytes
  // and buffers in turn, so kept chunks follow runs that still have room.
  enum class Feed { kBytes, kData, kMutableData, kAlternating };
  const std::string reply = SampleReply();
  for (Feed feed : {Feed::kBytes, Feed::kData, Feed::kMutableData, Feed::kAlternating}) {
    for (size_t chunk : {size_t{1}, size_t{7}, size_t{5000}, size_t{16384}, reply.size()}) {
      CAPTURE(static_cast<int>(feed));
      CAPTURE(chunk);
      DASHDataInputProvider provider(size_t{1} << 20);
      // The reader starts first, so most reads find their bytes missing and must wait.
      std::atomic<bool> refused{false};
      std::thread feeder([&] {
        int i = 0;
        for (size_t at = 0; at < reply.size(); at += chunk, ++i) {
          const char* bytes = reply.data() + at;
          const size_t length = std::min(chunk, reply.size() - at);
          bool accepted;
          if (feed == Feed::kBytes || (feed == Feed::kAlternating && i % 2 == 0)) {
            accepted = provider.AppendBytes(bytes, length);
          } else if (feed == Feed::kMutableData) {
            auto data = platform::foundation::MutableData::create();
            data->appendBytes(bytes, length);
            accepted = provider.AppendData(data);
            // The provider copied it: overwriting the buffer now changes nothing read.
            data->setLength(0);
            data->appendBytes(std::string(length, 'X').data(), length);
          } else {
            accepted = provider.AppendData(Data::create(bytes, length));
          }
          if (!accepted) refused = true;
        }
        provider.DoneAdding();
      });
      ReadSampleReply(provider);
      // The reader may take the last byte before the feeder says it is done: only after the
      // join is the end of the reply known.
      feeder.join();
      CHECK(provider.IsAtEnd());
      CHECK_FALSE(refused);
      CHECK(provider.BytesConsumed() == reply.size());
    }
  }
}

TEST_CASE("reads that cannot be satisfied fail at once instead of waiting") {
  kvt_fetcher_test::QuietLog quiet;
  struct Case {
    const char* name;
    void (*prepare)(DASHDataInputProvider&);
  };
  const Case cases[] = {
      // The fetch failed: the bytes still missing will never come.
      {"fetch failed", [](DASHDataInputProvider& p) { p.MarkFailed(); }},
      // The reply is complete and shorter than the reader expects.
      {"reply ended", [](DASHDataInputProvider& p) { p.DoneAdding(); }},
      // Nothing more is said: a read past the limit must still not wait for ever.
      {"past the limit", [](DASHDataInputProvider&) {}},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    DASHDataInputProvider provider(64);
    CHECK(provider.AppendBytes("\x00\x01\x02", 3));
    c.prepare(provider);
    JavaDataInput in(&provider);
    CHECK_THROWS_AS(in.ReadDataOfLength(100), DataInputProvider::NotEnoughDataException);
  }
}

TEST_CASE("bytes that arrived stay readable after the reply failed; only missing ones fail") {
  kvt_fetcher_test::QuietLog quiet;
  struct Case {
    const char* name;
    void (*fail)(DASHDataInputProvider&);
    // The reader's line for the read that fails; a failed fetch is said by its reporter alone.
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"fetch failed", [](DASHDataInputProvider& p) { p.MarkFailed(); }, {}},
      {"fetch failed, then ended",
       [](DASHDataInputProvider& p) {
         p.MarkFailed();
         p.DoneAdding();
       },
       {}},
      {"grew past the limit",
       [](DASHDataInputProvider& p) {
         CHECK_FALSE(p.AppendData(Data::create(std::string(8192, 'x'))));
         CHECK_FALSE(p.AppendBytes("x", 1));
       },
       {"Needed 1 bytes, only 0 left"}},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    DASHDataInputProvider provider(10);
    CHECK(provider.AppendBytes("\x00\x01\x00\x02\x00\x03\x00\x04\x00\x05", 10));
    c.fail(provider);
    JavaDataInput in(&provider);
    for (int16_t expected = 1; expected <= 5; ++expected) CHECK(in.ReadShort() == expected);
    const size_t linesBefore = quiet.lines().size();
    CHECK_THROWS_AS(in.ReadUnsignedByte(), DataInputProvider::NotEnoughDataException);
    const platform::oslog::Messages lines = quiet.lines();
    CHECK_MESSAGE(std::vector<std::string>(lines.begin() + static_cast<ptrdiff_t>(linesBefore),
                                           lines.end()) == c.lines,
                  lines);
    CHECK(provider.BytesAdded() == 10);
  }
}

TEST_CASE("a compressed block may not inflate past the reader's limit") {
  const std::string inflated(5000, 'z');
  auto compressed = KVTx_hbx_dataByDeflatingBytes(inflated.data(), inflated.size(), nullptr);
  JavaDataOutput out;
  out.WriteInt(-static_cast<int32_t>(compressed->length()));
  out.WriteData(*compressed);
  const std::string bytes = Written(out);
  for (size_t limit : {size_t{4999}, size_t{5000}}) {
    CAPTURE(limit);
    kvtcore::utils::PtrDataInputProvider provider(bytes.data(), bytes.size());
    JavaDataInput in(&provider);
    kvtcore::dash::JavaDataInputPBSupport pb(&in, limit);
    std::optional<Error> error;
    auto block = pb.DataForSubdata(&error);
    CHECK((block != nullptr) == (limit == 5000));
    CHECK(error.has_value() == (limit == 4999));
    CHECK(provider.IsAtEnd());
  }
}

// A request that writes its id's worth of marker bytes.
class MarkerRequest final : public KVTDASHConnectionRequest {
 public:
  explicit MarkerRequest(int32_t id) : KVTDASHConnectionRequest(id, nullptr) {}
  void asyncSerializeRequestData(JavaDataOutput& output,
                                 const std::shared_ptr<KVTDASHConnection>&) override {
    output.WriteShort(static_cast<int16_t>(requestID()));
  }
  bool asyncReadResponse(JavaDataInput&, const std::shared_ptr<KVTDASHConnection>&) override {
    return true;
  }
};

// The connection's part in a body: hands out its pending requests, puts a built-in request in
// front and writes every id.
class FakeConnection final : public KVTDASHStreamingBodySource {
 public:
  Requests
  requestsForStreamingBodyForGroupID(const std::shared_ptr<KVTDASHRequestGroupID>&) override {
    ++draws;
    return std::exchange(pending, {});
  }
  std::shared_ptr<Data>
  buildServerPayloadForRequests(Requests& requests,
                                const std::shared_ptr<KVTDASHConnectionContext>&) override {
    requests.insert(requests.begin(), std::make_shared<MarkerRequest>(62));
    JavaDataOutput out;
    for (const auto& request : requests) out.WriteShort(static_cast<int16_t>(request->requestID()));
    return Data::create(Written(out));
  }

  Requests pending;
  int draws = 0;
};

TEST_CASE("a body draws its requests once, when the HTTP layer first reads it") {
  auto connection = std::make_shared<FakeConnection>();
  auto group = std::make_shared<KVTDASHRequestGroupID>(nullptr, 0);
  auto body = KVTDASHStreamingBody::initWithConnection(connection, group, false, nullptr);
  // A request that arrives after the body was made but before it is read still rides along.
  connection->pending.push_back(std::make_shared<MarkerRequest>(39));
  CHECK(connection->draws == 0);
  const std::shared_ptr<Data> asData = body;
  CHECK(asData->length() == 4);
  CHECK(asData->length() == 4);
  CHECK(connection->draws == 1);
  CHECK(asData->view() == std::string("\x00\x3e\x00\x27", 4));
  const auto sent = body->sentRequests();
  REQUIRE(sent.size() == 2);
  CHECK(sent[0]->requestID() == 62);
  CHECK(sent[1]->requestID() == 39);
  body->releaseRequests();
  CHECK(body->sentRequests().empty());
  CHECK(asData->length() == 4);
}

TEST_CASE("a connection-check body carries only the built-in requests") {
  auto connection = std::make_shared<FakeConnection>();
  connection->pending.push_back(std::make_shared<MarkerRequest>(39));
  auto body = KVTDASHStreamingBody::initWithConnection(connection, nullptr, true, nullptr);
  CHECK(body->sentRequests().size() == 1);
  CHECK(connection->draws == 0);
  CHECK(connection->pending.size() == 1);
}

// Runs a reply whose handler records what it saw: the error, and the values it could read.
struct HandlerRecord {
  std::atomic<int> calls{0};
  std::optional<Error> error;
  std::vector<int16_t> shorts;
  bool threw = false;
};

std::shared_ptr<KVTDASHStreamingReply>
RecordingReply(const std::shared_ptr<platform::dispatch::Group>& group, HandlerRecord& record,
               size_t maxBytes = 1 << 20) {
  return KVTDASHStreamingReply::replyForTesting(
      group, maxBytes,
      [&record](JavaDataInput& input, const std::optional<Error>& error,
                const std::shared_ptr<KVTDASHStreamingReply>& context) {
        ++record.calls;
        record.error = error;
        try {
          for (;;) record.shorts.push_back(input.ReadShort());
        } catch (const DataInputProvider::NotEnoughDataException&) {
          record.threw = true;
        }
        CHECK(context->waitForCompletionWithTimeout(0));
      });
}

TEST_CASE("a reply starts its handler once, with the bytes as they come") {
  kvt_fetcher_test::QuietLog quiet;
  auto group = platform::dispatch::Group::create();
  HandlerRecord record;
  auto reply = RecordingReply(group, record);
  for (char byte : std::string("\x00\x18\x00\x0f\x00", 5)) {
    reply->accumulateFetchedData(Data::create(&byte, 1));
  }
  reply->accumulateFetchedData(Data::create(std::string("\x3e", 1)));
  reply->fetchCompletedWithError(std::nullopt);
  group->wait();
  CHECK(record.calls == 1);
  CHECK_FALSE(record.error.has_value());
  CHECK(record.shorts == std::vector<int16_t>{24, 15, 62});
  CHECK(record.threw);
  CHECK(reply->bytesConsumed() == 6);
}

TEST_CASE("a fetch that fails before any byte starts the handler with the error") {
  kvt_fetcher_test::QuietLog quiet;
  auto group = platform::dispatch::Group::create();
  HandlerRecord record;
  auto reply = RecordingReply(group, record);
  const Error offline(platform::foundation::kURLErrorDomain, -1009);
  reply->fetchCompletedWithError(offline);
  reply->fetchCompletedWithError(offline);
  group->wait();
  CHECK(record.calls == 1);
  CHECK(record.error == offline);
  CHECK(record.shorts.empty());
  CHECK(record.threw);
}

TEST_CASE("a fetch that fails after the first bytes fails the reads that still need bytes") {
  kvt_fetcher_test::QuietLog quiet;
  auto group = platform::dispatch::Group::create();
  HandlerRecord record;
  auto reply = RecordingReply(group, record);
  reply->accumulateFetchedData(Data::create(std::string("\x00\x18\x00", 3)));
  reply->fetchCompletedWithError(Error(platform::foundation::kURLErrorDomain, -1005));
  group->wait();
  CHECK_FALSE(record.error.has_value());
  CHECK(record.threw);
  // Whether the reader or the failure came first, the whole short that arrived is read.
  CHECK(record.shorts == std::vector<int16_t>{24});
}

TEST_CASE("a reply larger than the limit is cut off and its reads fail") {
  kvt_fetcher_test::QuietLog quiet;
  auto group = platform::dispatch::Group::create();
  HandlerRecord record;
  auto reply = RecordingReply(group, record, 4);
  // Larger than the limit from its first chunk: the handler starts with error 100.
  reply->accumulateFetchedData(Data::create(std::string("\x00\x18\x00\x0f\x00\x3e", 6)));
  group->wait();
  CHECK(record.calls == 1);
  REQUIRE(record.error.has_value());
  CHECK(record.error->domain() == kKVTDASHConnectionErrorDomain);
  CHECK(record.error->code() == 100);
  CHECK(record.shorts.empty());
  CHECK(reply->waitForCompletionWithTimeout(0));
}

}  // namespace kvt_dash_streaming_test
