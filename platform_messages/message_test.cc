/*
 * Checks the behaviour of generated message classes through their accessors and the runtime's
 * field-level calls. Many cases read an absent field, which installs a placeholder linked to its
 * parent, and then check that presence, serialized bytes and equality stay as they were until
 * something is written. The rest cover oneof switching, defaults, copying, clearing, enumeration
 * values, accessor name lookup and concurrent first reads. Messages live in local variables, so
 * the cases depend on no order. Misuse goes through Reason, which turns the raised exception into
 * text that can be compared.
 */
#include "platform/foundation/kvt_exception.h"
#include "platform_messages/accessor_resolution.h"
#include "platform_messages/message.h"
#include "platform_messages/message_fields.h"
#include "platform_messages/testdata/test_implicit.schema.platform.h"
#include "platform_messages/testdata/test_messages.schema.platform.h"

#include <doctest/doctest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace kvt_platform_messages_message_test {

// Runs the callback and hands back the reason of the KVTException it raises. The name is checked
// here, so callers compare only the text. An exception of another type is not caught and fails the
// calling test.
std::string Reason(const std::function<void()>& misuse) {
  try {
    misuse();
  } catch (const KVTException& e) {
    CHECK(e.name() == kInvalidArgumentException);
    return e.reason();
  }
  // This text matches no expected reason, so a misuse that raises nothing fails the caller's
  // comparison.
  return "(nothing raised)";
}

TEST_CASE("a sub-message read two levels deep stays absent until it is written") {
  auto message = ZTAllKinds::create();
  // Two placeholders now exist, the outer one linked to the message and the inner one linked to
  // the outer. The raw pointer stays usable because each parent keeps its placeholder in the
  // field's slot.
  ZTChild* inner = message->optionalMessage()->child();
  CHECK(message->optionalMessage() == message->optionalMessage());  // one placeholder
  CHECK_FALSE(message->hasOptionalMessage());
  CHECK_FALSE(message->optionalMessage()->hasChild());
  CHECK(message->data()->length() == 0);
  CHECK(message->isEqual(*ZTAllKinds::create()));
  CHECK(message->hash() == ZTAllKinds::create()->hash());

  // One write at the bottom has to make both levels present: the child becomes set in its parent,
  // and that parent in the message. The inner object itself is kept, not replaced, and loses its
  // link once it is attached.
  inner->setValue(7);
  CHECK(message->hasOptionalMessage());
  CHECK(message->optionalMessage()->hasChild());
  CHECK(message->optionalMessage()->child() == inner);
  CHECK(inner->autocreator() == nullptr);
  // The bytes nest. 0x92 0x01 is the tag 146, which is field 18 with a length, and 4 bytes follow.
  // Inside, 0x12 is field 2 with length 2, holding 0x08 0x07, which is field 1 as a varint of 7.
  CHECK(message->data()->view() == std::string_view("\x92\x01\x04\x12\x02\x08\x07", 7));
}

TEST_CASE("a placeholder whose parent goes away is a free-standing message") {
  ZRCRef<ZTChild> kept;
  {
    auto parent = ZTChild::create();
    // The extra count keeps the child alive past the inner scope, where the parent is released.
    // The link back to the parent must be cut at that point, or the later write would reach a
    // destroyed message.
    kept = ZRCRef<ZTChild>::retain(parent->child());
    CHECK(kept->autocreator() == parent.get());
  }
  CHECK(kept->autocreator() == nullptr);
  kept->setValue(1);  // changes nothing elsewhere
  CHECK(kept->value() == 1);
}

