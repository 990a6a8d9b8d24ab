/*
 * Exercises the three kinds of instance type against a small class tree, then the factories with
 * parts present and missing. The first test runs a table of type, class and expected answer,
 * followed by checks on descriptions, equality and hashes. The second compares the captured log
 * with the exact list of reports.
 */
#include "platform/oslog/system_log.h"
#include "sdk/ServiceRegistry/Source/Entities/InstanceType/SRLInstanceType.h"

#include <doctest/doctest.h>

#include <string>
#include <vector>

namespace {

using platform::foundation::Object;
using platform::foundation::ObjectClass;

constexpr std::string_view kDrawing[] = {"Drawing"};
constinit const ObjectClass kShape{"Shape", &Object::kClass, kDrawing};
// Names no protocol itself, so the Drawing rows for Circle also check that conformance is
// inherited from Shape.
constinit const ObjectClass kCircle{"Circle", &kShape};
constinit const ObjectClass kText{"Text", &Object::kClass};

TEST_CASE("instance types decide which classes they represent") {
  const auto object = KVTx_SRLClassType::initWithClass(&Object::kClass);
  const auto shape = KVTx_SRLClassType::initWithClass(&kShape);
  const auto drawing = KVTx_SRLProtocolType::initWithProtocol("Drawing");
  const auto drawn_shape = KVTx_SRLClassProtocolType::initWithClass(&kShape, "Drawing");
  // Can be built although Text lacks Drawing: the factory only checks that both parts are present,
  // not that they fit.
  const auto drawn_text = KVTx_SRLClassProtocolType::initWithClass(&kText, "Drawing");
  struct Case {
    // Borrowed from the shared pointers above, which outlive the table.
    const KVTx_SRLInstanceType* type;
    const ObjectClass& cls;
    bool represents;
  };
  const Case cases[] = {
      {object.get(), kCircle, true},      {object.get(), kText, true},
      {shape.get(), kCircle, true},       {shape.get(), kText, false},
      {drawing.get(), kCircle, true},     {drawing.get(), kText, false},
      {drawn_shape.get(), kCircle, true}, {drawn_text.get(), kText, false},
  };
  for (const Case& c : cases) {
    CAPTURE(c.type->description());
    CAPTURE(c.cls.name);
    CHECK(c.type->doesRepresentSupertypeOfClass(c.cls) == c.represents);
  }
  CHECK(shape->description() == "Shape");
  CHECK(drawing->description() == "id<Drawing>");
  CHECK(drawn_shape->description() == "Shape<Drawing>");
  // Compared with a second, separately made object, so a comparison of object addresses would fail
  // here.
  CHECK(drawn_shape->isEqual(KVTx_SRLClassProtocolType::initWithClass(&kShape, "Drawing").get()));
  CHECK(drawn_shape->hash() ==
        KVTx_SRLClassProtocolType::initWithClass(&kShape, "Drawing")->hash());
  // Same class on both sides, so only the kind of type tells them apart.
  CHECK(!shape->isEqual(drawn_shape.get()));
  CHECK(!drawing->isEqual(KVTx_SRLProtocolType::initWithProtocol("Other").get()));
}

TEST_CASE("instance types are made from what is given, and refuse nothing") {
  platform::oslog::ScopedCapture log;
  CHECK(SRLMakeInstanceTypeContainer(&kShape, "Drawing")->description() == "Shape<Drawing>");
  CHECK(SRLMakeInstanceTypeContainer(nullptr, "Drawing")->description() == "id<Drawing>");
  CHECK(SRLMakeInstanceTypeContainer(&kShape, "")->description() == "Shape");
  // Read before the refusals below add their own reports, so it proves that the calls above logged
  // nothing.
  CHECK_MESSAGE(log.messages().empty(), log.messages());
  CHECK(SRLMakeInstanceTypeContainer(nullptr, "") == nullptr);
  CHECK(KVTx_SRLClassType::initWithClass(nullptr) == nullptr);
  CHECK(KVTx_SRLProtocolType::initWithProtocol("") == nullptr);
  CHECK(KVTx_SRLClassProtocolType::initWithClass(&kShape, "") == nullptr);
  // The whole list is compared, so each refusal must report exactly once and in call order.
  CHECK(log.messages() ==
        std::vector<std::string>{"Either instanceClass or instanceProtocol must be provided.",
                                 "SRLClassType's concreteClass must not be nil.",
                                 "SRLProtocolType's concreteProtocol must not be nil.",
                                 "concreteClass and concreteProtocol must be provided."});
}

}  // namespace
