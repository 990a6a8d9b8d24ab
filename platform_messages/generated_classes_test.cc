/*
 * Tests what generated message classes and their roots promise at run time: one descriptor per
 * class, accessor names that resolve to their fields, enumeration checks, extension registries
 * joined through imports, and the shape of a MessageSet class. Most of it calls the generated code
 * directly. The accessor case instead reads the generated headers as text and compares them with
 * the compiled descriptors, so the headers on disk and the compiled classes must come from the
 * same generation.
 */
#include "platform_messages/accessor_resolution.h"
#include "platform_messages/extension_registry.h"
#include "platform_messages/root_object.h"
#include "platform_messages/testdata/chain_c.schema.platform.h"
#include "platform_messages/testdata/test_implicit.schema.platform.h"
#include "platform_messages/testdata/test_messages.schema.platform.h"

#include <doctest/doctest.h>

#include <atomic>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST_CASE("a class's descriptor is one object, whichever thread asks first") {
  // The middle of the chain is touched by no earlier test: its descriptor is built here.
  std::vector<const KVTx_ZRCDescriptor*> seen(4);
  // Holds the threads back until they have been started, so that their first calls fall close
  // together. Without it the first thread could finish building the descriptor before the others
  // exist.
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (size_t t = 0; t < seen.size(); ++t) {
    // The index is captured by value because the loop goes on changing it. Each thread writes only
    // its own slot, and the joins come before the reads, so the vector needs no lock.
    threads.emplace_back([&, t] {
      while (!go.load()) {
      }
      seen[t] = ZCBMiddle::classDescriptor();
    });
  }
  go.store(true);
  for (std::thread& t : threads) t.join();
  for (const KVTx_ZRCDescriptor* d : seen) CHECK(d == seen[0]);
  CHECK(seen[0]->fullName() == "zrcchain.middle.Middle");
}

// Every accessor line of a generated header names its field as fieldAt(i); the runtime's
// reading of the accessor's name must reach the same field.
TEST_CASE("every generated accessor's name resolves to the field it reads or writes") {
  const std::map<std::string, const KVTx_ZRCDescriptor*> classes = {
      {"ZTChild", ZTChild::classDescriptor()},
      {"ZTAllKinds", ZTAllKinds::classDescriptor()},
      {"ZTAllKinds_OptionalGroup", ZTAllKinds_OptionalGroup::classDescriptor()},
      {"ZTAllKinds_RepeatedGroup", ZTAllKinds_RepeatedGroup::classDescriptor()},
      {"ZTMaps", ZTMaps::classDescriptor()},
      {"ZTExtendable", ZTExtendable::classDescriptor()},
      {"ZTExtensionScope", ZTExtensionScope::classDescriptor()},
      {"ZTMessageSet", ZTMessageSet::classDescriptor()},
      {"ZTSetItem", ZTSetItem::classDescriptor()},
      {"ZTExtensionGroup", ZTExtensionGroup::classDescriptor()},
      {"ZTImplicit", ZTImplicit::classDescriptor()},
  };
  // Anchored at both ends, so a forward declaration, which has no opening brace, does not match.
  const std::regex classLine(R"(^class (\w+) final : public KVTx_ZRCMessage \{$)");
  // Captures the method name, its parameter list and the field index of a one-line body. A line
  // such as "  void setFoo(int32_t v) { f(fieldAt(3)); }" gives setFoo, "int32_t v" and 3.
  const std::regex accessorLine(R"(^  [^(]*\b(\w+)\(([^)]*)\)[^{]*\{.*fieldAt\((\d+)\))");
  std::map<const KVTx_ZRCDescriptor*, std::set<uint32_t>> gotten;  // fields with a getter
  for (const char* file : {"test_messages.schema.platform.h", "test_implicit.schema.platform.h"}) {
    std::ifstream in(std::string(KVT_PLATFORM_MESSAGES_GENERATED) + "/" + file);
    REQUIRE(in);
    const KVTx_ZRCDescriptor* descriptor = nullptr;
    std::string line;
    while (std::getline(in, line)) {
      std::smatch m;
      if (std::regex_search(line, m, classLine)) {
        // A class in the headers but not in the map fails here, so a new test message cannot go
        // unchecked.
        REQUIRE(classes.count(m[1]) == 1);
        descriptor = classes.at(m[1]);
      } else if (descriptor != nullptr && std::regex_search(line, m, accessorLine)) {
        // A parameter adds the colon of a one-argument selector: setFoo with a parameter becomes
        // "setFoo:", while a getter keeps its bare name.
        const std::string selector = m[1].str() + (m[2].length() > 0 ? ":" : "");
        CAPTURE(selector);
        const ZRCResolvedAccessor resolved = ZRCResolveAccessor(descriptor, selector);
        CHECK(resolved.kind != ZRCAccessorKind::kNone);
        // Addresses are compared: the result must be the descriptor's own entry, not a field that
        // merely looks the same.
        CHECK(resolved.field == &descriptor->fields()[std::stoul(m[3])]);
        if (resolved.kind == ZRCAccessorKind::kGetter)
          gotten[descriptor].insert(resolved.field->number());
      } else if (line == "};") {
        // Lines between two classes belong to neither, so accessor matching pauses until the next
        // class line.
        descriptor = nullptr;
      }
    }
  }
  // Guards against patterns that match nothing, with which the loop above would pass without
  // checking anything. Numbers are kept in a set, so two getters of one field count once. A class
  // whose accessors were not seen gets an empty set and fails unless it has no fields.
  for (const auto& [name, descriptor] : classes) {
    CAPTURE(name);
    CHECK(gotten[descriptor].size() == descriptor->fields().size());
  }
}

