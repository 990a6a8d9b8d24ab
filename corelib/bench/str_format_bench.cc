// The printf-style formatter against the C library on the same inputs and formats: integers,
// strings and floating point, into a caller's buffer (SNPrintF against snprintf) and into a new
// string (StrFormat against snprintf followed by a string copy). Each benchmark formats a
// batch of inputs; compare the two lines of each pair. The goals: no slower than the C library
// on integers and strings, within 1.5x of it on "%g" and "%f".

#include "corelib/strings/str_format.h"
#include "testing/bench_report.h"

#include <catch2/catch.hpp>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

// Both sides of a pair run over a batch of this size, so their times compare directly.
constexpr size_t kInputs = 1024;

std::vector<int> RandomInts() {
  // The fixed seed gives the pairs and the goals case the same ints. Shifts of 0 to 30 keep the
  // sign and leave 32 down to 2 significant bits, so the shortest values lie between -2 and 1.
  std::mt19937 rng(1);
  std::vector<int> out;
  for (size_t i = 0; i < kInputs; ++i) {
    // Every magnitude, both signs.
    out.push_back(static_cast<int>(rng()) >> (rng() % 31));
  }
  return out;
}

// Each word is one random letter repeated 1 to 16 times, so lengths fall on both sides of the
// width 10 used in the %-10s formats.
std::vector<std::string> RandomWords() {
  std::mt19937 rng(2);
  std::vector<std::string> out;
  for (size_t i = 0; i < kInputs; ++i)
    out.emplace_back(1 + rng() % 16, static_cast<char>('a' + rng() % 26));
  return out;
}

// Values as a map program prints them: coordinates, distances, ratios.
std::vector<double> EverydayDoubles() {
  std::mt19937_64 rng(3);
  std::uniform_real_distribution<double> coord(-180.0, 180.0);
  std::vector<double> out;
  for (size_t i = 0; i < kInputs; ++i) {
    // Every third value, starting with the first, is a plain coordinate; the rest are scaled by
    // 10^-6 to 10^5. Magnitudes thus stay within 1.8e7, yet %g meets both its fixed form and its
    // exponent form, which it takes below 1e-4 and from 1e6 up. The cast comes before the
    // subtraction so that the exponent is computed in signed arithmetic.
    out.push_back(i % 3 == 0 ? coord(rng)
                             : coord(rng) * std::pow(10.0, static_cast<int>(rng() % 12) - 6));
  }
  return out;
}

// Runs fn over a batch and adds up the lengths it returns. The total exists to be returned from a
// benchmark, so that the formatting cannot be dropped as unused. Being a template parameter, fn
// can be inlined and adds no indirect call to either side.
template <typename T, typename Fn>
size_t ForAll(const std::vector<T>& inputs, Fn fn) {
  size_t total = 0;
  for (const T& v : inputs) total += fn(v);
  return total;
}

TEST_CASE("integers") {
  // Inputs and buffer are set up outside the BENCHMARK bodies, so their cost is not timed; each
  // formatting call overwrites the text of the one before.
  const std::vector<int> ints = RandomInts();
  char buf[64];
  BENCHMARK("snprintf %d") {
    return ForAll(ints, [&](int v) { return std::snprintf(buf, sizeof(buf), "%d", v); });
  };
  BENCHMARK("SNPrintF %d") {
    return ForAll(ints, [&](int v) { return KVTx_corex::SNPrintF(buf, sizeof(buf), "%d", v); });
  };
  // Adds literal text, zero padding and a width: -1 gives "id=ffffffff n=   -1". %x takes an
  // unsigned argument, hence the cast, repeated in the SNPrintF partner so both get equal
  // arguments.
  BENCHMARK("snprintf id=%08x n=%5d") {
    return ForAll(ints, [&](int v) {
      return std::snprintf(buf, sizeof(buf), "id=%08x n=%5d", static_cast<unsigned>(v), v);
    });
  };
  BENCHMARK("SNPrintF id=%08x n=%5d") {
    return ForAll(ints, [&](int v) {
      return KVTx_corex::SNPrintF(buf, sizeof(buf), "id=%08x n=%5d", static_cast<unsigned>(v), v);
    });
  };
  // Copying n characters is valid only when nothing was cut off, as snprintf returns the
  // untruncated length. An int needs at most 11 characters, well under the 64 here.
  BENCHMARK("snprintf+string %d") {
    return ForAll(ints, [&](int v) {
      const int n = std::snprintf(buf, sizeof(buf), "%d", v);
      return std::string(buf, static_cast<size_t>(n)).size();
    });
  };
  // The temporary string is built and destroyed inside the loop, as in the snprintf pair above, so
  // both timings include its whole life.
  BENCHMARK("StrFormat %d") {
    return ForAll(ints, [&](int v) { return KVTx_corex::StrFormat("%d", v).size(); });
  };
}

