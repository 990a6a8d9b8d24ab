/*
 * Builds small messages, changes their extensions and compares the bytes, error texts or object
 * identities that come out. One helper turns a message into its bytes and another turns a raised
 * exception into its text, so most checks read as one comparison. Parsing cases pass the registry
 * of the test schema, which decides whether a number becomes an extension or an unknown field.
 * Expected bytes follow the protobuf wire format, where a tag is the field number times 8 plus the
 * wire type. Each case builds its own messages, and the last one reads a message from several
 * threads at once.
 */
#include "platform/foundation/kvt_exception.h"
#include "platform_messages/extension_descriptor.h"
#include "platform_messages/extension_registry.h"
#include "platform_messages/message_extensions.h"
#include "platform_messages/root_object.h"
#include "platform_messages/test_bytes_for_test.h"
#include "platform_messages/testdata/test_messages.schema.platform.h"

#include <doctest/doctest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using platform::foundation::Error;

using zrc_test::Bytes;

// Besides returning the bytes, this compares their count with serializedSize(), so each use also
// tests that the size computed ahead of writing agrees with what is written.
std::string Written(const KVTx_ZRCMessage& message) {
  ZRCRef<ZRCBytes> data = message.data();
  REQUIRE(data);
  CHECK(data->length() == message.serializedSize());
  return std::string(data->view());
}

// Only KVTException is caught, so another exception type leaves the helper and fails the test
// case. When nothing is raised, the fixed text returned at the end matches none of the expected
// reasons, and the failing comparison shows it.
std::string Reason(const std::function<void()>& misuse) {
  try {
    misuse();
  } catch (const KVTException& e) {
    return e.reason();
  }
  return "(nothing raised)";
}

const KVTx_ZRCExtensionRegistry* Registry() {
  return ZTTestMessagesRoot::extensionRegistry();
}

// The fields are set as 10, 1 and then extension 7, yet come out as 1, 7, 10. The tags are 0x08 =
// 1*8, 0x38 = 7*8 and 0x50 = 10*8, all varints.
TEST_CASE("extensions are written in number order among the fields, packed ones as one run") {
  auto message = ZTExtendable::create();
  message->setTenth(3);
  message->setFirst(1);
  message->setExtension(ZTTestMessagesRoot::seventh(), ZRCExtensionValue::ofInt32(2));
  CHECK(Written(*message) == Bytes({0x08, 0x01, 0x38, 0x02, 0x50, 0x03}));

  auto packed = ZTExtendable::create();
  packed->addExtension(ZTTestMessagesRoot::packedNumbers(), ZRCExtensionValue::ofInt32(1));
  packed->addExtension(ZTTestMessagesRoot::packedNumbers(), ZRCExtensionValue::ofInt32(300));
  // The tag bytes 0xA2 0x06 give 0x22 + 6*128 = 802 = 100*8 + 2, a length-delimited field 100.
  // Three payload bytes follow: 1 takes one, and 300 takes two as 0xAC 0x02, since 44 + 2*128 =
  // 300.
  CHECK(Written(*packed) == Bytes({0xA2, 0x06, 0x03, 0x01, 0xAC, 0x02}));

  // Both read back through the registry, the packed run also as single elements.
  for (const std::string& bytes :
       {Written(*message), Written(*packed), Bytes({0xA0, 0x06, 0x01, 0xA0, 0x06, 0xAC, 0x02})}) {
    std::optional<Error> error;
    auto back = ZTExtendable::parseFromData(bytes, Registry(), &error);
    REQUIRE(back);
    // No unknown data is left over, so the registry lookup claimed the extension in each of the
    // three inputs.
    CHECK(back->unknownFieldData() == nullptr);
    // Only the input with single elements is 7 bytes long; it must come back in the packed form of
    // 6 bytes. The other two inputs are 6 bytes each and must be reproduced exactly.
    CHECK(Written(*back) == (bytes.size() == 7 ? Written(*packed) : bytes));
  }
  // Without the registry they are unknown fields, kept as they came.
  auto unknown = ZTExtendable::parseFromData(Written(*message), nullptr);
  REQUIRE(unknown);
  CHECK_FALSE(unknown->hasExtension(ZTTestMessagesRoot::seventh()));
  // Fields 1 and 10 belong to the message itself, so only the extension's two bytes end up here.
  CHECK(*unknown->unknownFieldData() == Bytes({0x38, 0x02}));
}

