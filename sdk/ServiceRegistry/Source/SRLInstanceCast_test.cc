#include "sdk/ServiceRegistry/Source/SRLInstanceCast.h"

#include <doctest/doctest.h>

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using platform::foundation::Object;

// An API type beside `Object`, as most are. Each check uses its own, so that the class an
// earlier check left remembered does not decide the next one.
template <int kCheck>
class Named {
 public:
  virtual ~Named() = default;
  virtual char name() const = 0;
};

// The API part follows `Object` directly in one class and sits behind a padding base in the
// other: an offset remembered for one class is wrong for the other.
template <int kCheck>
class Near final : public Object, public Named<kCheck> {
 public:
  char name() const override { return 'N'; }
};

struct Padding {
  virtual ~Padding() = default;
  char bytes[40] = {};
};

template <int kCheck>
class Far final : public Object, public Padding, public Named<kCheck> {
 public:
  char name() const override { return 'F'; }
};

class Unrelated final : public Object {};

// Casts instances made from `order` ('N' near, 'F' far, 'U' unrelated, '0' null) one after
// the other; gives each result's name, '-' for null. Fails a check when a result differs from
// the language's cast or does not share the instance's ownership.
template <int kCheck>
std::string CastInOrder(std::string_view order) {
  std::string names;
  for (char kind : order) {
    std::shared_ptr<Object> instance;
    if (kind == 'N') instance = std::make_shared<Near<kCheck>>();
    if (kind == 'F') instance = std::make_shared<Far<kCheck>>();
    if (kind == 'U') instance = std::make_shared<Unrelated>();
    Named<kCheck>* const expected = dynamic_cast<Named<kCheck>*>(instance.get());
    const std::weak_ptr<Object> watch = instance;
    const std::shared_ptr<Named<kCheck>> typed = SRLCastInstance<Named<kCheck>>(instance);
    REQUIRE(typed.get() == expected);
    if (typed == nullptr) {
      names += '-';
      continue;
    }
    instance.reset();
    CHECK_FALSE(watch.expired());  // the cast result owns the instance too
    names += typed->name();
  }
  return names;
}

TEST_CASE("an injected instance casts to its own API part, whichever class was cast first") {
  CHECK(CastInOrder<0>("NFNF") == "NFNF");
  CHECK(CastInOrder<1>("FNFN") == "FNFN");
  CHECK(CastInOrder<2>("FFNN") == "FFNN");
  // A null or foreign instance is not remembered as the API type's class.
  CHECK(CastInOrder<3>("0UNF0UFN") == "--NF--FN");
}

TEST_CASE("threads casting instances of two classes at once each get their own API part") {
  constexpr int kThreads = 8;
  constexpr int kCasts = 2000;
  const std::shared_ptr<Object> instances[] = {std::make_shared<Near<4>>(),
                                               std::make_shared<Far<4>>()};
  std::atomic<int> ready{0};
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      // Half the threads start with the other class, so both race to be remembered first.
      for (int i = 0; i < kCasts; ++i) {
        const auto& instance = instances[(i + t) % 2];
        const auto typed = SRLCastInstance<Named<4>>(instance);
        if (typed.get() != dynamic_cast<Named<4>*>(instance.get())) wrong.fetch_add(1);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  CHECK(wrong == 0);
}

}  // namespace
