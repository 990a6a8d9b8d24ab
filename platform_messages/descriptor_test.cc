/*
 * Checks message, field, enumeration and extension descriptors against hand-written static records
 * of the kind generated code supplies. A record array and a class handle go into
 * allocDescriptorForClass; oneofs, extra text information or a containing class are attached by
 * separate setup calls before the checks that depend on them. Enumeration descriptors are built
 * inside ZRCEnumDescriptorPublish, which settles on one object per atomic slot, so tests can
 * compare pointers. The null-value enumeration at the top is shared by several tests, which
 * otherwise build small classes of their own.
 */
#include "platform/foundation/kvt_exception.h"
#include "platform_messages/descriptor.h"
#include "platform_messages/enum_descriptor.h"
#include "platform_messages/extension_descriptor.h"
#include "platform_messages/text_format_name.h"
#include "platform_messages/zrc_string.h"

#include <doctest/doctest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

// The null-value enumeration and the value message of the well-known types, written by hand as
// generated code would write them.
bool NullValueIsValid(int32_t value) {
  return value == 0;
}
// Names lie one after another, each ended by a NUL, and pair by position with kNullValueValues.
// The count passed with them, here 1, has to fit both arrays.
const char kNullValueNames[] = "NullValue\0";
const int32_t kNullValueValues[] = {0};

std::atomic<KVTx_ZRCEnumDescriptor*> gNullValueDescriptor{nullptr};

// A call that finds the slot empty builds a descriptor and publishes it; later calls return that
// same pointer.
KVTx_ZRCEnumDescriptor* NullValueDescriptor() {
  return ZRCEnumDescriptorPublish(&gNullValueDescriptor, [] {
    return KVTx_ZRCEnumDescriptor::allocDescriptorForName(
        "ZRCNullValue", &KVTx_ZRC_EXPECTED_GENCODE_VERSION_20250610, kNullValueNames,
        kNullValueValues, 1, NullValueIsValid, ZRCEnumClosed);
  });
}

// This handle and the next one have no descriptor or create function, so they serve for identity
// comparison only; following either pointer would be a call through null.
const ZRCClass kStructClass = {"KVTx_ZRCStruct", nullptr, nullptr, nullptr};
const ZRCClass kListValueClass = {"KVTx_ZRCListValue", nullptr, nullptr, nullptr};
const ZRCFileDescription kStructFile = {"orbano.protobuf", "ZRC"};

// The six fields are members of one oneof, hence the shared has-index -1. Offsets are byte
// positions in the 48-byte storage block except for boolValue, whose 0 is the number of its value
// bit. The first byte-addressed value starts at 8, and the last, the double at 40, ends the block
// at 48.
constexpr ZRCMessageFieldDescription kValueFields[] = {
    {"nullValue", {.enumDescriptor = NullValueDescriptor}, 1, -1, 8, 0, ZRCDataTypeEnum},
    {"numberValue", {.none = nullptr}, 2, -1, 40, 0, ZRCDataTypeDouble},
    {"stringValue", {.none = nullptr}, 3, -1, 16, 0, ZRCDataTypeString},
    {"boolValue", {.none = nullptr}, 4, -1, 0, 0, ZRCDataTypeBool},
    {"structValue", {.clazz = &kStructClass}, 5, -1, 24, 0, ZRCDataTypeMessage},
    {"listValue", {.clazz = &kListValueClass}, 6, -1, 32, 0, ZRCDataTypeMessage},
};
const char* const kValueOneofs[] = {"kind"};

KVTx_ZRCDescriptor* ValueDescriptor();
const ZRCClass kValueClass = {"KVTx_ZRCValue", ValueDescriptor, nullptr, nullptr};

KVTx_ZRCDescriptor* ValueDescriptor() {
  // Initialisation of a local static runs once even when threads race, so the oneof setup is
  // finished before any caller sees the descriptor.
  static KVTx_ZRCDescriptor* const descriptor = [] {
    KVTx_ZRCDescriptor* d = KVTx_ZRCDescriptor::allocDescriptorForClass(
        &kValueClass, "Value", &KVTx_ZRC_EXPECTED_GENCODE_VERSION_20250610, &kStructFile,
        kValueFields, 6, 48, 0);
    // The -1 matches the has-index in the six records, the one value they share with the oneof.
    d->setupOneofs(kValueOneofs, 1, -1);
    return d;
  }();
  return descriptor;
}

