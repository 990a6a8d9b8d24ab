#include "Vector/base/weight_bucket_queue.h"

#include <doctest/doctest.h>

#include <cmath>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

namespace kvtcore::vector {
namespace weight_bucket_queue_test {

// The vertices as the queue asks for them: each waits or not, under its newest weight.
struct Vertices {
  std::vector<double> weights;
  std::vector<bool> waiting;
  bool Waiting(int32_t index) const { return waiting[static_cast<size_t>(index)]; }
  double Weight(int32_t index) const { return weights[static_cast<size_t>(index)]; }
  void Fetch(int32_t) const {}
};

TEST_CASE("takes the lightest waiting vertex, of equal weights the lowest index, whatever comes") {
  // A process like a simplification's and one that is not: mostly taking the lightest and
  // queuing heavier weights, with lighter ones, ties, weights below 1/2, moves within a bucket
  // and vertices that leave, checked step by step against an ordered set.
  struct Case {
    const char* what;
    uint32_t seed;
    int lighter_in;  // one push in this many is lighter than the last vertex taken
  };
  const Case cases[] = {
      {"weights only ever heavier than the last taken", 11, 0},
      {"now and then a lighter weight", 23, 7},
      {"lighter weights as often as heavier", 37, 2},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    constexpr int kVertices = 3000;
    uint32_t state = c.seed;
    const auto next = [&](uint32_t bound) {
      state = state * 1664525u + 1013904223u;
      return (state >> 8) % bound;
    };
    // Weights from a few values (ties), from below 1/2 and from a wide range.
    const auto weight_from = [&](double at_least) {
      switch (next(4)) {
      case 0:
        return at_least + static_cast<double>(next(3));
      case 1:
        return at_least + next(100) / 256.0;
      default:
        return at_least + std::pow(2.0, next(4000) / 100.0 - 2);
      }
    };
    WeightBucketQueue queue(kVertices);
    Vertices vertices{std::vector<double>(kVertices, 0), std::vector<bool>(kVertices, false)};
    std::set<std::pair<double, int32_t>> model;
    const auto push = [&](int32_t i, double weight) {
      if (vertices.waiting[static_cast<size_t>(i)])
        model.erase({vertices.weights[static_cast<size_t>(i)], i});
      vertices.waiting[static_cast<size_t>(i)] = true;
      vertices.weights[static_cast<size_t>(i)] = weight;
      model.insert({weight, i});
      queue.Push(i, weight);
    };
    for (int32_t i = 0; i < kVertices; ++i) push(i, weight_from(0));
    double last = 0;
    int taken = 0;
    while (!model.empty()) {
      WeightBucketQueue::Entry top;
      REQUIRE(queue.Top(vertices, &top));
      REQUIRE(top.index == model.begin()->second);
      REQUIRE(top.weight == model.begin()->first);
      if (const auto ahead = queue.Ahead(); ahead.size() > 1) {
        CHECK_FALSE(WeightBucketQueue::Before(ahead[1], top));
      }
      queue.PopTop();
      model.erase(model.begin());
      vertices.waiting[static_cast<size_t>(top.index)] = false;
      last = top.weight;
      ++taken;
      // Two vertices change, as a removed vertex's neighbours do; now and then one leaves, or
      // one taken waits again.
      for (int k = 0; k < 2; ++k) {
        const auto i = static_cast<int32_t>(next(kVertices));
        if (!vertices.waiting[static_cast<size_t>(i)] && next(4) != 0) continue;
        const bool lighter = c.lighter_in > 0 && next(static_cast<uint32_t>(c.lighter_in)) == 0;
        push(i, lighter ? next(1000) / 1000.0 * last : weight_from(last));
      }
      if (next(10) == 0) {
        const auto i = static_cast<int32_t>(next(kVertices));
        if (vertices.waiting[static_cast<size_t>(i)]) {
          model.erase({vertices.weights[static_cast<size_t>(i)], i});
          vertices.waiting[static_cast<size_t>(i)] = false;
        }
      }
    }
    WeightBucketQueue::Entry none;
    CHECK_FALSE(queue.Top(vertices, &none));
    CHECK(taken > kVertices);
  }
}

}  // namespace weight_bucket_queue_test
}  // namespace kvtcore::vector
