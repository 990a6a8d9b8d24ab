// Copying and releasing a reffed_ptr against the same with std::shared_ptr: the engine's
// shared objects change hands on every frame, so a copy must cost no more than the standard
// library's.

#include "renderer/reffed_ptr.h"
#include "testing/bench_report.h"

#include <catch2/catch.hpp>

#include <memory>

namespace {

class Shared : public kvtcore::KVTx_base::ReferenceCounted {
 public:
  int value = 1;
};

constexpr int kCopies = 10000;  // copy/release pairs per measured call

template <typename Ptr>
[[gnu::noinline]] int CopyAndRelease(const Ptr& source) {
  int sum = 0;
  for (int i = 0; i < kCopies; ++i) {
    Ptr copy = source;
    kvt::bench::DoNotOptimize(copy);
    sum += copy->value;
  }
  return sum;
}

TEST_CASE("reffed_ptr copy and release") {
  using kvtcore::KVTx_base::reffed_ptr;
  const reffed_ptr<Shared> reffed(new Shared, kvtcore::KVTx_base::kAdoptReference);
  const auto shared = std::make_shared<Shared>();
  kvt::bench::Compare(
      "reffed_ptr copy+release", "std::shared_ptr copy+release", kvt::bench::Goal::Faster(1.0),
      [&] { kvt::bench::DoNotOptimize(CopyAndRelease(reffed)); },
      [&] { kvt::bench::DoNotOptimize(CopyAndRelease(shared)); });
}

}  // namespace