TEST_CASE("the value message's records give its fields, oneof, defaults and names") {
  const KVTx_ZRCDescriptor* d = ValueDescriptor();
  CHECK(d == kValueClass.descriptor());
  CHECK(d->name() == "KVTx_ZRCValue");
  CHECK(d->messageName() == "Value");
  CHECK(d->fullName() == "orbano.protobuf.Value");
  CHECK(d->storageSize() == 48);
  CHECK_FALSE(d->isWireFormat());
  CHECK(d->file()->package() == "orbano.protobuf");
  REQUIRE(d->file()->classPrefix() != nullptr);
  CHECK(*d->file()->classPrefix() == "ZRC");
  CHECK(d->file() == d->file());

  struct Expected {
    uint32_t number;
    const char* name;
    const char* textName;
    uint8_t dataType;
    uint32_t offset;
    uint32_t tag;
  };
  // Each tag is the field number shifted left by three, plus the wire type: the double gives 2 <<
  // 3 | 1 = 0x11, the string 3 << 3 | 2 = 0x1A, the bool 4 << 3 | 0 = 0x20.
  const Expected expected[] = {
      {1, "nullValue", "null_value", ZRCDataTypeEnum, 8, 0x08},
      {2, "numberValue", "number_value", ZRCDataTypeDouble, 40, 0x11},
      {3, "stringValue", "string_value", ZRCDataTypeString, 16, 0x1A},
      {4, "boolValue", "bool_value", ZRCDataTypeBool, 0, 0x20},
      {5, "structValue", "struct_value", ZRCDataTypeMessage, 24, 0x2A},
      {6, "listValue", "list_value", ZRCDataTypeMessage, 32, 0x32},
  };
  REQUIRE(d->fields().size() == 6);
  REQUIRE(d->oneofs().size() == 1);
  const KVTx_ZRCOneofDescriptor& kind = d->oneofs()[0];
  CHECK(kind.name() == "kind");
  CHECK(kind.fields().size() == 6);
  CHECK(d->oneofWithName("kind") == &kind);
  CHECK(d->oneofWithName("kinds") == nullptr);
  for (const Expected& e : expected) {
    CAPTURE(e.name);
    const KVTx_ZRCFieldDescriptor* f = d->fieldWithNumber(e.number);
    REQUIRE(f != nullptr);
    CHECK(d->fieldWithName(e.name) == f);
    CHECK(kind.fieldWithNumber(e.number) == f);
    CHECK(f->name() == e.name);
    CHECK(f->textFormatName() == e.textName);
    CHECK(f->dataType() == e.dataType);
    CHECK(f->offset() == e.offset);
    CHECK(f->hasIndex() == -1);
    CHECK(f->containingOneof() == &kind);
    CHECK(f->fieldType() == ZRCFieldType::kSingle);
    CHECK(ZRCFieldTag(f) == e.tag);
  }
  CHECK(d->fieldWithNumber(7) == nullptr);
  CHECK(d->fieldWithName("null_value") == nullptr);
  CHECK(d->fieldWithNumber(5)->msgClass() == &kStructClass);
  CHECK(d->fieldWithNumber(1)->enumDescriptor() == NullValueDescriptor());
  CHECK(d->fieldWithNumber(1)->isValidEnumValue(0));
  CHECK_FALSE(d->fieldWithNumber(1)->isValidEnumValue(1));
  // Defaults without a record of their own: zero, the empty string.
  CHECK(d->fieldWithNumber(2)->defaultValue().valueDouble == 0.0);
  CHECK(static_cast<const ZRCString*>(d->fieldWithNumber(3)->defaultValue().valueObject)->view() ==
        "");
}