TEST_CASE("strings") {
  const std::vector<std::string> words = RandomWords();
  char buf[128];
  // C varargs cannot carry a std::string, so snprintf gets c_str() and has to look for the
  // terminator; SNPrintF below is handed the string itself.
  BENCHMARK("snprintf %s") {
    return ForAll(words, [&](const std::string& w) {
      return std::snprintf(buf, sizeof(buf), "%s", w.c_str());
    });
  };
  BENCHMARK("SNPrintF %s") {
    return ForAll(words, [&](const std::string& w) {
      return KVTx_corex::SNPrintF(buf, sizeof(buf), "%s", w);
    });
  };
  // The first %s is padded on the right to 10 characters: "aaa" gets 7 spaces before the colon.
  // Longer words are not cut, so a line reaches at most 39 characters.
  BENCHMARK("snprintf key %-10s: %s;") {
    return ForAll(words, [&](const std::string& w) {
      return std::snprintf(buf, sizeof(buf), "key %-10s: %s;", w.c_str(), w.c_str());
    });
  };
  BENCHMARK("SNPrintF key %-10s: %s;") {
    return ForAll(words, [&](const std::string& w) {
      return KVTx_corex::SNPrintF(buf, sizeof(buf), "key %-10s: %s;", w, w);
    });
  };
  BENCHMARK("snprintf+string key %-10s: %s;") {
    return ForAll(words, [&](const std::string& w) {
      const int n = std::snprintf(buf, sizeof(buf), "key %-10s: %s;", w.c_str(), w.c_str());
      return std::string(buf, static_cast<size_t>(n)).size();
    });
  };
  BENCHMARK("StrFormat key %-10s: %s;") {
    return ForAll(words, [&](const std::string& w) {
      return KVTx_corex::StrFormat("key %-10s: %s;", w, w).size();
    });
  };
}

TEST_CASE("floating point") {
  const std::vector<double> values = EverydayDoubles();
  // Even the largest double needs only 317 characters under %f, so 512 bytes would also hold
  // inputs far beyond this batch.
  char buf[512];
  BENCHMARK("snprintf %g") {
    return ForAll(values, [&](double v) { return std::snprintf(buf, sizeof(buf), "%g", v); });
  };
  BENCHMARK("SNPrintF %g") {
    return ForAll(values,
                  [&](double v) { return KVTx_corex::SNPrintF(buf, sizeof(buf), "%g", v); });
  };
  BENCHMARK("snprintf %f") {
    return ForAll(values, [&](double v) { return std::snprintf(buf, sizeof(buf), "%f", v); });
  };
  BENCHMARK("SNPrintF %f") {
    return ForAll(values,
                  [&](double v) { return KVTx_corex::SNPrintF(buf, sizeof(buf), "%f", v); });
  };
  // A fixed count of decimals rounds the small scaled values away: 0.00012 prints as 0.000.
  BENCHMARK("snprintf %.3f") {
    return ForAll(values, [&](double v) { return std::snprintf(buf, sizeof(buf), "%.3f", v); });
  };
  BENCHMARK("SNPrintF %.3f") {
    return ForAll(values,
                  [&](double v) { return KVTx_corex::SNPrintF(buf, sizeof(buf), "%.3f", v); });
  };
  // Seventeen digits expose the exact binary value, so 0.1 prints as 0.10000000000000001 and
  // shorter output is rarely possible.
  BENCHMARK("snprintf %.17g") {
    return ForAll(values, [&](double v) { return std::snprintf(buf, sizeof(buf), "%.17g", v); });
  };
  BENCHMARK("SNPrintF %.17g") {
    return ForAll(values,
                  [&](double v) { return KVTx_corex::SNPrintF(buf, sizeof(buf), "%.17g", v); });
  };
  BENCHMARK("snprintf %e") {
    return ForAll(values, [&](double v) { return std::snprintf(buf, sizeof(buf), "%e", v); });
  };
  BENCHMARK("SNPrintF %e") {
    return ForAll(values,
                  [&](double v) { return KVTx_corex::SNPrintF(buf, sizeof(buf), "%e", v); });
  };
  BENCHMARK("snprintf+string %g") {
    return ForAll(values, [&](double v) {
      const int n = std::snprintf(buf, sizeof(buf), "%g", v);
      return std::string(buf, static_cast<size_t>(n)).size();
    });
  };
  BENCHMARK("StrFormat %g") {
    return ForAll(values, [&](double v) { return KVTx_corex::StrFormat("%g", v).size(); });
  };
}

TEST_CASE("goals: SNPrintF against snprintf") {
  using kvt::bench::Goal;
  const std::vector<int> ints = RandomInts();
  const std::vector<std::string> words = RandomWords();
  const std::vector<double> values = EverydayDoubles();
  char buf[512];
  // format only builds the two names shown in the report. The callables hold their own format
  // literals, so a changed format has to be changed in three places.
  const auto compare = [&](const char* format, Goal goal, const auto& inputs, auto ours,
                           auto theirs) {
    kvt::bench::Compare(
        std::string("SNPrintF ") + format, std::string("snprintf ") + format, goal,
        [&] { kvt::bench::DoNotOptimize(ForAll(inputs, ours)); },
        [&] { kvt::bench::DoNotOptimize(ForAll(inputs, theirs)); });
  };
  // A factor of 1.0 asks for no more than parity with the C library.
  compare(
      "%d", Goal::Faster(1.0), ints,
      [&](int v) { return KVTx_corex::SNPrintF(buf, sizeof(buf), "%d", v); },
      [&](int v) { return std::snprintf(buf, sizeof(buf), "%d", v); });
  compare(
      "%s", Goal::Faster(1.0), words,
      [&](const std::string& w) { return KVTx_corex::SNPrintF(buf, sizeof(buf), "%s", w); },
      [&](const std::string& w) { return std::snprintf(buf, sizeof(buf), "%s", w.c_str()); });
  // Floating point gets an allowance instead: up to 1.5 times snprintf's time.
  compare(
      "%g", Goal::Within(1.5), values,
      [&](double v) { return KVTx_corex::SNPrintF(buf, sizeof(buf), "%g", v); },
      [&](double v) { return std::snprintf(buf, sizeof(buf), "%g", v); });
  compare(
      "%f", Goal::Within(1.5), values,
      [&](double v) { return KVTx_corex::SNPrintF(buf, sizeof(buf), "%f", v); },
      [&](double v) { return std::snprintf(buf, sizeof(buf), "%f", v); });
}

}  // namespace