TEST_CASE("fields with implicit presence are set by non-zero values only") {
  auto message = ZTImplicit::create();
  const KVTx_ZRCFieldDescriptor* count = message->descriptor()->fieldWithNumber(1);
  const KVTx_ZRCFieldDescriptor* label = message->descriptor()->fieldWithNumber(2);
  // Each setter is called with the zero of its type: number, empty string, false and 0.0. With
  // implicit presence these calls must leave the message the same as if they had not been made, so
  // nothing is serialized.
  message->setCount(0);
  message->setLabel("");
  message->setFlag(false);
  message->setRatio(0.0);
  CHECK_FALSE(KVTx_ZRCMessageHasFieldSet(message.get(), count));
  CHECK_FALSE(KVTx_ZRCMessageHasFieldSet(message.get(), label));
  CHECK(message->data()->length() == 0);
  message->setCount(5);
  message->setLabel("x");
  CHECK(KVTx_ZRCMessageHasFieldSet(message.get(), count));
  CHECK(KVTx_ZRCMessageHasFieldSet(message.get(), label));
  CHECK(message->count() == 5);
  // Writing zero over 5 must take presence away again, not merely store a zero beside a has bit
  // that is still on.
  message->setCount(0);
  CHECK_FALSE(KVTx_ZRCMessageHasFieldSet(message.get(), count));
  CHECK(message->count() == 0);
  // Negative zero is not zero: it is kept and written.
  message->setLabel("");
  message->setRatio(-0.0);
  CHECK(KVTx_ZRCMessageHasFieldSet(message.get(), message->descriptor()->fieldWithNumber(4)));
  // 0x21 is 33, which is field 4 as a fixed 64-bit value. The eight bytes after it are
  // little-endian, so the sign bit of negative zero comes last as 0x80. The explicit length 9 is
  // needed because the text contains zero bytes.
  CHECK(message->data()->view() == std::string_view("\x21\0\0\0\0\0\0\0\x80", 9));
}

TEST_CASE("setting one member of a oneof empties the other") {
  auto message = ZTAllKinds::create();
  // Writing into the placeholder selects its member: the case word becomes 53 although no oneof
  // setter was called.
  message->oneofMessage()->setValue(3);
  CHECK(message->kindOneOfCase() == 53);
  message->setOneofString("b");
  CHECK(message->kindOneOfCase() == 52);
  // The slot is inspected without autocreation, since the ordinary getter would install a new
  // placeholder and hide whether the old member was released.
  CHECK(ZRCGetObjectIvarWithFieldNoAutocreate(
            message.get(), message->descriptor()->fieldWithNumber(53)) == nullptr);
  CHECK(message->oneofMessage()->value() == 0);  // a new placeholder, not the old member
  // Reading a member that is not selected must leave the case word alone, so the string stays
  // selected although the message slot now holds a placeholder.
  CHECK(message->kindOneOfCase() == 52);
  message->setOneofUInt32(9);
  CHECK(message->kindOneOfCase() == 51);
  CHECK(message->oneofString().empty());
  ZTAllKinds_ClearKindOneOfCase(message.get());
  CHECK(message->kindOneOfCase() == 0);
  CHECK(message->oneofUInt32() == 0);
  // Clearing a oneof that is already empty is allowed and leaves the case at 0.
  ZTAllKinds_ClearKindOneOfCase(message.get());
  CHECK(message->kindOneOfCase() == 0);
}

TEST_CASE("the int32 slot store writes through and ignores a missing message or field") {
  auto child = ZTChild::create();
  const KVTx_ZRCFieldDescriptor* value = child->descriptor()->fieldWithNumber(1);
  ZRCSetInt32IvarWithFieldInternal(child.get(), value, 7);
  CHECK(child->value() == 7);
  CHECK(KVTx_ZRCMessageHasFieldSet(child.get(), value));
  // Neither call may crash or store 8. The second one passes a real message without a field, so
  // the 7 checked afterwards shows that it was left untouched.
  ZRCSetInt32IvarWithFieldInternal(nullptr, value, 8);
  ZRCSetInt32IvarWithFieldInternal(child.get(), nullptr, 8);
  CHECK(child->value() == 7);
}