// With ZRCDescriptorFieldsWithDefault each record is a default value followed by the plain record,
// so the message flag decides the stride through the array. ZRCFieldHasDefaultValue in a single
// record does not affect that layout: kind lacks it and still reports the default 1.
TEST_CASE("records with defaults are read in the long form, whatever their own default flag") {
  bool (*const oneOrTwo)(int32_t) = [](int32_t v) { return v == 1 || v == 2; };
  static const char kNames[] = "One\0Two\0";
  static const int32_t kValues[] = {1, 2};
  static std::atomic<KVTx_ZRCEnumDescriptor*> slot{nullptr};
  // Held in a static so that the lambda below can use it without a capture; only a captureless
  // lambda converts to the function pointer that a field record stores.
  static bool (*verifier)(int32_t) = oneOrTwo;
  static const auto descriptorFunction = []() {
    return ZRCEnumDescriptorPublish(&slot, [] {
      return KVTx_ZRCEnumDescriptor::allocDescriptorForName(
          "TestKind", &KVTx_ZRC_EXPECTED_GENCODE_VERSION_20250610, kNames, kValues, 2, verifier,
          ZRCEnumClosed);
    });
  };
  // The first four bytes are the length in big-endian order, here 3, and the content follows
  // without a terminator.
  static const uint8_t kBytesDefault[] = {0x00, 0x00, 0x00, 0x03, 'a', 'b', 'c'};
  static const ZRCMessageFieldDescriptionWithDefault kFields[] = {
      {{.valueEnum = 1},
       {"kind", {.enumDescriptor = +descriptorFunction}, 1, 0, 4, 0, ZRCDataTypeEnum}},
      {{.valueData = kBytesDefault},
       {"payload", {.none = nullptr}, 2, 1, 8, ZRCFieldHasDefaultValue, ZRCDataTypeBytes}},
      {{.valueString = "north"},
       {"label", {.none = nullptr}, 3, 2, 16, ZRCFieldHasDefaultValue, ZRCDataTypeString}},
      {{.valueInt32 = 0}, {"plain", {.none = nullptr}, 4, 3, 24, 0, ZRCDataTypeBytes}},
      {{.valueInt32 = 9},
       {"samplesArray",
        {.none = nullptr},
        5,
        kZRCNoHasBit,
        32,
        ZRCFieldRepeated,
        ZRCDataTypeInt32}},
  };
  static const ZRCClass kClass = {"TestDefaults", nullptr, nullptr, nullptr};
  static const KVTx_ZRCDescriptor* const d = KVTx_ZRCDescriptor::allocDescriptorForClass(
      &kClass, "Defaults", &KVTx_ZRC_EXPECTED_GENCODE_VERSION_20250610, nullptr, kFields, 5, 40,
      ZRCDescriptorFieldsWithDefault);
  REQUIRE(d->fields().size() == 5);
  const KVTx_ZRCFieldDescriptor& kind = d->fields()[0];
  CHECK_FALSE(kind.hasDefaultValue());
  CHECK(kind.defaultValue().valueEnum == 1);
  CHECK(kind.enumDescriptor()->isClosed());
  CHECK(static_cast<const ZRCBytes*>(d->fields()[1].defaultValue().valueObject)->view() == "abc");
  CHECK(static_cast<const ZRCString*>(d->fields()[2].defaultValue().valueObject)->view() ==
        "north");
  CHECK(d->fields()[3].defaultValue().valueObject == ZRCBytes::empty());
  CHECK(d->fields()[4].defaultValue().valueInt32 == 0);  // repeated fields ignore defaults
  CHECK(d->fields()[4].textFormatName() == "samples");
  // Without a package the message name stands alone.
  CHECK(d->fullName() == "Defaults");
  CHECK(d->file()->package().empty());
  CHECK(d->file()->classPrefix() == nullptr);
}