TEST_CASE("extension values: defaults, placeholders, kinds and the misuse texts") {
  auto message = ZTExtendable::create();
  CHECK(message->getExtension(ZTTestMessagesRoot::colorExtension()).int32Value() == ZTColor_Blue);
  // The view is given its length because the default starts with a zero byte, at which a plain C
  // string would end.
  CHECK(message->getExtension(ZTTestMessagesRoot::blob()).objectAs<ZRCBytes>()->view() ==
        std::string_view("\0\1", 2));
  // A repeated extension has no default or placeholder: unset, it reads as no value here and as a
  // null list on the next line.
  CHECK(message->getExtension(ZTTestMessagesRoot::names()).isNone());
  CHECK(message->getRepeatedExtension(ZTTestMessagesRoot::names()) == nullptr);

  // Reading an unset message extension twice must give the same object, and neither read may make
  // the extension present or add bytes to the output.
  auto* placeholder =
      message->getExtension(ZTTestMessagesRoot::childExtension()).objectAs<ZTChild>();
  CHECK(placeholder ==
        message->getExtension(ZTTestMessagesRoot::childExtension()).objectAs<ZTChild>());
  CHECK_FALSE(message->hasExtension(ZTTestMessagesRoot::childExtension()));
  CHECK(message->data()->length() == 0);
  // The first change attaches the placeholder itself as the value, not a copy. A pointer taken
  // before the extension was set therefore still refers to the stored child, as the identity check
  // below requires.
  placeholder->setValue(5);
  CHECK(message->hasExtension(ZTTestMessagesRoot::childExtension()));
  CHECK(message->getExistingExtension(ZTTestMessagesRoot::childExtension()).object() ==
        placeholder);
  // 0xAA 0x06 is 42 + 6*128 = 810 = 101*8 + 2, followed by the length 2 and the child's own field
  // 1 with value 5.
  CHECK(Written(*message) == Bytes({0xAA, 0x06, 0x02, 0x08, 0x05}));

  message->setExtension(ZTTestMessagesRoot::ratio(), ZRCExtensionValue::ofFloat(0.5f));
  // Setting an empty value on a singular extension clears it. Adding an empty value, or setting
  // one at an index, is refused instead, as the next test case shows.
  message->setExtension(ZTTestMessagesRoot::ratio(), ZRCExtensionValue());
  CHECK_FALSE(message->hasExtension(ZTTestMessagesRoot::ratio()));
  CHECK(message->extensionsCurrentlySet() ==
        std::vector<const KVTx_ZRCExtensionDescriptor*>{ZTTestMessagesRoot::childExtension()});

  CHECK(
      Reason([&] {
        ZTChild::create()->setExtension(ZTTestMessagesRoot::seventh(),
                                        ZRCExtensionValue::ofInt32(1));
      }) ==
      "Extension ZTTestMessagesRoot_seventh used on wrong class (ZTChild instead of ZTExtendable)");
  CHECK(Reason([&] {
          message->setExtension(ZTTestMessagesRoot::names(), ZRCExtensionValue::ofInt32(1));
        }) == "Must call addExtension() for repeated types.");
  CHECK(Reason([&] {
          message->addExtension(ZTTestMessagesRoot::seventh(), ZRCExtensionValue::ofInt32(1));
        }) == "Must call setExtension() for singular types.");
  CHECK(Reason([&] {
          message->setExtensionAtIndex(ZTTestMessagesRoot::seventh(), 0,
                                       ZRCExtensionValue::ofInt32(1));
        }) == "Must call setExtension() for singular types.");
  // One name is stored first, so the call below fails on its index alone: 1 equals the count, and
  // setting at an index replaces an element but does not append.
  message->addExtension(ZTTestMessagesRoot::names(),
                        ZRCExtensionValue::ofObject(ZRCString::create("a")));
  CHECK(Reason([&] {
          message->setExtensionAtIndex(ZTTestMessagesRoot::names(), 1,
                                       ZRCExtensionValue::ofObject(ZRCString::create("b")));
        }) == "Index (1) beyond bounds (1)");
}

