/*
 * Checks the tag's identity rules and its trip through keyed archives, alone and inside a tag set
 * wrapper. Genuine archives come from KeyedArchiver, while rejected ones are assembled by hand so
 * that a single field can be left out or altered.
 */
#include "sdk/ServiceRegistry/Source/KVTMapSessionID.h"
#include "sdk/ServiceRegistry/Source/SRLScopeTagSetCodableWrapper.h"

#include <doctest/doctest.h>

#include <string>

namespace {

using platform::foundation::Data;
using platform::foundation::Error;
using platform::foundation::KeyedArchiver;
using platform::foundation::KeyedUnarchiver;
using namespace std::string_literals;

TEST_CASE("the map session identifier is one object, and every identifier equals it") {
  const auto& session = KVTMapSessionIDMake();
  CHECK(KVTMapSessionIDMake().get() == session.get());
  CHECK(SRLMakeKVTMapSessionIDForInjection().get() == session.get());
  CHECK(session->hash() == 7);
  CHECK(session->copy().get() == session.get());
  CHECK(!session->isEqual(nullptr));
  CHECK(!session->isEqual(&*KVTx_SRLScopeTagSetCodableWrapper::initWithTags(
      KVTx_SRLScopeTagSetCodableWrapper::Tags{})));

  std::optional<Error> error;
  const auto data = KeyedArchiver::archivedDataWithRootObject(*session, &error);
  REQUIRE(data != nullptr);
  const auto decoded = KeyedUnarchiver::unarchivedObjectOfClass<KVTMapSessionID>(*data, &error);
  REQUIRE(decoded != nullptr);
  // Decoding makes a new object, so the equality checks that follow exercise the class-based rule
  // and not pointer identity.
  CHECK(decoded.get() != session.get());
  CHECK(decoded->isEqual(session.get()));
  CHECK(session->isEqual(decoded.get()));
  CHECK(decoded->hash() == 7);
}

TEST_CASE("an archive without the right check value decodes to nothing") {
  // Archives of a KVTMapSessionID whose only field is the given one.
  auto archive = [](const std::string& field) {
    // The s suffix keeps the embedded zero bytes; as plain C strings these pieces would end at the
    // first one.
    return Data::create("KVTA\x01\x0a\x0fKVTMapSessionID"s + (field.empty() ? "\x00"s : "\x01"s) +
                        "\x00\x00\x00"s + field);
  };
  // Literals are split after a hex escape because such an escape swallows the hex digits that
  // follow it: joined, \x0d and the C of CheckValueKey would be read as one escape.
  const std::string cases[] = {
      "",  // no field at all
      "\x0d"
      "CheckValueKey"
      "\x06\x05"
      "Other"s,  // another value
      "\x0d"
      "CheckValueKey"
      "\x06\x15"
      "Velmora SDK Session I"s,  // a prefix of it
      "\x0d"
      "CheckValueKey"
      "\x03\x02"s,  // a number
      "\x0d"
      "OtherValueKey"
      "\x06\x16"
      "Velmora SDK Session ID"s,  // under another key
  };
  for (const std::string& field : cases) {
    CAPTURE(field);
    std::optional<Error> error;
    CHECK(KeyedUnarchiver::unarchivedObjectOfClass<KVTMapSessionID>(*archive(field), &error) ==
          nullptr);
    CHECK(error.has_value());
  }
  std::optional<Error> error;
  // The same builder with the right field decodes, which shows that the failures above come from
  // the field and not from the surrounding bytes.
  CHECK(
      KeyedUnarchiver::unarchivedObjectOfClass<KVTMapSessionID>(*archive("\x0d"
                                                                         "CheckValueKey"
                                                                         "\x06\x16"
                                                                         "Velmora SDK Session ID"s),
                                                                &error) != nullptr);
}

TEST_CASE("tag set wrappers travel through archives") {
  // A raw pointer is enough here because the singleton is never released.
  const auto wrapper = KVTx_SRLScopeTagSetCodableWrapper::initWithTagSet(
      KVTx_SRLScopeTagSetCreateWithOneTag(KVTMapSessionIDMake().get()));
  std::optional<Error> error;
  const auto data = KeyedArchiver::archivedDataWithRootObject(*wrapper, &error);
  REQUIRE(data != nullptr);
  const auto decoded =
      KeyedUnarchiver::unarchivedObjectOfClass<KVTx_SRLScopeTagSetCodableWrapper>(*data, &error);
  REQUIRE(decoded != nullptr);
  CHECK(decoded->isEqual(wrapper.get()));
  CHECK(decoded->hash() == wrapper->hash());
  // Only a prefix is compared, since the address after 0x differs from run to run.
  CHECK(decoded->description().starts_with(
      "KVTx_SRLScopeTagSetCodableWrapper<tags: (<KVTMapSessionID: 0x"));
}

}  // namespace