TEST_CASE("text-format names of fields follow the accessor names or the extra information") {
  static const uint8_t kExtra[] = {0x01, 0x01, 0x04, 0xA1, 0x21, 0x21, 0x00};
  static const ZRCClass kGroupClass = {"TestGroup", nullptr, nullptr, nullptr};
  // The names cover the spelling rules: a capital becomes an underscore and a lower-case letter, a
  // trailing _p or Array is dropped, and a group's name gets a capital first letter. The map field
  // labels keeps its name whole, having no Array suffix.
  static const ZRCMessageFieldDescription kFields[] = {
      {"typeURL", {.none = nullptr}, 1, 0, 8, ZRCFieldTextFormatNameCustom, ZRCDataTypeString},
      {"sourceContext", {.none = nullptr}, 2, 1, 16, 0, ZRCDataTypeString},
      {"id_p", {.none = nullptr}, 3, 2, 24, 0, ZRCDataTypeInt64},
      {"methodsArray", {.none = nullptr}, 4, kZRCNoHasBit, 32, ZRCFieldRepeated, ZRCDataTypeString},
      {"optionalGroup", {.clazz = &kGroupClass}, 5, 3, 40, 0, ZRCDataTypeGroup},
      {"labels", {.none = nullptr}, 6, kZRCNoHasBit, 48, ZRCMapKeyString << 8, ZRCDataTypeString},
  };
  static const ZRCClass kClass = {"TestNames", nullptr, nullptr, nullptr};
  static KVTx_ZRCDescriptor* const d = KVTx_ZRCDescriptor::allocDescriptorForClass(
      &kClass, "Names", &KVTx_ZRC_EXPECTED_GENCODE_VERSION_20250610, nullptr, kFields, 6, 56, 0);
  // Flagged for extra information that the message did not attach: no name.
  CHECK(d->fields()[0].textFormatName().empty());
  d->setupExtraTextInfo(kExtra);
  const char* const expected[] = {"type_url", "source_context", "id",
                                  "methods",  "OptionalGroup",  "labels"};
  for (size_t i = 0; i < 6; ++i) CHECK(d->fields()[i].textFormatName() == expected[i]);
  CHECK(d->fields()[5].fieldType() == ZRCFieldType::kMap);
  CHECK(d->fields()[5].mapKeyDataType() == ZRCDataTypeString);
  // A map entry goes out length-delimited, 6 << 3 | 2 = 0x32; a group opens with the start-group
  // wire type, 5 << 3 | 3 = 0x2B.
  CHECK(ZRCFieldTag(&d->fields()[5]) == 0x32);
  CHECK(ZRCFieldTag(&d->fields()[4]) == 0x2B);

  CHECK(ZRCDecodeTextFormatName(kExtra, 1, "typeURL") == "type_url");
  CHECK(ZRCDecodeTextFormatName(kExtra, 2, "typeURL").empty());
  static const uint8_t kVerbatim[] = {0x02, 0x07, 0x43, 0x00, 0x09, 0x00, 'x', '_', 'Y', 0x00};
  // Key 9 spells its name out in full, so the name passed in plays no part; key 7 rewrites the one
  // passed in, abc to Abc.
  CHECK(ZRCDecodeTextFormatName(kVerbatim, 9, "ignored") == "x_Y");
  CHECK(ZRCDecodeTextFormatName(kVerbatim, 7, "abc") == "Abc");
}

TEST_CASE("map key codes give the key data type, Int32 for 1 and anything unknown") {
  const struct {
    uint16_t code;
    uint8_t type;
  } cases[] = {{1, ZRCDataTypeInt32},   {2, ZRCDataTypeInt64},     {3, ZRCDataTypeUInt32},
               {7, ZRCDataTypeFixed32}, {10, ZRCDataTypeSFixed64}, {11, ZRCDataTypeBool},
               {12, ZRCDataTypeString}, {13, ZRCDataTypeInt32},    {15, ZRCDataTypeInt32}};
  for (const auto& c : cases) {
    // The code goes into flag bits 8 to 11: 12 becomes 0xC00, which lies inside
    // ZRCFieldMapKeyMask. Codes 13 and 15 fit the mask too but name no key type, so they exercise
    // the fallback.
    const ZRCMessageFieldDescription record = {"m",
                                               {.none = nullptr},
                                               1,
                                               kZRCNoHasBit,
                                               8,
                                               static_cast<uint16_t>(c.code << 8),
                                               ZRCDataTypeInt32};
    const KVTx_ZRCFieldDescriptor field(&record, 0);
    CAPTURE(c.code);
    CHECK(field.mapKeyDataType() == c.type);
    CHECK(field.fieldType() == ZRCFieldType::kMap);
  }
}