// Each case runs one wrong call and expects both the exact text and an untouched message. The text
// names the extension, what it takes and what it was given; objects of a wrong kind are just
// called "that object".
TEST_CASE("an extension refuses values of another kind than its type, and missing ones") {
  const auto string = [](const char* s) {
    return ZRCExtensionValue::ofObject(ZRCString::create(s));
  };
  const auto bytes = ZRCExtensionValue::ofObject(ZRCBytes::create(std::string("b")));
  // `what` is captured by doctest and printed when a check fails, which tells the table's rows
  // apart. The lambdas that capture by reference use `string` and `bytes` above, which live as
  // long as the table.
  struct Case {
    const char* what;
    std::function<void(KVTx_ZRCMessage*)> misuse;
    const char* reason;
  };
  const Case cases[] = {
      {"a string for an int32",
       [&](KVTx_ZRCMessage* m) { m->setExtension(ZTTestMessagesRoot::seventh(), string("7")); },
       "Extension ZTTestMessagesRoot_seventh takes a signed 32-bit number, not that object"},
      {"a 64-bit number for an int32",
       [](KVTx_ZRCMessage* m) {
         // The value 7 would fit in 32 bits, but the kinds must match exactly; numbers are not
         // converted.
         m->setExtension(ZTTestMessagesRoot::seventh(), ZRCExtensionValue::ofInt64(7));
       },
       "Extension ZTTestMessagesRoot_seventh takes a signed 32-bit number, not a signed 64-bit "
       "number"},
      {"a double for a float",
       [](KVTx_ZRCMessage* m) {
         // 0.5 has the same value as a float and as a double, so the refusal rests on the kind and
         // not on lost precision.
         m->setExtension(ZTTestMessagesRoot::ratio(), ZRCExtensionValue::ofDouble(0.5));
       },
       "Extension ZTTestMessagesRoot_ratio takes a float, not a double"},
      {"a number for a message",
       [](KVTx_ZRCMessage* m) {
         m->setExtension(ZTTestMessagesRoot::childExtension(), ZRCExtensionValue::ofInt32(1));
       },
       "Extension ZTTestMessagesRoot_childExtension takes ZTChild, not a signed 32-bit number"},
      {"a message of another class",
       [](KVTx_ZRCMessage* m) {
         m->setExtension(ZTTestMessagesRoot::childExtension(),
                         ZRCExtensionValue::ofObject(ZTExtendable::create()));
       },
       "Extension ZTTestMessagesRoot_childExtension takes ZTChild, not that object"},
      {"bytes for a string",
       [&](KVTx_ZRCMessage* m) { m->addExtension(ZTTestMessagesRoot::names(), bytes); },
       "Extension ZTTestMessagesRoot_names takes a string, not that object"},
      {"a string for bytes",
       [&](KVTx_ZRCMessage* m) { m->setExtension(ZTTestMessagesRoot::blob(), string("s")); },
       "Extension ZTTestMessagesRoot_blob takes bytes, not that object"},
      {"nothing to add",
       [](KVTx_ZRCMessage* m) { m->addExtension(ZTTestMessagesRoot::names(), {}); },
       "Extension ZTTestMessagesRoot_names takes a string, not no value"},
      {"nothing to set at an index",
       [](KVTx_ZRCMessage* m) {
         m->setExtensionAtIndex(ZTTestMessagesRoot::packedNumbers(), 0, {});
       },
       "Extension ZTTestMessagesRoot_packedNumbers takes a signed 32-bit number, not no value"},
      {"a string at an index of numbers",
       [&](KVTx_ZRCMessage* m) {
         m->setExtensionAtIndex(ZTTestMessagesRoot::packedNumbers(), 0, string("1"));
       },
       "Extension ZTTestMessagesRoot_packedNumbers takes a signed 32-bit number, not that "
       "object"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    auto message = ZTExtendable::create();
    // The one stored element makes index 0 valid for the setExtensionAtIndex cases, so they fail
    // on the value and not on the bounds. It also gives the message bytes to compare before and
    // after.
    message->addExtension(ZTTestMessagesRoot::packedNumbers(), ZRCExtensionValue::ofInt32(1));
    const std::string before = Written(*message);
    CHECK(Reason([&] { c.misuse(message.get()); }) == c.reason);
    // Nothing was stored: the message writes as before.
    CHECK(Written(*message) == before);
  }
  // Messages of the extension's class are taken, for a group too.
  auto message = ZTExtendable::create();
  message->setExtension(ZTTestMessagesRoot::childExtension(),
                        ZRCExtensionValue::ofObject(ZTChild::create()));
  message->setExtension(ZTTestMessagesRoot::extensionGroup(),
                        ZRCExtensionValue::ofObject(ZTExtensionGroup::create()));
  CHECK(message->hasExtension(ZTTestMessagesRoot::extensionGroup()));
}

TEST_CASE("extensions are found by their generated names, and names starting with _ find nothing") {
  ZTTestMessagesRoot::extensionRegistry();
  CHECK(ZRCExtensionByName("ZTTestMessagesRoot", "seventh") == ZTTestMessagesRoot::seventh());
  CHECK(ZRCExtensionByName("ZTExtensionScope", "scopedInt32") == ZTExtensionScope::scopedInt32());
  // The lookup is bound to the class that declares the extension: `seventh` exists, but under the
  // root and not under this scope.
  CHECK(ZRCExtensionByName("ZTExtensionScope", "seventh") == nullptr);
  CHECK(ZRCExtensionByName("ZTTestMessagesRoot", "_seventh") == nullptr);
  CHECK(ZRCExtensionByName("ZTTestMessagesRoot", "seventh:") == nullptr);

  KVTx_ZRCExtensionRegistry registry;
  registry.addExtension(ZTTestMessagesRoot::seventh());
  // The twin shares the description, and so the class and number, of the extension added before
  // it. Only its address differs, which lets the checks below show that the later registration
  // replaces the earlier one, also in a copy of the registry.
  const KVTx_ZRCExtensionDescriptor* twin =
      KVTx_ZRCExtensionDescriptor::initWithExtensionDescription(
          ZTTestMessagesRoot::seventh()->description(),
          &KVTx_ZRC_EXPECTED_GENCODE_VERSION_20250610);
  registry.addExtension(twin);
  CHECK(registry.extensionForDescriptor(ZTExtendable::classDescriptor(), 7) == twin);
  CHECK(registry.copy()->extensionForDescriptor(ZTExtendable::classDescriptor(), 7) == twin);
  // Number 7 is registered for ZTExtendable only, so the same number under another class finds
  // nothing.
  CHECK(registry.extensionForDescriptor(ZTChild::classDescriptor(), 7) == nullptr);
  // The registry still lists the twin, so no lookup may come after this.
  delete twin;  // descriptors are kept for good; this one was the test's own
}

TEST_CASE("MessageSet items: registered ones merge, others are kept and written back last") {
  // Item 1000 (registered) with two payloads, then item 77 (not registered), then an item
  // without a payload.
  const std::string bytes =
      Bytes({0x0B, 0x10, 0xE8, 0x07, 0x1A, 0x02, 0x08, 0x05, 0x1A, 0x02, 0x08, 0x06, 0x0C,  //
             0x0B, 0x1A, 0x01, 0x41, 0x10, 0x4D, 0x0C,                                      //
             0x0B, 0x10, 0x05, 0x0C});
  std::optional<Error> error;
  // The number bytes 0xE8 0x07 are 104 + 7*128 = 1000. In the second item the payload stands
  // before the number 77, so the parser has to hold it until the number is known.
  auto set = ZTMessageSet::parseFromData(bytes, Registry(), &error);
  REQUIRE(set);
  auto* item = set->getExtension(ZTSetItem::item()).objectAs<ZTSetItem>();
  CHECK(item->x() == 5);  // only the first payload
  // Item 77 is kept with its number moved ahead of its payload. Item 5, which had no payload,
  // leaves no trace.
  CHECK(*set->unknownFieldData() == Bytes({0x0B, 0x10, 0x4D, 0x1A, 0x01, 0x41, 0x0C}));
  CHECK(Written(*set) == Bytes({0x0B, 0x10, 0xE8, 0x07, 0x1A, 0x02, 0x08, 0x05, 0x0C,  //
                                0x0B, 0x10, 0x4D, 0x1A, 0x01, 0x41, 0x0C}));
  // An item cut off is malformed; one written as a plain field of a registered number merges.
  CHECK_FALSE(ZTMessageSet::parseFromData(Bytes({0x0B, 0x10, 0xE8, 0x07}), Registry(), &error));
  // 0xC2 0x3E is 66 + 62*128 = 8002 = 1000*8 + 2: number 1000 as an ordinary length-delimited
  // field instead of an item.
  auto plain =
      ZTMessageSet::parseFromData(Bytes({0xC2, 0x3E, 0x02, 0x08, 0x09}), Registry(), &error);
  REQUIRE(plain);
  CHECK(plain->getExtension(ZTSetItem::item()).objectAs<ZTSetItem>()->x() == 9);
}

TEST_CASE("merging, copying and comparing messages with extensions") {
  auto a = ZTExtendable::create();
  a->addExtension(ZTTestMessagesRoot::names(), ZRCExtensionValue::ofObject(ZRCString::create("a")));
  // The two children set different fields, value here and note in the other message, so the merged
  // child must show both if it was merged and not replaced.
  a->getExtension(ZTTestMessagesRoot::childExtension()).objectAs<ZTChild>()->setValue(1);
  auto b = ZTExtendable::create();
  b->addExtension(ZTTestMessagesRoot::names(), ZRCExtensionValue::ofObject(ZRCString::create("b")));
  b->getExtension(ZTTestMessagesRoot::childExtension()).objectAs<ZTChild>()->setNote("n");
  b->setExtension(ZTTestMessagesRoot::seventh(), ZRCExtensionValue::ofInt32(7));
  a->mergeFrom(*b);
  CHECK(a->getRepeatedExtension(ZTTestMessagesRoot::names())->size() == 2);
  auto* child = a->getExtension(ZTTestMessagesRoot::childExtension()).objectAs<ZTChild>();
  CHECK(child->value() == 1);
  CHECK(child->note() == "n");
  CHECK(a->getExtension(ZTTestMessagesRoot::seventh()).int32Value() == 7);

  auto copy = a->copy();
  CHECK(copy->isEqual(*a));
  // The copy owns a child of its own, so changes to one message's child cannot show in the other.
  CHECK(copy->getExtension(ZTTestMessagesRoot::childExtension()).object() != child);
  copy->clearExtension(ZTTestMessagesRoot::seventh());
  CHECK_FALSE(copy->isEqual(*a));
  // The child stays set after clear() but has lost its value, and isInitialized() has to look into
  // extensions to notice.
  a->getExtension(ZTTestMessagesRoot::childExtension()).objectAs<ZTChild>()->clear();
  CHECK_FALSE(a->isInitialized());  // the extension's child lacks its required value
}

TEST_CASE("threads reading one unset message extension share its placeholder") {
  for (int round = 0; round < 20; ++round) {
    auto message = ZTExtendable::create();
    std::vector<ZRCObject*> seen(4);
    // The threads spin on this flag until all four exist, so that their first reads overlap as
    // much as possible. Repeating the race for 20 rounds gives more chances to catch a second
    // placeholder.
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (size_t t = 0; t < seen.size(); ++t) {
      // `t` is captured by value because the loop goes on changing it. The rest is captured by
      // reference and outlives the threads, which are joined within the round.
      threads.emplace_back([&, t] {
        while (!go.load()) {
        }
        // Each thread writes only its own element, and the vector already has its full size, so
        // the writes need no lock. They are read only after the joins.
        seen[t] = message->getExtension(ZTTestMessagesRoot::childExtension()).object();
        CHECK_FALSE(message->hasExtension(ZTTestMessagesRoot::childExtension()));
      });
    }
    go.store(true);
    for (std::thread& t : threads) t.join();
    for (ZRCObject* s : seen) CHECK(s == seen[0]);
  }
}

}  // namespace