TEST_CASE("defaults come from the records; unset fields read them") {
  auto message = ZTAllKinds::create();
  CHECK(message->optionalColor() == ZTColor_Red);  // the first value of a closed enumeration
  CHECK(message->defaultInt32() == 42);
  CHECK(message->defaultBytes() == "abc");
  CHECK(message->optionalString().empty());
  CHECK(message->optionalBytes().empty());
  CHECK_FALSE(message->hasOptionalColor());
  message->setOptionalColor(ZTColor_Blue);
  CHECK(message->hasOptionalColor());
  // Clearing presence also discards the stored Blue: the getter falls back to the default and does
  // not return the old value.
  message->setHasOptionalColor(false);
  CHECK(message->optionalColor() == ZTColor_Red);
}

TEST_CASE("equality compares bits, presence and unknown fields; equal messages hash alike") {
  // Each row fills two new messages with its own callbacks and states whether they must be equal.
  // The rows cover the bits of a float, explicit presence, the order of setting, empty containers
  // and nested contents.
  const struct {
    const char* what;
    std::function<void(ZTAllKinds*)> a, b;
    bool equal;
  } cases[] = {
      {"0.0 and -0.0", [](ZTAllKinds* m) { m->setOptionalFloat(0.0f); },
       [](ZTAllKinds* m) { m->setOptionalFloat(-0.0f); }, false},
      {"an explicit zero and nothing", [](ZTAllKinds* m) { m->setOptionalInt32(0); },
       [](ZTAllKinds*) {}, false},
      {"same values, set in another order",
       [](ZTAllKinds* m) {
         m->setOptionalString("s");
         m->setOptionalBool(true);
         m->repeatedInt32Array()->addValue(4);
       },
       [](ZTAllKinds* m) {
         m->repeatedInt32Array()->addValue(4);
         m->setOptionalBool(true);
         m->setOptionalString("s");
       },
       true},
      {"an empty array and none", [](ZTAllKinds* m) { m->repeatedInt32Array(); },
       [](ZTAllKinds*) {}, true},
      {"sub-messages with different contents",
       [](ZTAllKinds* m) { m->optionalMessage()->setValue(1); },
       [](ZTAllKinds* m) { m->optionalMessage()->setValue(2); }, false},
      {"bool values", [](ZTAllKinds* m) { m->setOptionalBool(true); },
       [](ZTAllKinds* m) { m->setOptionalBool(false); }, false},
  };
  for (const auto& c : cases) {
    CAPTURE(std::string(c.what));
    auto a = ZTAllKinds::create();
    auto b = ZTAllKinds::create();
    c.a(a.get());
    c.b(b.get());
    CHECK(a->isEqual(*b) == c.equal);
    // Hashes are compared only for equal pairs, because unequal messages are allowed to share a
    // hash.
    if (c.equal) CHECK(a->hash() == b->hash());
  }
  // 0xF8 0x07 decodes to 1016, which is field 127 as a varint, here with the value 1. ZTAllKinds
  // keeps it as an unknown field, which alone must make the message differ from an empty one.
  auto withUnknown = ZTAllKinds::parseFromData(std::string_view("\xF8\x07\x01", 3), nullptr);
  REQUIRE(withUnknown);
  CHECK_FALSE(withUnknown->isEqual(*ZTAllKinds::create()));
}

TEST_CASE("counting elements creates nothing") {
  auto message = ZTAllKinds::create();
  CHECK(message->repeatedInt32Array_Count() == 0);
  CHECK(ZRCGetObjectIvarWithFieldNoAutocreate(
            message.get(), message->descriptor()->fieldWithNumber(31)) == nullptr);
  // The getter, unlike the count, installs an array in the slot. The count still reads 0 until a
  // value is added, so an installed array does not by itself mean the field has elements.
  KVTx_ZRCInt32Array* array = message->repeatedInt32Array();
  CHECK(message->repeatedInt32Array_Count() == 0);
  CHECK(ZRCGetObjectIvarWithFieldNoAutocreate(message.get(),
                                              message->descriptor()->fieldWithNumber(31)) == array);
  array->addValue(1);
  CHECK(message->repeatedInt32Array_Count() == 1);
}

