// Number conversion against the C library on the same inputs: float parsing against strtod,
// integer formatting against snprintf("%d"), and the short float forms against snprintf("%g").
// The goals: parsing random 17-digit doubles at least 3x strtod's speed, formatting ints at
// least 5x snprintf's.

#include "corelib/strings/charconv.h"
#include "corelib/strings/numbers.h"
#include "corelib/strings/str_cat.h"
#include "testing/bench_report.h"

#include <catch2/catch.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// One pass covers 4096 values, so a reported time is for the whole batch; divide by 4096 for the
// cost of one conversion.
constexpr size_t kInputs = 4096;

std::vector<double> RandomDoubles() {
  // The fixed seed makes each call return the same list, so the parsing and printing cases work on
  // equal doubles and runs can be compared.
  std::mt19937_64 rng(1);
  std::vector<double> out;
  while (out.size() < kInputs) {
    const uint64_t bits = rng();
    double d;
    // Copying the bits spreads the values over the whole exponent range, subnormals included, and
    // avoids the undefined behaviour of reading an integer through a double pointer.
    std::memcpy(&d, &bits, sizeof(d));
    // An exponent field of all ones means infinity or NaN, 1 bit pattern in 2048. Those are drawn
    // again, so the list still ends with exactly kInputs values.
    if (std::isfinite(d)) out.push_back(d);
  }
  return out;
}

std::vector<std::string> Printed(const std::vector<double>& values, const char* format) {
  std::vector<std::string> out;
  // The longest %.17g text has 24 characters, as in -2.2250738585072014e-308, so 64 bytes hold it
  // with its terminator.
  char buf[64];
  for (double d : values) {
    std::snprintf(buf, sizeof(buf), format, d);
    out.emplace_back(buf);
  }
  return out;
}

TEST_CASE("float parsing") {
  const std::vector<std::string> texts = Printed(RandomDoubles(), "%.17g");
  // Values of everyday size, as configuration and message text hold them.
  std::mt19937_64 rng(2);
  // %.6g turns these into short texts: 123456.789 becomes 123457 and -12.3456789 becomes -12.3457.
  std::uniform_real_distribution<double> everyday(-1e6, 1e6);
  std::vector<double> small(kInputs);
  for (double& d : small) d = everyday(rng);
  const std::vector<std::string> short_texts = Printed(small, "%.6g");

  // A named lambda lets the BENCHMARK and the Compare below time the same loop. The sum only keeps
  // the parsed values in use; with doubles this large it can overflow to infinity, which does not
  // matter here.
  const auto from_chars_17 = [&] {
    double sum = 0;
    for (const std::string& s : texts) {
      double v;
      KVTx_corex::from_chars(s.data(), s.data() + s.size(), v);
      sum += v;
    }
    return sum;
  };
  // strtod takes no end pointer and stops at the terminator, hence c_str() here against the
  // explicit range given to from_chars.
  const auto strtod_17 = [&] {
    double sum = 0;
    for (const std::string& s : texts) sum += std::strtod(s.c_str(), nullptr);
    return sum;
  };
  BENCHMARK("from_chars, random doubles, 17 digits") { return from_chars_17(); };
  BENCHMARK("strtod, random doubles, 17 digits") { return strtod_17(); };
  // These callables return nothing, unlike the BENCHMARK bodies, so the sums go through
  // DoNotOptimize to keep the loops from being removed.
  kvt::bench::Compare(
      "from_chars, random doubles, 17 digits", "strtod", kvt::bench::Goal::Faster(3.0),
      [&] { kvt::bench::DoNotOptimize(from_chars_17()); },
      [&] { kvt::bench::DoNotOptimize(strtod_17()); });
  BENCHMARK("from_chars, everyday values, 6 digits") {
    double sum = 0;
    for (const std::string& s : short_texts) {
      double v;
      KVTx_corex::from_chars(s.data(), s.data() + s.size(), v);
      sum += v;
    }
    return sum;
  };
  BENCHMARK("strtod, everyday values, 6 digits") {
    double sum = 0;
    for (const std::string& s : short_texts) sum += std::strtod(s.c_str(), nullptr);
    return sum;
  };
}

