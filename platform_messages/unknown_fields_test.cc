/*
 * Exercises sets of unknown fields against hand-written wire bytes and against messages that carry
 * fields their schema lacks. The cases follow a set from filling or decoding through lookup,
 * removal, copying and serializing to merging into a message, and finish with clearing a whole
 * message tree. Expected values are literal bytes or reason strings, so a change in encoding,
 * order or exception text shows up directly. Each test builds its own sets and messages and shares
 * no state with the others.
 */
#include "platform/foundation/kvt_exception.h"
#include "platform_messages/test_bytes_for_test.h"
#include "platform_messages/testdata/test_messages.schema.platform.h"
#include "platform_messages/unknown_fields.h"

#include <doctest/doctest.h>

#include <functional>
#include <string>
#include <vector>

namespace kvt_platform_messages_unknown_fields_test {

using zrc_test::Bytes;

// Runs the call and folds a KVTException into "name: reason", so one string comparison checks both
// parts. Other exception types pass through to the test framework. The text returned when nothing
// was raised differs from the expected strings, so a call that fails to raise fails its check.
std::string Reason(const std::function<void()>& misuse) {
  try {
    misuse();
  } catch (const KVTException& e) {
    return std::string(e.name()) + ": " + e.reason();
  }
  return "(nothing raised)";
}

using Set = KVTx_ZRCUnknownFields;

TEST_CASE("a set is written field by field in its order, and reads back equal") {
  struct Case {
    const char* name;
    std::function<void(Set*)> fill;
    std::string bytes;
  };
  // A tag is the field number shifted left by three, plus the wire type. Group 5 therefore opens
  // with 5 * 8 + 3 = 0x2B and closes with 5 * 8 + 4 = 0x2C, with its fields between and no length.
  const Case cases[] = {
      {"empty", [](Set*) {}, ""},
      {"group 5 holding varint 1 = 3, filled after it was added",
       [](Set* s) { s->addGroupWithFieldNumber(5)->addFieldNumberVarint(1, 3); },
       Bytes({0x2B, 0x08, 0x03, 0x2C})},
      {"empty group", [](Set* s) { s->addGroupWithFieldNumber(2); }, Bytes({0x13, 0x14})},
      {"each kind once, the same number twice",
       [](Set* s) {
         // 300 is 2 * 128 + 44, so the low seven bits go first with the continuation bit, 0xAC,
         // followed by 0x02.
         s->addFieldNumberVarint(1, 300);
         s->addFieldNumberFixed32(2, 0x12345678);
         s->addFieldNumberFixed64(3, 1);
         s->addFieldNumberLengthDelimited(4, "ab");
         // A zero is still written, as 08 00, and the second field 1 stays last instead of joining
         // the first: insertion order decides, not the number.
         s->addFieldNumberVarint(1, 0);
       },
       Bytes({0x08, 0xAC, 0x02, 0x15, 0x78, 0x56, 0x34, 0x12, 0x19, 1,    0,   0,
              0,    0,    0,    0,    0,    0x22, 0x02, 'a',  'b',  0x08, 0x00})},
      {"largest field number", [](Set* s) { s->addFieldNumberVarint(536870911, 1); },
       Bytes({0xF8, 0xFF, 0xFF, 0xFF, 0x0F, 0x01})},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    ZRCRef<Set> set = Set::init();
    c.fill(set.get());
    ZRCRef<ZRCBytes> data = set->serializeAsData();
    REQUIRE(data);
    CHECK(data->view() == c.bytes);
    // The computed size has to agree with the bytes really written, including the tags at both
    // ends of a group.
    CHECK(set->serializedSize() == c.bytes.size());
    ZRCRef<Set> back = Set::init();
    // decode() appends to what a set holds, so the comparison needs a fresh one.
    REQUIRE(back->decode(c.bytes));
    CHECK(back->isEqual(*set));
    // Equal sets must hash alike, even when one was built by calls and the other decoded.
    CHECK(back->hash() == set->hash());
  }
}

TEST_CASE(
    "a message's unknown fields as a set: order, lookups, removal; the message keeps its own") {
  // ZTChild knows field 1; field 7 comes as varint 5, fixed32 1, varint 6.
  const std::string bytes =
      Bytes({0x08, 0x01, 0x38, 0x05, 0x3D, 0x01, 0x00, 0x00, 0x00, 0x38, 0x06});
  // 0x38 is field 7 as varint and 0x3D is field 7 as fixed32, so one number arrives in two kinds.
  auto message = ZTChild::parseFromData(bytes, nullptr);
  REQUIRE(message);
  ZRCRef<Set> set = Set::initFromMessage(message.get());
  std::vector<ZRCUnknownFieldType> types;
  for (const KVTx_ZRCUnknownField* field : set->fields(7)) types.push_back(field->type());
  CHECK(types == std::vector<ZRCUnknownFieldType>{ZRCUnknownFieldType::kVarint,
                                                  ZRCUnknownFieldType::kFixed32,
                                                  ZRCUnknownFieldType::kVarint});
  CHECK(set->fields(8).empty());

  uint64_t varint = 0;
  uint32_t fixed32 = 0;
  uint64_t fixed64 = 0;
  CHECK((set->getFirstVarint(7, &varint) && varint == 5));
  CHECK((set->getFirstFixed32(7, &fixed32) && fixed32 == 1));
  // The lookups by kind report absence when field 7 exists only in other kinds; they do not raise
  // as the accessors of a single field do.
  CHECK_FALSE(set->getFirstFixed64(7, &fixed64));
  CHECK(set->firstLengthDelimited(7) == nullptr);
  CHECK(set->firstGroup(7) == nullptr);

  KVTx_ZRCUnknownField* first = set->fields(7)[0];
  // The set gives out plain pointers. This extra reference keeps the field alive once the set has
  // let go of it, so the second removeField() below receives a valid object.
  ZRCRef<KVTx_ZRCUnknownField> kept = ZRCRef<KVTx_ZRCUnknownField>::retain(first);
  set->removeField(first);
  // Removal goes by object, not by number: the varint 6 is still there and is now the first.
  CHECK((set->getFirstVarint(7, &varint) && varint == 6));
  CHECK(Reason([&] { set->removeField(kept.get()); }) ==
        std::string(kInvalidArgumentException) + ": The field was not present.");
  // Takes the remaining fixed32 and varint together, whatever their kind.
  set->clearFieldNumber(7);
  CHECK(set->empty());
  CHECK(*message->unknownFieldData() == bytes.substr(2));  // a snapshot only
}

TEST_CASE("misuse of unknown fields raises the stated exceptions") {
  ZRCRef<Set> set = Set::init();
  const std::string invalid = std::string(kInvalidArgumentException) + ": ";
  const std::string wrongType =
      std::string(kInternalInconsistencyException) + ": ZRCUnknownField is the wrong type";
  // One varint field serves the three wrong-kind reads in the table: a numeric, a bytes and a
  // group accessor.
  ZRCRef<KVTx_ZRCUnknownField> varint = KVTx_ZRCUnknownField::initWithNumberVarint(1, 1);
  // Each entry pairs a call with the full text Reason() must return. The number check covers
  // adding, clearing and looking up, and a negative number is refused like zero.
  const std::pair<std::function<void()>, std::string> cases[] = {
      {[&] { set->addFieldNumberVarint(0, 1); }, invalid + "Not a valid field number."},
      {[&] { set->addGroupWithFieldNumber(-1); }, invalid + "Not a valid field number."},
      {[&] { set->clearFieldNumber(0); }, invalid + "Not a valid field number."},
      {[&] { set->fields(0); }, invalid + "Not a valid field number."},
      {[&] { set->addCopyOfField(*KVTx_ZRCUnknownField::initWithNumberFixed32(0, 1)); },
       invalid + "Not a valid field number."},
      {[&] { Set::initFromMessage(nullptr); }, invalid + "Message cannot be nil"},
      {[&] { varint->fixed32(); }, wrongType},
      {[&] { varint->lengthDelimited(); }, wrongType},
      {[&] { varint->group(); }, wrongType},
  };
  for (const auto& [misuse, reason] : cases) CHECK(Reason(misuse) == reason);
}

TEST_CASE("copies of groups are deep, of other fields the field itself") {
  ZRCRef<Set> set = Set::init();
  set->addGroupWithFieldNumber(5)->addFieldNumberVarint(1, 3);
  set->addFieldNumberLengthDelimited(6, "x");
  ZRCRef<Set> copy = set->copy();
  CHECK(copy->isEqual(*set));
  // Pointer comparison on purpose: a length-delimited field cannot change, so both sets may share
  // the object. Groups can change and must not be shared, which the next steps show.
  CHECK(copy->fieldsInOrder()[1].get() == set->fieldsInOrder()[1].get());
  copy->firstGroup(5)->addFieldNumberVarint(2, 1);
  CHECK(set->firstGroup(5)->count() == 1);
  CHECK_FALSE(copy->isEqual(*set));

  // The source field belongs to the copied set, whose group now holds two fields. Clearing the
  // group of the added field must leave those two in place.
  const KVTx_ZRCUnknownField* added = set->addCopyOfField(*copy->fieldsInOrder()[0]);
  added->group()->clear();
  CHECK(copy->firstGroup(5)->count() == 2);
}

TEST_CASE("a merged set fills the fields the message knows and keeps the rest") {
  ZRCRef<Set> set = Set::init();
  set->addFieldNumberVarint(1, 9);
  set->addFieldNumberVarint(15, 1);
  auto message = ZTChild::create();
  // Field 1 is in the schema and lands in value(); field 15 is not and stays as wire bytes, its
  // tag being 15 * 8 = 0x78.
  REQUIRE(message->mergeUnknownFields(*set, nullptr, nullptr));
  CHECK(message->value() == 9);
  CHECK(*message->unknownFieldData() == Bytes({0x78, 0x01}));
  CHECK(Set::initFromMessage(message.get())->count() == 1);
}

TEST_CASE("dropping unknown fields reaches every message below, and attaches no placeholder") {
  const std::string unknown = Bytes({0x78, 0x01});  // field 15, known nowhere here
  // Builds a child with one known and one unknown field, 08 01 78 01, so a test can tell dropping
  // the unknown part from losing the whole message.
  auto withUnknown = [&] {
    auto child = ZTChild::create();
    child->setValue(1);
    REQUIRE(child->mergeFromData(unknown, nullptr, nullptr));
    return child;
  };
  auto all = ZTAllKinds::create();
  all->repeatedMessageArray()->addObject(withUnknown());
  all->setOneofMessage(withUnknown());
  // Merely reading these creates the placeholders. The walk must neither attach them nor make the
  // field count as set, which hasOptionalMessage() confirms at the end.
  all->optionalMessage()->child();  // placeholders, unattached
  REQUIRE(all->mergeFromData(unknown, nullptr, nullptr));
  auto maps = ZTMaps::create();
  maps->messageMap()->setObject(withUnknown(), "k");
  maps->int64MessageMap()->setObject(withUnknown(), -1);
  maps->boolMessageMap()->setObject(withUnknown(), true);
  auto extendable = ZTExtendable::create();
  // A single and a repeated extension are both filled, since the walk has to enter message values
  // in either form.
  extendable->setExtension(ZTTestMessagesRoot::childExtension(),
                           ZRCExtensionValue::ofObject(withUnknown()));
  extendable->addExtension(ZTExtensionScope::scopedChildren(),
                           ZRCExtensionValue::ofObject(withUnknown()));

  for (KVTx_ZRCMessage* root :
       std::initializer_list<KVTx_ZRCMessage*>{all.get(), maps.get(), extendable.get()}) {
    CAPTURE(root->messageClass()->name);
    // The bytes are copied into a string because the object returned by data() may go away at the
    // end of the statement, and the view with it.
    const std::string before(root->data()->view());
    ZRCMessageDropUnknownFieldsRecursively(root);
    const std::string after(root->data()->view());
    // Each message lost exactly its two unknown bytes (and its parents' lengths shrank).
    CHECK(after.find(unknown) == std::string::npos);
    CHECK(after.size() < before.size());
  }
  CHECK_FALSE(all->hasOptionalMessage());
  // The tags 9A 02 and AA 03 decode to 282 and 426, fields 35 and 53 with wire type 2. Each child
  // shrank from four bytes to 08 01, so its length is now 2, and the root's own 78 01 is gone.
  CHECK(all->data()->view() == Bytes({0x9A, 0x02, 0x02, 0x08, 0x01, 0xAA, 0x03, 0x02, 0x08, 0x01}));
}

}  // namespace kvt_platform_messages_unknown_fields_test