TEST_CASE("a nested message's full name joins its containers'") {
  static KVTx_ZRCDescriptor* outer = nullptr;
  // The lambda reads outer when it is called, so the handle can exist before the descriptor it
  // will return; asking it earlier gives null.
  static const ZRCClass kOuter = {"PkgOuter", [] { return outer; }, nullptr, nullptr};
  static const ZRCFileDescription kFile = {"pkg", nullptr};
  outer = KVTx_ZRCDescriptor::allocDescriptorForClass(
      &kOuter, "Outer", &KVTx_ZRC_EXPECTED_GENCODE_VERSION_20250610, &kFile, nullptr, 0, 0, 0);
  static const ZRCClass kInner = {"PkgOuter_Inner", nullptr, nullptr, nullptr};
  static KVTx_ZRCDescriptor* const inner = KVTx_ZRCDescriptor::allocDescriptorForClass(
      &kInner, "Inner", &KVTx_ZRC_EXPECTED_GENCODE_VERSION_20250610, &kFile, nullptr, 0, 0, 0);
  // Links the nested message to its container by class handle, through which containingType()
  // comes back to the descriptor that kOuter returns.
  inner->setupContainingMessageClass(&kOuter);
  CHECK(inner->fullName() == "pkg.Outer.Inner");
  CHECK(inner->containingType() == outer);
  CHECK(outer->fields().empty());
  CHECK(outer->fieldWithNumber(1) == nullptr);
  CHECK(outer->oneofs().empty());
}

TEST_CASE("a foreign version marker raises before any descriptor exists") {
  // Carries the same number that ends the real marker's name, yet must be refused: the marker is
  // known by its address, not by its value.
  static const int32_t kOtherVersion = 20250610;
  // Runs a creation call that has to throw. FAIL raises doctest's own exception type, which the
  // handler for KVTException does not catch, so a call that returns normally still fails the test.
  const auto expectRefused = [](auto&& create) {
    try {
      create();
      FAIL("no exception");
    } catch (const KVTException& e) {
      CHECK(e.name() == kInternalInconsistencyException);
      CHECK(e.reason() == "Proto generation source appears to have been from unsupported version.");
    }
  };
  static const ZRCClass kClass = {"TestVersion", nullptr, nullptr, nullptr};
  // The records would call the enum descriptor function: the check must come first.
  static std::atomic<int> enumCalls{0};
  // A counting enum function in the record shows whether the records were touched: any call before
  // the version check would leave enumCalls above zero.
  static const ZRCMessageFieldDescription kFields[] = {{"kind",
                                                        {.enumDescriptor =
                                                             [] {
                                                               enumCalls.fetch_add(1);
                                                               return NullValueDescriptor();
                                                             }},
                                                        1,
                                                        0,
                                                        4,
                                                        0,
                                                        ZRCDataTypeEnum}};
  expectRefused([] {
    KVTx_ZRCDescriptor::allocDescriptorForClass(&kClass, "Version", &kOtherVersion, nullptr,
                                                kFields, 1, 8, 0);
  });
  CHECK(enumCalls.load() == 0);
  expectRefused([] {
    KVTx_ZRCEnumDescriptor::allocDescriptorForName("E", &kOtherVersion, kNullValueNames,
                                                   kNullValueValues, 1, NullValueIsValid, 0);
  });
  static const ZRCExtensionDescription kExtension = {
      {.valueInt32 = 0}, "Root_ext", &kClass, nullptr, nullptr, 100, ZRCDataTypeInt32, 0};
  expectRefused([] {
    KVTx_ZRCExtensionDescriptor::initWithExtensionDescription(&kExtension, &kOtherVersion);
  });
}

