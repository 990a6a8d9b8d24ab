/*
 * Builds messages in memory, serializes them as plain data, with a length prefix, to output
 * streams and through keyed archives, and checks the bytes and what reads back from them.
 * RandomMessage feeds the round-trip and stream tests from fixed seeds, so a failing case repeats
 * on the next run. StubDictionary stands in for a map field, which lets a test make the announced
 * size disagree with the bytes written, or count sizing passes. ArchivedMessage and RoundTrip
 * carry a message, or deliberately broken bytes, through an archiver and back. The last test
 * compares two runtimes on one tile.
 */
#include "messages/bench/tile.schema.h"
#include "messages/bench/tile.schema.platform.h"
#include "platform/foundation/keyed_archive.h"
#include "platform/foundation/kvt_exception.h"
#include "platform/foundation/output_stream.h"
#include "platform_messages/coded_output_stream.h"
#include "platform_messages/test_bytes_for_test.h"
#include "platform_messages/testdata/test_implicit.schema.platform.h"
#include "platform_messages/testdata/test_messages.schema.platform.h"

#include <doctest/doctest.h>

#include <random>
#include <string>

namespace {

using platform::foundation::Error;

using zrc_test::Bytes;

// A random message of every kind of field (maps of one entry each, so that the bytes do not
// depend on the order a table enumerates), nested `depth` levels.
ZRCRef<ZTAllKinds> RandomMessage(std::mt19937_64& rng, int depth) {
  auto m = ZTAllKinds::create();
  // True about one time in three, so most optional fields stay unset in a given message and
  // presence is exercised as well as values.
  auto chance = [&] { return rng() % 3 == 0; };
  // The random shift spreads magnitudes, so varints of many lengths occur. It keeps the sign: a
  // shift of 31 leaves only 0 or -1.
  auto i32 = [&] { return static_cast<int32_t>(rng()) >> (rng() % 32); };
  if (chance()) m->setOptionalInt32(i32());
  if (chance()) m->setOptionalInt64(static_cast<int64_t>(rng()));
  if (chance()) m->setOptionalUInt32(static_cast<uint32_t>(rng()));
  if (chance()) m->setOptionalSInt32(i32());
  if (chance()) m->setOptionalSInt64(static_cast<int64_t>(rng()) >> (rng() % 64));
  if (chance()) m->setOptionalFixed64(rng());
  if (chance()) m->setOptionalSFixed32(i32());
  if (chance()) m->setOptionalFloat(static_cast<float>(i32()) / 3.0f);
  if (chance()) m->setOptionalBool(rng() % 2);
  if (chance()) m->setOptionalString(std::string(rng() % 200, 'x'));
  // Lengths run from 0 to 2, so a field that is set but empty occurs, as do zero bytes that a C
  // string would cut off.
  if (chance()) m->setOptionalBytes(std::string(rng() % 3, '\0'));
  // The getter supplies the group and setting a value inside makes it part of the message. Calling
  // the getter alone would add nothing to the output.
  if (chance()) m->optionalGroup()->setA(i32());
  if (chance()) m->setOptionalColor(static_cast<ZTColor>(1 + rng() % 3));
  // Zero to three rounds. All the repeated fields grow together, so zero rounds leaves every one
  // of them empty.
  for (int n = static_cast<int>(rng() % 4); n > 0; --n) {
    m->repeatedInt32Array()->addValue(i32());
    m->packedInt32Array()->addValue(i32());
    m->packedSInt64Array()->addValue(static_cast<int64_t>(rng()));
    m->packedBoolArray()->addValue(rng() % 2);
    m->repeatedColorArray()->addValue(ZTColor_Blue);
    m->repeatedBytesArray()->addObject(ZRCBytes::create(std::string(rng() % 4, 'b')));
    auto group = ZTAllKinds_RepeatedGroup::create();
    group->setB(i32());
    m->repeatedGroupArray()->addObject(group);
  }
  // A positive depth admits the ZTChild fields. This child has no fields set, so it tests a
  // sub-message that is present but empty.
  if (depth > 0 && chance()) m->setOptionalMessage(ZTChild::create());
  if (depth > 0 && chance()) {
    auto child = ZTChild::create();
    child->setValue(i32());
    child->child()->setNote("deep");
    m->repeatedMessageArray()->addObject(child);
  }
  // At most one member of the oneof is set; a draw of 3 takes the default and leaves it clear.
  switch (rng() % 4) {
  case 0:
    m->setOneofUInt32(static_cast<uint32_t>(rng()));
    break;
  case 1:
    m->setOneofString("one");
    break;
  case 2:
    m->oneofMessage()->setValue(i32());
    break;
  default:
    break;
  }
  return m;
}

TEST_CASE("random messages: the size is the written length, and the bytes read back equal") {
  std::mt19937_64 rng(11);
  for (int i = 0; i < 300; ++i) {
    CAPTURE(i);
    auto message = RandomMessage(rng, 2);
    const ZRCRef<ZRCBytes> data = message->data();
    REQUIRE(data);
    // The size is computed separately from the writing, so this catches a field whose size and
    // write code disagree.
    CHECK(data->length() == message->serializedSize());
    std::optional<Error> error;
    auto back = ZTAllKinds::parseFromData(data->view(), &error);
    REQUIRE(back);
    CHECK(back->isEqual(*message));
    // Equality alone could miss a change in field order or encoding; writing the parsed copy again
    // compares the exact bytes.
    CHECK(back->data()->view() == data->view());
    const ZRCRef<ZRCBytes> delimited = message->delimitedData();
    // The prefix is the length as a varint: 127 bytes of data need one more byte, 200 need two,
    // giving 202.
    CHECK(delimited->length() ==
          data->length() + ZRCComputeRawVarint32Size(static_cast<uint32_t>(data->length())));
    CHECK(delimited->view().ends_with(data->view()));
  }
}

TEST_CASE("empty messages write nothing; delimited, a zero length") {
  CHECK(ZTAllKinds::create()->data()->length() == 0);
  // The explicit length of 1 is needed because a view made from the literal alone would stop at
  // the zero byte and be empty.
  CHECK(ZTAllKinds::create()->delimitedData()->view() == std::string_view("\0", 1));
  // Reading sub-messages and arrays through getters must not make them present, so the data stays
  // empty afterwards.
  auto read = ZTAllKinds::create();
  read->optionalMessage()->child();
  read->repeatedMessageArray();
  CHECK(read->data()->length() == 0);
}

TEST_CASE("packed fields write one run, others one tagged value each; unknown fields last") {
  auto message = ZTAllKinds::create();
  const int32_t values[] = {1, 2, 3};
  message->packedInt32Array()->addValues(values, 3);
  message->repeatedInt32Array()->addValues(values, 3);
  // The tag F8 07 is 1016, field 127 as a varint, which the message does not know; 08 05 sets
  // field 1 to 5. The unknown field comes first here so that its move to the end shows.
  REQUIRE(message->mergeFromData(Bytes({0xF8, 0x07, 0x09, 0x08, 0x05}), nullptr, nullptr));
  // Field 31 repeats its tag F8 01 before each value. Field 32 writes the tag 82 02 once, then the
  // length 3 and the three values.
  CHECK(message->data()->view() ==
        Bytes({0x08, 0x05, 0xF8, 0x01, 0x01, 0xF8, 0x01, 0x02, 0xF8, 0x01,
               0x03, 0x82, 0x02, 0x03, 0x01, 0x02, 0x03, 0xF8, 0x07, 0x09}));
}

TEST_CASE("required fields are checked on request only, down through sub-messages") {
  auto message = ZTAllKinds::create();
  CHECK(message->isInitialized());
  message->repeatedMessageArray()->addObject(ZTChild::create());
  CHECK_FALSE(message->isInitialized());
  // A missing required field does not stop serialization; only isInitialized reports it.
  CHECK(message->data());
  message->repeatedMessageArray()->objectAtIndexAs<ZTChild>(0)->setValue(1);
  CHECK(message->isInitialized());
  // Setting the note makes both the outer and the inner child present, and neither has its value
  // yet. Both must be set before the check passes again.
  message->optionalMessage()->child()->setNote("no value");
  CHECK_FALSE(message->isInitialized());
  message->optionalMessage()->setValue(1);
  message->optionalMessage()->child()->setValue(1);
  CHECK(message->isInitialized());
  auto maps = ZTMaps::create();
  // The child without a value is reachable only as a map value, so the check has to descend into
  // maps too.
  maps->messageMap()->setObject(ZTChild::create(), "k");
  CHECK_FALSE(maps->isInitialized());
}

// A map holder that claims a size and writes given bytes, whatever it holds (more bytes than
// it writes, or far more than a message may hold), and counts how often it is sized.
class StubDictionary final : public ZRCDictionary {
 public:
  StubDictionary(size_t claimed, std::string written)
      : claimed_(claimed), written_(std::move(written)) {}
  uint64_t count() const override { return 1; }
  // Returns the claimed size without looking at the bytes, and counts the call. Tests read the
  // counter to see how often a write measures the map.
  size_t computeSerializedSizeAsField(const KVTx_ZRCFieldDescriptor*) const override {
    ++sized;
    return claimed_;
  }
  // Sends the stored bytes as they are, so they must already include the tag and length of any
  // entry.
  void writeEntriesWithCachedSizes(KVTx_ZRCCodedOutputStream* stream,
                                   const KVTx_ZRCFieldDescriptor*) const override {
    for (char c : written_) stream->writeRawByte(static_cast<uint8_t>(c));
  }
  void setZRCGenericValueForKey(const ZRCGenericValue&, const ZRCGenericValue&) override {}
  void
  enumerateForTextFormat(const std::function<void(const ZRCTextFormatMapEntry&)>&) const override {}
  void addEntriesFromDictionaryOfSameClass(const ZRCDictionary&) override {}
  // Hands back this same object with another reference, so a copy shares the counter and the
  // claimed size.
  ZRCRef<ZRCDictionary> copyDictionary() const override {
    return ZRCRef<ZRCDictionary>::retain(const_cast<StubDictionary*>(this));
  }

