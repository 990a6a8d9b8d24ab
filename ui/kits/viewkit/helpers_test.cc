#include "platform/foundation/bundle.h"
#include "platform/foundation/locale.h"
#include "platform/foundation/object.h"
#include "platform/uikit/graphics_image_context.h"
#include "platform/uikit/image.h"
#include "ui/kits/viewkit/base_resources.h"
#include "ui/kits/viewkit/device_token.h"
#include "ui/kits/viewkit/equality_helpers.h"
#include "ui/kits/viewkit/shared_helpers.h"
#include "ui/kits/viewkit/stack_shot.h"

#include <doctest/doctest.h>

#include <filesystem>
#include <string_view>

namespace kvt_ui_helpers_test {

using platform::foundation::Object;
using platform::foundation::ObjectClass;

class Base : public Object {
 public:
  static const ObjectClass kClass;
  const ObjectClass& objectClass() const override { return kClass; }
};
class Derived final : public Base {
 public:
  static const ObjectClass kClass;
  const ObjectClass& objectClass() const override { return kClass; }
};
class Sibling final : public Base {
 public:
  static const ObjectClass kClass;
  const ObjectClass& objectClass() const override { return kClass; }
};
constinit const ObjectClass Base::kClass{"Base", &Object::kClass};
constinit const ObjectClass Derived::kClass{"Derived", &Base::kClass};
constinit const ObjectClass Sibling::kClass{"Sibling", &Base::kClass};

// Equal to every other Number of the same value.
class Number final : public Object {
 public:
  explicit Number(int value) : value_(value) {}
  bool isEqual(const Object* other) const override {
    auto number = dynamic_cast<const Number*>(other);
    return number != nullptr && number->value_ == value_;
  }

 private:
  int value_;
};

constexpr std::string_view kRepressibleProtocols[] = {kZJCSVisuallyRepressibleElementProtocol};
class Repressible final : public Object, public KVTx_ZJCSVisuallyRepressibleElement {
 public:
  static const ObjectClass kClass;
  const ObjectClass& objectClass() const override { return kClass; }
  bool isVisibilityRepressed() const override { return repressed_; }
  void setVisibilityRepressed(bool repressed) override { repressed_ = repressed; }

 private:
  bool repressed_ = false;
};
constinit const ObjectClass Repressible::kClass{"Repressible", &Object::kClass,
                                                kRepressibleProtocols};

TEST_CASE("equality helpers tolerate absent objects and arrays") {
  auto one = std::make_shared<Number>(1);
  auto other_one = std::make_shared<Number>(1);
  auto two = std::make_shared<Number>(2);
  CHECK(KVTx_ZJCSAreEqualOrBothNil(nullptr, nullptr));
  CHECK(!KVTx_ZJCSAreEqualOrBothNil(nullptr, one.get()));
  CHECK(!KVTx_ZJCSAreEqualOrBothNil(one.get(), nullptr));
  CHECK(KVTx_ZJCSAreEqualOrBothNil(one.get(), other_one.get()));
  CHECK(!KVTx_ZJCSAreEqualOrBothNil(one.get(), two.get()));

  const ZJCSObjectArray empty;
  const ZJCSObjectArray ones = {one};
  const ZJCSObjectArray other_ones = {other_one};
  CHECK(KVTx_ZJCSAreArraysEqualOrBothEmpty(nullptr, &empty));
  CHECK(!KVTx_ZJCSAreArraysEqualOrBothEmpty(nullptr, &ones));
  CHECK(KVTx_ZJCSAreArraysEqualOrBothEmpty(&ones, &other_ones));

  Base base;
  Derived derived;
  Sibling sibling;
  CHECK(KVTx_ZJCSAreSameOrInheritedClasses(&base, &derived));
  CHECK(KVTx_ZJCSAreSameOrInheritedClasses(&derived, &base));
  CHECK(!KVTx_ZJCSAreSameOrInheritedClasses(&derived, &sibling));
  CHECK(!KVTx_ZJCSAreSameOrInheritedClasses(&base, nullptr));
}

TEST_CASE("arrays: a wrapped absent object is an empty array, additions skip absent values") {
  CHECK(ZJCSWrapObjectInArray(nullptr).empty());
  auto one = std::make_shared<Number>(1);
  CHECK(ZJCSWrapObjectInArray(one) == ZJCSObjectArray{one});
  ZJCSObjectArray array;
  KVTx_zjcs_addObjectIfNotNil(array, nullptr);
  KVTx_zjcs_addObjectsFromArrayIfNotNil(array, nullptr);
  CHECK(array.empty());
  const ZJCSObjectArray more = {one, one};
  KVTx_zjcs_addObjectIfNotNil(array, one);
  KVTx_zjcs_addObjectsFromArrayIfNotNil(array, &more);
  CHECK(array.size() == 3);
}

TEST_CASE("only an element that adopts the protocol and says so is visually repressed") {
  Repressible element;
  CHECK(!KVTx_ZJCSIsObjectVisuallyRepressed(&element));
  element.setVisibilityRepressed(true);
  CHECK(KVTx_ZJCSIsObjectVisuallyRepressed(&element));
  Base plain;
  CHECK(!KVTx_ZJCSIsObjectVisuallyRepressed(&plain));
  CHECK(!KVTx_ZJCSIsObjectVisuallyRepressed(nullptr));
}

TEST_CASE("the client id is the SHA-256 of both strings and the kit's tag, in lower-case hex") {
  // Digests computed with sha256sum over the concatenated bytes.
  struct Case {
    const char* a;
    const char* b;
    const char* id;
  };
  const Case cases[] = {
      {"device-42", "secret-7", "b26c4b19e9a6e2adcf8a5304ec166e94e7eea68b1f75857a0475c5f6f6a566c2"},
      {"", "", "c9ce2599eb8a67503a990b6b488fb7c1dbbc345ac32636d577fdbfd6afd7889e"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.a);
    CHECK(ZJCSComputeClientInstanceId(c.a, c.b) == c.id);
  }
  const auto token = ZJCSComputeUserDeviceToken("device-42", "secret-7");
  CHECK(token[0] == 0xb2);
  CHECK(token[31] == 0xc2);
}

// A bundle folder with the given localizations, removed afterwards.
class FixtureBundle {
 public:
  explicit FixtureBundle(std::initializer_list<const char*> localizations)
      : path_(std::filesystem::temp_directory_path() /
              ("kvt_tandrel_" + std::to_string(reinterpret_cast<uintptr_t>(this)))) {
    std::filesystem::create_directories(path_);
    for (const char* localization : localizations) {
      std::filesystem::create_directories(path_ / (std::string(localization) + ".lproj"));
    }
  }
  ~FixtureBundle() { std::filesystem::remove_all(path_); }
  std::shared_ptr<platform::foundation::Bundle> bundle() const {
    return platform::foundation::Bundle::bundleWithPath(path_);
  }