TEST_CASE("misuse raises with the runtime's texts and changes nothing") {
  auto message = ZTAllKinds::create();
  message->setOptionalColor(ZTColor_Green);
  CHECK(Reason([&] { message->setOptionalColor(static_cast<ZTColor>(9)); }) ==
        "ZTAllKinds.optionalColor: Attempt to set an unknown enum value (9)");
  // The refused value 9 must not have overwritten Green, so validation has to come before the
  // store.
  CHECK(message->optionalColor() == ZTColor_Green);
  message->setOptionalInt32(3);
  // The has setter accepts only false. Presence cannot be switched on without a value, and the
  // refused call leaves the stored 3 in place.
  CHECK(Reason([&] { message->setHasOptionalInt32(true); }) ==
        "ZTAllKinds: setHasOptionalInt32 can only be set to NO (to clear field).");
  CHECK(message->optionalInt32() == 3);
  message->setHasOptionalInt32(false);
  CHECK_FALSE(message->hasOptionalInt32());
}

TEST_CASE("open enumerations keep numbers they do not list; the typed getter reports the marker") {
  auto message = ZTImplicit::create();
  // The raw accessors carry 7 through unchanged, while the typed getter answers with the marker
  // because 7 is not among the listed values. Code that needs the real number has to read the raw
  // one.
  SetZTImplicit_Level_RawValue(message.get(), 7);
  CHECK(message->level() == -72499473);
  CHECK(ZTImplicit_Level_RawValue(message.get()) == 7);
  message->setLevel(ZTLevel_LevelNegative);
  CHECK(message->level() == ZTLevel_LevelNegative);
}

TEST_CASE("a copy is deep and leaves placeholders behind") {
  auto message = ZTAllKinds::create();
  message->optionalMessage()->setValue(5);
  message->optionalGroup();  // a placeholder only
  message->repeatedMessageArray()->addObject(ZTChild::create());
  message->setOptionalString("text");
  message->packedInt32Array()->addValue(-1);
  ZRCRef<ZTAllKinds> copy = message->copy();
  CHECK(copy->isEqual(*message));
  CHECK(copy->optionalMessage() != message->optionalMessage());
  // Field 16 is the group that was only read. Its slot in the copy must be empty, as a
  // carried-over placeholder would still be linked to the source message.
  CHECK(ZRCGetObjectIvarWithFieldNoAutocreate(copy.get(),
                                              copy->descriptor()->fieldWithNumber(16)) == nullptr);
  // The elements are copied too, which ZRCObjectArray::copy alone would not do, since it shares
  // them.
  CHECK(copy->repeatedMessageArray()->objectAtIndex(0) !=
        message->repeatedMessageArray()->objectAtIndex(0));
  copy->optionalMessage()->setValue(6);
  CHECK(message->optionalMessage()->value() == 5);
  CHECK(copy->autocreator() == nullptr);
}

TEST_CASE("threads reading one absent field share the object one of them installed") {
  // An object can be installed in a slot only once, so every round needs new messages to give the
  // threads another chance to collide.
  for (int round = 0; round < 20; ++round) {
    auto message = ZTAllKinds::create();
    auto maps = ZTMaps::create();
    // Each of the four threads owns three neighbouring entries. Thread 2, for example, writes 6, 7
    // and 8, so no two threads touch the same entry and no lock is needed.
    std::vector<const void*> seen(3 * 4);
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&, t] {
        // The threads spin until all have been started, which brings their first reads close
        // together.
        while (!go.load()) {
        }
        seen[3 * t] = message->optionalMessage();
        seen[3 * t + 1] = message->repeatedStringArray();
        seen[3 * t + 2] = maps->messageMap();
      });
    }
    go.store(true);
    for (std::thread& t : threads) t.join();
    for (int t = 1; t < 4; ++t) {
      // Thread 0 is the reference. A thread that lost the race must return the winner's object and
      // not one it built itself. The joins above make these reads safe from concurrent writes.
      for (int k = 0; k < 3; ++k) CHECK(seen[3 * t + k] == seen[k]);
    }
    CHECK_FALSE(message->hasOptionalMessage());
  }
}