  // Mutable because sizing is a const operation. A test that measures several writes must reset it
  // between them.
  mutable int sized = 0;

 private:
  size_t claimed_;
  std::string written_;
};

TEST_CASE("writing that falls short of the size, or passes the limit, answers nothing") {
  auto shortWrite = ZTMaps::create();
  // Claims 4 bytes but writes 2. The plain call then returns null, while the delimited one returns
  // an object of length zero.
  ZRCSetMessageMapField(shortWrite.get(), shortWrite->fieldAt(0),
                        ZRCMake<StubDictionary>(4, Bytes({0x2A, 0x00})));
  CHECK(shortWrite->serializedSize() == 4);
  CHECK_FALSE(shortWrite->data());
  CHECK(shortWrite->delimitedData()->length() == 0);

  auto tooLarge = ZTMaps::create();
  // The claim is 3221225472 bytes. The braces make the shift happen in size_t, since 3 << 30 does
  // not fit a 32-bit int.
  ZRCSetMessageMapField(tooLarge.get(), tooLarge->fieldAt(0),
                        ZRCMake<StubDictionary>(size_t{3} << 30, Bytes({0x2A, 0x00})));
  CHECK_FALSE(tooLarge->data());
  CHECK(tooLarge->delimitedData()->length() == 0);
  auto sink = platform::foundation::MemoryOutputStream::create();
  try {
    tooLarge->writeDelimitedToOutputStream(sink);
    // Reached only if the write returned normally. Unlike the data calls, the stream call reports
    // an oversized message by throwing.
    FAIL("no exception");
  } catch (const KVTException& e) {
    CHECK(e.name() == "ZRCMessageExceptionMessageTooLarge");
    CHECK(e.reason() == "Message would have been 3221225472 bytes");
  }
}

TEST_CASE("maps nested in map values are sized once per write, not once per level") {
  // outer.mapsByName["a"].mapsByName["b"] holds the counting map.
  auto counting = ZRCMake<StubDictionary>(0, "");
  auto inner = ZTMaps::create();
  ZRCSetMessageMapField(inner.get(), inner->fieldAt(0), counting);
  auto middle = ZTMaps::create();
  middle->mapsByName()->setObject(inner, "b");
  auto outer = ZTMaps::create();
  outer->mapsByName()->setObject(middle, "a");
  const ZRCRef<ZRCBytes> data = outer->data();
  REQUIRE(data);
  // Each enclosing level needs the length of what it holds before writing it. Sizing again at
  // every level would raise this count with the nesting depth.
  CHECK(counting->sized == 1);
  auto back = ZTMaps::parseFromData(data->view(), nullptr);
  REQUIRE(back);
  ZTMaps* readMiddle = back->mapsByName()->objectForKeyAs<ZTMaps>("a");
  REQUIRE(readMiddle != nullptr);
  CHECK(readMiddle->mapsByName()->objectForKeyAs<ZTMaps>("b") != nullptr);

  // Cleared so that the stream write is counted apart from the data call above.
  counting->sized = 0;
  auto sink = platform::foundation::MemoryOutputStream::create();
  outer->writeToOutputStream(sink);
  CHECK(sink->bytes() == data->view());
  CHECK(counting->sized == 1);
}

TEST_CASE("messages written to output streams") {
  std::mt19937_64 rng(5);
  auto message = RandomMessage(rng, 2);
  auto plain = platform::foundation::MemoryOutputStream::create();
  message->writeToOutputStream(plain);
  CHECK(plain->bytes() == message->data()->view());
  auto delimited = platform::foundation::MemoryOutputStream::create();
  message->writeDelimitedToOutputStream(delimited);
  CHECK(delimited->bytes() == message->delimitedData()->view());
}

// An archivable object holding a message, as platform classes that keep messages are; or,
// for the test of damaged archives, raw bytes under the message's key.
class ArchivedMessage final : public platform::foundation::Object,
                              public platform::foundation::Coding {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  ZRCRef<ZTAllKinds> message;
  // When set, takes the place of the message, which may then stay null. Otherwise the message must
  // be set before encoding, because it is dereferenced.
  std::optional<std::string> rawBytes;

  void encodeWithCoder(platform::foundation::KeyedArchiver& coder) const override {
    if (rawBytes) {
      coder.encodeBytes(rawBytes->data(), rawBytes->size(), "ZRCData");
    } else {
      message->encodeWithCoder(coder);
    }
  }
  static std::shared_ptr<platform::foundation::Object>
  Decode(platform::foundation::KeyedUnarchiver& coder) {
    ZRCRef<KVTx_ZRCMessage> decoded = KVTx_ZRCMessage::initWithCoder(&ZTAllKinds::kZRCClass, coder);
    // A message that cannot be decoded makes the whole object null, which is how damage reaches
    // the caller of RoundTrip.
    if (!decoded) return nullptr;
    auto archived = std::make_shared<ArchivedMessage>();
    // The downcast holds because ZTAllKinds was the class asked for above. The reference given up
    // by leak is taken over by adopt, so ownership moves to the typed holder.
    archived->message = ZRCRef<ZTAllKinds>::adopt(static_cast<ZTAllKinds*>(decoded.leak()));
    return archived;
  }
};
const platform::foundation::ObjectClass ArchivedMessage::kClass{
    "ArchivedMessage", &platform::foundation::Object::kClass, {}, &ArchivedMessage::Decode};

// A failed encoding ends the test here, whereas a failed decoding comes back as null with the
// details in error, so callers can check for it.
std::shared_ptr<ArchivedMessage> RoundTrip(const ArchivedMessage& archived,
                                           std::optional<Error>* error) {
  std::shared_ptr<platform::foundation::Data> data =
      platform::foundation::KeyedArchiver::archivedDataWithRootObject(archived, error);
  REQUIRE(data);
  return platform::foundation::KeyedUnarchiver::unarchivedObjectOfClass<ArchivedMessage>(*data,
                                                                                         error);
}

TEST_CASE(
    "archives keep a message under ZRCData; damaged bytes give no message and the stream's error") {
  ArchivedMessage original;
  original.message = ZTAllKinds::create();
  original.message->setOptionalString("archived");
  std::optional<Error> error;
  auto back = RoundTrip(original, &error);
  REQUIRE(back);
  CHECK(back->message->isEqual(*original.message));

  ArchivedMessage empty;
  empty.message = ZTAllKinds::create();
  // An unset message still has to come back as an object, distinct from the null that a failed
  // read gives.
  auto emptyBack = RoundTrip(empty, &error);
  REQUIRE(emptyBack);
  CHECK(emptyBack->message->isEqual(*ZTAllKinds::create()));

  ArchivedMessage damaged;
  // The tag 0x72 is field 14, length-delimited; the length says 9 but a single byte follows, so
  // the read runs out of input.
  damaged.rawBytes = Bytes({0x72, 0x09, 'a'});
  CHECK_FALSE(RoundTrip(damaged, &error));
  REQUIRE(error.has_value());
  CHECK(error->domain() == "ZRCCodedInputStreamErrorDomain");
  CHECK(error->code() == -100);
}

TEST_CASE("a tile the engine runtime wrote reads with the platform classes and writes back byte "
          "for byte") {
  std::mt19937 rng(3);
  kvt::bench::Tile tile;
  for (int l = 0; l < 2; ++l) {
    auto* layer = tile.add_layers();
    layer->set_version(2);
    layer->set_name("layer " + std::to_string(l));
    for (int k = 0; k < 5; ++k) layer->add_keys("key" + std::to_string(k));
    for (int v = 0; v < 8; ++v) {
      auto* value = layer->add_values();
      // With v from 0 to 7 each kind of value occurs, and the string and integer cases come round
      // a second time.
      switch (v % 6) {
      case 0:
        value->set_string_value("v" + std::to_string(rng() % 100));
        break;
      case 1:
        // The cast precedes the minus so that the negation is done on a signed value and the
        // result is truly negative.
        value->set_int_value(-static_cast<int64_t>(rng()));
        break;
      case 2:
        value->set_double_value(rng() / 7.0);
        break;
      case 3:
        value->set_float_value(rng() / 3.0f);
        break;
      case 4:
        value->set_sint_value(-5);
        break;
      default:
        value->set_bool_value(true);
        break;
      }
    }
    for (int f = 0; f < 50; ++f) {
      auto* feature = layer->add_features();
      // Widening before the shift keeps the high bits, giving ids that need more than 32 bits.
      feature->set_id(static_cast<uint64_t>(rng()) << 20);
      feature->set_kind(static_cast<kvt::bench::GeometryKind>(1 + f % 3));
      for (int t = 0; t < 4; ++t) feature->add_tags(rng() % 300);
      for (int p = 0; p < 10; ++p) feature->add_geometry(rng() % 20000);
    }
  }
  const std::string bytes = tile.SerializeAsString();
  std::optional<Error> error;
  auto platformTile = Tile::parseFromData(bytes, &error);
  REQUIRE(platformTile);
  CHECK(platformTile->layers_Count() == 2);
  auto* layer = platformTile->layers()->objectAtIndexAs<TileLayer>(1);
  CHECK(layer->name() == "layer 1");
  // The writer never set the extent, so this value is the field's default and not something read
  // from the bytes.
  CHECK(layer->extent() == 4096);
  CHECK(layer->features()->objectAtIndexAs<TileFeature>(0)->geometry_Count() == 10);
  // Holds only if both runtimes agree on field order, packing and number encoding, and if the
  // unset extent is left out again.
  CHECK(platformTile->data()->view() == bytes);
}

}  // namespace