 private:
  std::filesystem::path path_;
};

TEST_CASE("the Tandrel locale string: language of the bundle, country of the locale") {
  struct Case {
    const char* localization;  // nullptr: the bundle has none
    const char* locale;
    const char* expected;
  };
  const Case cases[] = {
      {"nb", "nb_NO", "no_NO"},    {"zh_TW", "en_US", "zh_TW"}, {"en", "en", "en"},
      {"pt_BR", "pt_PT", "pt_PT"}, {nullptr, "de_DE", "en_DE"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.locale);
    FixtureBundle fixture =
        c.localization != nullptr ? FixtureBundle{c.localization} : FixtureBundle{};
    auto locale = platform::foundation::Locale::localeWithIdentifier(c.locale);
    CHECK(ZJCSTandrelLocaleString(*locale, *fixture.bundle()) == c.expected);
  }
}

TEST_CASE("a stack snapshot names its frames, or says why it cannot") {
  KVTx_ZJCSStackShot shot;
  CHECK(shot.frameCount() > 0);
  const auto lines = shot.backtraceSymbols();
  CHECK(lines.size() == static_cast<size_t>(shot.frameCount()));
  CHECK(shot.backtraceSymbols() == lines);
  KVTx_ZJCSStackShot empty(nullptr, 0);
  CHECK(empty.description() == "Failed to get stack.");
}

TEST_CASE("the shared image cache keeps what a producer made and stores no absent image") {
  KVTx_ZJCSBaseResources cache;
  int produced = 0;
  auto image = platform::uikit::GraphicsImageContext::begin({1, 1}, false, 1)
                   ->imageFromCurrentImageContext();
  REQUIRE(image != nullptr);
  auto producer = [&] {
    ++produced;
    return image;
  };
  CHECK(cache.cachedImageWithKey("k", producer) == image);
  CHECK(cache.cachedImageWithKey("k", producer) == image);
  CHECK(produced == 1);
  int empty_calls = 0;
  auto nothing = [&]() -> std::shared_ptr<platform::uikit::Image> {
    ++empty_calls;
    return nullptr;
  };
  CHECK(cache.cachedImageWithKey("none", nothing) == nullptr);
  CHECK(cache.cachedImageWithKey("none", nothing) == nullptr);
  CHECK(empty_calls == 2);
}

}  // namespace kvt_ui_helpers_test