TEST_CASE("enumeration verifiers accept the listed numbers and the accepted ranges only") {
  // The rows probe both sides of the boundaries: for ZTSource, 99 and 200 lie just outside the
  // range from 100 to 199, and 9 and 11 surround the single number 10.
  const struct {
    bool (*verifier)(int32_t);
    int32_t value;
    bool valid;
  } cases[] = {
      {ZTColor_IsValidValue, 0, false},     {ZTColor_IsValidValue, 1, true},
      {ZTColor_IsValidValue, 3, true},      {ZTColor_IsValidValue, 4, false},
      {ZTLevel_IsValidValue, -2, false},    {ZTLevel_IsValidValue, -1, true},
      {ZTLevel_IsValidValue, 2, false},     {ZTSource_IsValidValue, -2, false},
      {ZTSource_IsValidValue, -1, true},    {ZTSource_IsValidValue, 0, false},
      {ZTSource_IsValidValue, 9, false},    {ZTSource_IsValidValue, 10, true},
      {ZTSource_IsValidValue, 11, false},   {ZTSource_IsValidValue, 99, false},
      {ZTSource_IsValidValue, 100, true},   {ZTSource_IsValidValue, 199, true},
      {ZTSource_IsValidValue, 200, false},  {ZTSource_IsValidValue, 1000, true},
      {ZTSource_IsValidValue, 1001, false}, {ZTSource_IsValidValue, INT32_MIN, false},
  };
  for (const auto& c : cases) {
    CAPTURE(c.value);
    CHECK(c.verifier(c.value) == c.valid);
  }
  // A closed enumeration keeps a number of an accepted range and passes others on unknown.
  auto message = ZTAllKinds::parseFromData(std::string("\xD8\x01\x96\x01\xD8\x01\x02", 7), nullptr);
  // The bytes hold field 27 twice: D8 01 is the tag (27 * 8 + 0 = 216), 96 01 is 150 and 02 is 2.
  // The rejected 2 moves to the unknown fields together with its tag and does not disturb the 150
  // already stored.
  REQUIRE(message);
  CHECK(message->source() == 150);
  CHECK(*message->unknownFieldData() == std::string("\xD8\x01\x02", 3));
  // Unset, it reads the first listed value.
  CHECK(ZTAllKinds::create()->source() == ZTSource_Unset);
  // The table above rejects 0 for ZTColor, so an unset field cannot simply read as zero.
  CHECK(ZTAllKinds::create()->optionalColor() == ZTColor_Red);
}

TEST_CASE("root registries hold their own extensions and, through imports, those of other roots") {
  // A lookup takes the extended class and the field number together. This registry answers for its
  // own extension of the middle class and for the one that the first root declares on the base
  // class.
  const KVTx_ZRCExtensionRegistry* last = ZCCLastRoot::extensionRegistry();
  CHECK(last->extensionForDescriptor(ZCBMiddle::classDescriptor(), 11) == ZCCLastRoot::fromC());
  CHECK(last->extensionForDescriptor(ZCABase::classDescriptor(), 10) == ZCAChainARoot::fromA());
  CHECK(ZCBChainBRoot::extensionRegistry()->extensionForDescriptor(ZCABase::classDescriptor(),
                                                                   10) == ZCAChainARoot::fromA());
  // Joining runs one way: the middle root does not learn of the extension that the last root adds
  // to its class.
  CHECK(ZCBChainBRoot::extensionRegistry()->extensionForDescriptor(ZCBMiddle::classDescriptor(),
                                                                   11) == nullptr);
  // A file without extensions and imports has the shared default registry.
  CHECK(ZTTestImplicitRoot::extensionRegistry() == KVTx_ZRCRootObject::extensionRegistry());
  CHECK(ZRCExtensionByName("ZCCLastRoot", "fromC") == ZCCLastRoot::fromC());

  // Parsing with the last registry reads both.
  auto middle =
      ZCBMiddle::parseFromData(std::string("\x0A\x02\x50\x07\x5A\x01z", 7), last, nullptr);
  // 0A 02 opens field 1, the base message, with two bytes: 50 07 is its extension 10 with the
  // value 7. 5A 01 is extension 11 of the outer message, a string of one byte, "z".
  REQUIRE(middle);
  CHECK(middle->base()->getExtension(ZCAChainARoot::fromA()).int32Value() == 7);
  CHECK(middle->getExtension(ZCCLastRoot::fromC()).objectAs<ZRCString>()->view() == "z");
}

TEST_CASE("the MessageSet class has no fields, its wire format and one range; nested names join") {
  const KVTx_ZRCDescriptor* set = ZTMessageSet::classDescriptor();
  CHECK(set->fields().empty());
  CHECK(set->isWireFormat());
  REQUIRE(set->extensionRanges().size() == 1);
  CHECK(set->extensionRanges()[0].start == 4);
  CHECK(set->extensionRanges()[0].end == 2147483647u);  // 4 to 2147483646, end exclusive
  // The counterpart: having extension ranges does not by itself make a class use the MessageSet
  // wire format.
  CHECK_FALSE(ZTExtendable::classDescriptor()->isWireFormat());
  // The class name joins its parts with an underscore, the schema name with dots and the package
  // in front.
  CHECK(ZTAllKinds_RepeatedGroup::classDescriptor()->fullName() ==
        "zrctest.AllKinds.RepeatedGroup");
}

}  // namespace
