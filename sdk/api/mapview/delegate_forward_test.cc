/*
 * Checks that KVTDelegateForward passes a call on only when its delegate is alive, adopts the
 * protocol the method belongs to and reports that method through implements; otherwise the caller
 * gets a zero value. Two small protocols with do-nothing defaults stand for real ones, and the
 * hosts differ in which they adopt and what they claim. Each case builds a forwarder through
 * initWithProtocol and compares what it returns with what the host gives or records.
 */
#include "sdk/api/mapview/KVTDelegateForward.h"

#include <doctest/doctest.h>

#include <memory>
#include <string>
#include <vector>

namespace delegate_forward_test {

class PrimaryDelegate {
 public:
  // A call names its method twice, by member pointer and by this enum, since implements can be
  // asked only with the enum; the two must match.
  enum class Method { kCount, kName, kTouched };
  virtual ~PrimaryDelegate() = default;
  virtual bool implements(Method method) const {
    (void)method;
    // A delegate that overrides a method but not implements thus counts as lacking it.
    return false;
  }
  // The defaults equal the result of a dropped call, so the hosts return 7 and 3 to tell the two
  // apart.
  virtual int count() { return 0; }
  virtual std::shared_ptr<std::string> name() { return nullptr; }
  virtual void touched(int times) { (void)times; }
};

class SecondaryDelegate {
 public:
  enum class Method { kShouldFollow };
  virtual ~SecondaryDelegate() = default;
  virtual bool implements(Method method) const {
    (void)method;
    return false;
  }
  virtual bool shouldFollow() { return false; }
};

// Implements `count` and `touched` of the primary protocol, and the secondary protocol.
class Host final : public PrimaryDelegate, public SecondaryDelegate {
 public:
  // Both bases declare implements, and the parameter type keeps the overrides apart. This one is
  // true for kCount and kTouched.
  bool implements(PrimaryDelegate::Method method) const override {
    return method != PrimaryDelegate::Method::kName;
  }
  bool implements(SecondaryDelegate::Method) const override { return true; }
  int count() override { return 7; }
  // Present but not declared implemented: the forwarder must not call it.
  std::shared_ptr<std::string> name() override {
    // Shows a call that went through even if the forwarder had thrown its result away.
    ++unexpected;
    return std::make_shared<std::string>("host");
  }
  void touched(int times) override { touches.push_back(times); }
  bool shouldFollow() override { return true; }

  std::vector<int> touches;
  int unexpected = 0;
};

// Adopts the primary protocol only.
class PlainHost final : public PrimaryDelegate {
 public:
  // Claims everything, yet without SecondaryDelegate as a base it has no shouldFollow to reach.
  bool implements(Method) const override { return true; }
  int count() override { return 3; }
};

class Unrelated {
 public:
  // Makes the type polymorphic, as a dynamic cast from it requires.
  virtual ~Unrelated() = default;
};

using Forward = KVTDelegateForward<PrimaryDelegate, SecondaryDelegate>;

TEST_CASE("a forwarder exists only for a delegate of the primary protocol") {
  CHECK(Forward::initWithProtocol(std::make_shared<Unrelated>()) == nullptr);
  CHECK(Forward::initWithProtocol(std::shared_ptr<PrimaryDelegate>()) == nullptr);
  // Known only by a type unrelated to the protocol, the delegate is still found.
  std::shared_ptr<SecondaryDelegate> asSecondary = std::make_shared<Host>();
  CHECK(Forward::initWithProtocol(asSecondary) != nullptr);
  CHECK(Forward::initWithProtocol(std::make_shared<PlainHost>()) != nullptr);
}

TEST_CASE("calls reach the delegate only for methods it implements") {
  auto host = std::make_shared<Host>();
  auto forward = Forward::initWithProtocol(host);
  REQUIRE(forward != nullptr);
  CHECK(forward->kvt_internalDelegate() == host);

  CHECK(forward->call(&PrimaryDelegate::count, PrimaryDelegate::Method::kCount) == 7);
  forward->call(&PrimaryDelegate::touched, PrimaryDelegate::Method::kTouched, 2);
  CHECK(host->touches == std::vector<int>{2});
  // Not implemented: dropped, and the caller gets null.
  CHECK(forward->call(&PrimaryDelegate::name, PrimaryDelegate::Method::kName) == nullptr);
  CHECK(host->unexpected == 0);
  CHECK(forward->call(&SecondaryDelegate::shouldFollow, SecondaryDelegate::Method::kShouldFollow));
}

TEST_CASE("a secondary protocol the delegate does not adopt yields zero") {
  auto host = std::make_shared<PlainHost>();
  auto forward = Forward::initWithProtocol(host);
  REQUIRE(forward != nullptr);
  CHECK(forward->internalDelegateAs<SecondaryDelegate>() == nullptr);
  CHECK_FALSE(
      forward->call(&SecondaryDelegate::shouldFollow, SecondaryDelegate::Method::kShouldFollow));
  CHECK(forward->call(&PrimaryDelegate::count, PrimaryDelegate::Method::kCount) == 3);
}

TEST_CASE("after the delegate is released every call is dropped") {
  auto host = std::make_shared<Host>();
  auto forward = Forward::initWithProtocol(host);
  REQUIRE(forward != nullptr);
  // This was the only strong reference in the case, so a null delegate below shows that the
  // forwarder does not keep its delegate alive.
  host.reset();
  CHECK(forward->kvt_internalDelegate() == nullptr);
  CHECK(forward->call(&PrimaryDelegate::count, PrimaryDelegate::Method::kCount) == 0);
  CHECK_FALSE(
      forward->call(&SecondaryDelegate::shouldFollow, SecondaryDelegate::Method::kShouldFollow));
  // A void call has no result to compare; it only has to return without touching the released
  // host.
  forward->call(&PrimaryDelegate::touched, PrimaryDelegate::Method::kTouched, 1);
}

}  // namespace delegate_forward_test