TEST_CASE("enumeration names: generated constants, text-format names and lookups") {
  static const char kNames[] = "SyntaxProto2\0SyntaxProto3\0Editions\0Proto3Alias\0";
  // Proto3Alias at index 3 repeats the value 1 of SyntaxProto3, so lookups by value have two
  // candidates and settle on the lower index.
  static const int32_t kValues[] = {0, 1, 2, 1};
  static const uint8_t kExtra[] = {0x01, 0x02, 0x00, 'e', 'd', 'i', 't', 'i', 'o', 'n', 's', 0x00};
  static const KVTx_ZRCEnumDescriptor* const syntax =
      KVTx_ZRCEnumDescriptor::allocDescriptorForName(
          "ZRCSyntax", &KVTx_ZRC_EXPECTED_GENCODE_VERSION_20250610, kNames, kValues, 4,
          [](int32_t v) { return v >= 0 && v <= 2; }, 0, kExtra);
  CHECK_FALSE(syntax->isClosed());
  CHECK(syntax->isOpenOrValidValue(99));
  CHECK(syntax->getEnumNameForIndex(0) == "ZRCSyntax_SyntaxProto2");
  CHECK(syntax->getEnumNameForIndex(4) == std::nullopt);
  // Text-format names are derived from the constant's own name, SyntaxProto2 to SYNTAX_PROTO2,
  // unless extra information names the index, as it does for Editions at index 2.
  CHECK(syntax->getEnumTextFormatNameForIndex(0) == "SYNTAX_PROTO2");
  CHECK(syntax->getEnumTextFormatNameForIndex(2) == "editions");
  CHECK(syntax->enumNameForValue(1) == "ZRCSyntax_SyntaxProto3");  // the first of two names
  CHECK(syntax->textFormatNameForValue(1) == "SYNTAX_PROTO3");
  CHECK(syntax->enumNameForValue(7) == std::nullopt);
  int32_t value = -5;
  CHECK(syntax->getValueForEnumTextFormatName(&value, "PROTO3_ALIAS"));
  CHECK(value == 1);

  const KVTx_ZRCEnumDescriptor* nullValue = NullValueDescriptor();
  CHECK(nullValue->isClosed());
  CHECK_FALSE(nullValue->isOpenOrValidValue(1));
  CHECK(nullValue->getEnumTextFormatNameForIndex(0) == "NULL_VALUE");
  // A constant is found only under enumeration name, underscore and exact constant name. The
  // failing cases are a bare prefix, a wrong separator, no prefix, a shortened and a lengthened
  // constant.
  const struct {
    const char* name;
    bool found;
  } lookups[] = {{"ZRCNullValue_NullValue", true}, {"ZRCNullValue_", false},
                 {"ZRCNullValueX", false},         {"NullValue", false},
                 {"ZRCNullValue_Nul", false},      {"ZRCNullValue_NullValueX", false}};
  for (const auto& lookup : lookups) {
    CAPTURE(lookup.name);
    int32_t out = 42;
    CHECK(nullValue->getValueForEnumName(&out, lookup.name) == lookup.found);
    CHECK(out == (lookup.found ? 0 : 42));
  }
}

TEST_CASE("threads racing for an enumeration descriptor all get the one that was published") {
  std::atomic<KVTx_ZRCEnumDescriptor*> slot{nullptr};
  std::atomic<int> builds{0};
  const auto descriptor = [&] {
    return ZRCEnumDescriptorPublish(&slot, [&] {
      // Racing threads may each enter this builder; the slot takes one result, and the callers get
      // that one. Hence the count is only checked to be at least 1.
      builds.fetch_add(1);
      return KVTx_ZRCEnumDescriptor::allocDescriptorForName(
          "ZRCNullValue", &KVTx_ZRC_EXPECTED_GENCODE_VERSION_20250610, kNullValueNames,
          kNullValueValues, 1, NullValueIsValid, ZRCEnumClosed);
    });
  };
  std::vector<KVTx_ZRCEnumDescriptor*> seen(8);
  std::vector<std::thread> threads;
  std::atomic<bool> go{false};
  for (size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&, i] {
      // Holds the threads until all are started, which makes their first calls overlap as far as
      // possible.
      while (!go.load()) {
      }
      seen[i] = descriptor();
      CHECK(seen[i]->getEnumNameForIndex(0) == "ZRCNullValue_NullValue");  // offsets built once
    });
  }
  go.store(true);
  for (std::thread& t : threads) t.join();
  for (KVTx_ZRCEnumDescriptor* d : seen) CHECK(d == seen[0]);
  CHECK(descriptor() == seen[0]);
  CHECK(builds.load() >= 1);
  // The slot keeps the stale address, so descriptor() must not be called after this.
  delete seen[0];  // published descriptors live for good; this slot was the test's own
}

}  // namespace