TEST_CASE("integer formatting") {
  std::mt19937_64 rng(3);
  // A shift of 32 to 63 leaves 32 down to 1 significant bits, sign included, so the result fits an
  // int. At 63 only 0 or -1 remains.
  std::vector<int> values(kInputs);
  // Every magnitude, as counters, sizes and identifiers have them.
  for (int& v : values) v = static_cast<int>(static_cast<int64_t>(rng()) >> (32 + rng() % 32));
  std::vector<int64_t> values64(kInputs);
  // Here the shift runs from 0 to 63, so the full 64-bit range occurs as well as very small
  // numbers.
  for (int64_t& v : values64) v = static_cast<int64_t>(rng()) >> (rng() % 64);

  // The returned pointer less buf is added as the text length. snprintf_int adds snprintf's count,
  // which leaves out the terminator: -42 counts 3.
  const auto fast_int = [&] {
    char buf[32];
    size_t total = 0;
    for (int v : values) total += KVTx_corex::numbers_internal::FastIntToBuffer(v, buf) - buf;
    return total;
  };
  const auto snprintf_int = [&] {
    char buf[32];
    size_t total = 0;
    for (int v : values) total += static_cast<size_t>(std::snprintf(buf, sizeof(buf), "%d", v));
    return total;
  };
  BENCHMARK("FastIntToBuffer, int") { return fast_int(); };
  BENCHMARK("snprintf %d, int") { return snprintf_int(); };
  kvt::bench::Compare(
      "FastIntToBuffer, int", "snprintf %d", kvt::bench::Goal::Faster(5.0),
      [&] { kvt::bench::DoNotOptimize(fast_int()); },
      [&] { kvt::bench::DoNotOptimize(snprintf_int()); });
  BENCHMARK("FastIntToBuffer, int64") {
    char buf[32];
    size_t total = 0;
    for (int64_t v : values64) total += KVTx_corex::numbers_internal::FastIntToBuffer(v, buf) - buf;
    return total;
  };
  // The cast makes the argument match %ld whether int64_t is long or long long. The longest text,
  // the minimum value, takes 20 characters.
  BENCHMARK("snprintf %ld, int64") {
    char buf[32];
    size_t total = 0;
    for (int64_t v : values64) {
      total += static_cast<size_t>(std::snprintf(buf, sizeof(buf), "%ld", static_cast<long>(v)));
    }
    return total;
  };
  BENCHMARK("StrCat of text and an int") {
    size_t total = 0;
    for (int v : values) total += KVTx_corex::StrCat("id=", v).size();
    return total;
  };
}

TEST_CASE("short float printing") {
  const std::vector<double> doubles = RandomDoubles();
  std::mt19937 rng(4);
  std::vector<float> floats;
  while (floats.size() < kInputs) {
    // mt19937 yields 32 bits, one whole float pattern for each draw; 1 in 256 is infinity or NaN
    // and is rejected below.
    const uint32_t bits = rng();
    float f;
    std::memcpy(&f, &bits, sizeof(f));
    if (std::isfinite(f)) floats.push_back(f);
  }

  BENCHMARK("SixDigitsToBuffer, double") {
    char buf[32];
    size_t total = 0;
    for (double d : doubles) total += KVTx_corex::numbers_internal::SixDigitsToBuffer(d, buf);
    return total;
  };
  BENCHMARK("snprintf %g, double") {
    char buf[32];
    size_t total = 0;
    for (double d : doubles) total += static_cast<size_t>(std::snprintf(buf, sizeof(buf), "%g", d));
    return total;
  };
  // This function's result is measured with strlen, so the timing includes that scan, while the
  // snprintf loops get the length from the return value.
  BENCHMARK("RoundTripFloatToBuffer, float") {
    char buf[32];
    size_t total = 0;
    for (float f : floats)
      total += std::strlen(KVTx_corex::numbers_internal::RoundTripFloatToBuffer(f, buf));
    return total;
  };
  BENCHMARK("snprintf %g, float") {
    char buf[32];
    size_t total = 0;
    for (float f : floats) {
      total += static_cast<size_t>(std::snprintf(buf, sizeof(buf), "%g", static_cast<double>(f)));
    }
    return total;
  };
  // Nine significant digits are enough to bring any float back exactly, so this is the fairer
  // partner for RoundTripFloatToBuffer than plain %g.
  BENCHMARK("snprintf %.9g, float (round-trip precision)") {
    char buf[32];
    size_t total = 0;
    for (float f : floats) {
      total += static_cast<size_t>(std::snprintf(buf, sizeof(buf), "%.9g", static_cast<double>(f)));
    }
    return total;
  };
  BENCHMARK("RoundTripDoubleToBuffer, double") {
    char buf[32];
    size_t total = 0;
    for (double d : doubles)
      total += std::strlen(KVTx_corex::numbers_internal::RoundTripDoubleToBuffer(d, buf));
    return total;
  };
  // Seventeen digits do the same for doubles. The 24 characters at most leave room in the 32-byte
  // buffer.
  BENCHMARK("snprintf %.17g, double") {
    char buf[32];
    size_t total = 0;
    for (double d : doubles)
      total += static_cast<size_t>(std::snprintf(buf, sizeof(buf), "%.17g", d));
    return total;
  };
}

}  // namespace
