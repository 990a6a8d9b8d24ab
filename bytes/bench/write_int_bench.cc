// Decimal writing of random 64-bit values through a writer against snprintf("%llu") into a
// buffer, timed in the same run. The writer must be at least 3 times as fast.

#include "bytes/plenko/bytes/writer.h"
#include "testing/bench_report.h"

#include <catch2/catch.hpp>

#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

namespace {

// Writes into a fixed buffer and discards it whenever it is full: only the formatting is
// measured.
class DiscardingWriter : public KVTx_plenko::Writer {
 public:
  DiscardingWriter() { set_buffer(buffer_, sizeof(buffer_)); }

  // Bytes written so far, for checking that the work was done.
  KVTx_plenko::Position written() const { return pos(); }

 protected:
  bool PushSlow(size_t min_length, size_t) override {
    if (min_length > sizeof(buffer_)) return false;
    move_start_pos(static_cast<KVTx_plenko::Position>(cursor() - start()));
    set_buffer(buffer_, sizeof(buffer_));
    return true;
  }

 private:
  char buffer_[4096];
};

std::vector<uint64_t> RandomValues() {
  std::mt19937_64 random(42);
  // Lengths spread over every digit count, as in real data.
  std::vector<uint64_t> values(10000);
  for (uint64_t& value : values) value = random() >> (random() % 64);
  return values;
}

TEST_CASE("writing random 64-bit integers in decimal") {
  const std::vector<uint64_t> values = RandomValues();
  size_t expected = 0;
  for (const uint64_t value : values) {
    char text[32];
    expected += static_cast<size_t>(
        std::snprintf(text, sizeof(text), "%llu", static_cast<unsigned long long>(value)));
  }
  {
    DiscardingWriter writer;
    for (const uint64_t value : values) writer.Write(value);
    REQUIRE(writer.written() == expected);
  }
  kvt::bench::Compare(
      "Writer::Write(uint64_t), 10,000 random values", "snprintf(\"%llu\") of the same values",
      kvt::bench::Goal::Faster(3.0),
      [&] {
        DiscardingWriter writer;
        for (const uint64_t value : values) writer.Write(value);
        kvt::bench::DoNotOptimize(writer.written());
      },
      [&] {
        char text[32];
        size_t total = 0;
        for (const uint64_t value : values) {
          total += static_cast<size_t>(
              std::snprintf(text, sizeof(text), "%llu", static_cast<unsigned long long>(value)));
          kvt::bench::DoNotOptimize(text[0]);
        }
        kvt::bench::DoNotOptimize(total);
      });
}

}  // namespace