TEST_CASE("accessor names resolve to their fields by the naming rules") {
  const KVTx_ZRCDescriptor* d = ZTAllKinds::classDescriptor();
  const KVTx_ZRCDescriptor* implicit = ZTImplicit::classDescriptor();
  using K = ZRCAccessorKind;
  const struct {
    const KVTx_ZRCDescriptor* descriptor;
    const char* selector;
    K kind;
    // Zero means that no field is expected. A oneof case accessor belongs to no single member, and
    // here it resolves to field 51, the lowest of the oneof numbers used in these tests.
    uint32_t number;
  } cases[] = {
      {d, "optionalInt32", K::kGetter, 1},
      {d, "setOptionalInt32:", K::kSetter, 1},
      {d, "hasOptionalInt32", K::kHas, 1},
      {d, "setHasOptionalInt32:", K::kSetHas, 1},
      {d, "repeatedInt32Array", K::kGetter, 31},
      {d, "repeatedInt32Array_Count", K::kCount, 31},
      {d, "setRepeatedInt32Array:", K::kSetter, 31},
      {d, "kindOneOfCase", K::kOneofCase, 51},
      {d, "setOneofString:", K::kSetter, 52},
      {d, "hasOneofString", K::kNone, 0},  // oneof members have no presence pair
      {d, "hasRepeatedInt32Array", K::kNone, 0},
      {d, "optionalInt32_Count", K::kNone, 0},
      {d, "setOptionalInt32", K::kNone, 0},  // no argument marker
      {d, "setoptionalInt32:", K::kNone, 0},
      {d, "setOptionalInt32x:", K::kNone, 0},
      {d, "OptionalInt32", K::kNone, 0},
      {d, "kindOneOfCas", K::kNone, 0},
      {implicit, "count", K::kGetter, 1},
      {implicit, "hasCount", K::kNone, 0},  // implicit presence: no presence pair
      {implicit, "setHasCount:", K::kNone, 0},
      {implicit, "levelsArray_Count", K::kCount, 6},
  };
  for (const auto& c : cases) {
    CAPTURE(std::string(c.selector));
    const ZRCResolvedAccessor resolved = ZRCResolveAccessor(c.descriptor, c.selector);
    CHECK(static_cast<int>(resolved.kind) == static_cast<int>(c.kind));
    CHECK((resolved.field != nullptr ? resolved.field->number() : 0) == c.number);
  }
}

TEST_CASE("clearing empties every field and does not attach the message") {
  auto parent = ZTAllKinds::create();
  parent->setOptionalInt32(4);
  parent->repeatedStringArray()->addObject(ZRCString::create("a"));
  // The extra count keeps the placeholder alive through the clear, so the test can see that its
  // link was cut and that a later write no longer reaches the parent.
  ZRCRef<ZTChild> placeholder = ZRCRef<ZTChild>::retain(parent->optionalMessage());
  parent->clear();
  CHECK(parent->isEqual(*ZTAllKinds::create()));
  CHECK(placeholder->autocreator() == nullptr);
  placeholder->setValue(1);
  CHECK_FALSE(parent->hasOptionalMessage());

  auto other = ZTAllKinds::create();
  // Clearing is a modification that sets nothing, so a placeholder that is cleared must stay
  // absent from its parent.
  other->optionalMessage()->clear();
  CHECK_FALSE(other->hasOptionalMessage());
}

}  // namespace kvt_platform_messages_message_test
