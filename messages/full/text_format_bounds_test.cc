// Hostile shapes of text and of Any chains: each is read, printed or compared within a stated
// multiple of its size in processor time and in peak memory, or refused with the parser's own
// error.

#include "messages/full/text_format.h"
#include "messages/full/util/message_differencer.h"
#include "messages/testdata/orbano/any.schema.h"
#include "messages/testdata/text_format.schema.h"
#include "testing/resource_use.h"

#include <doctest/doctest.h>
#include <time.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace KVTx_proto2 {
namespace text_format_bounds_test {

using orbano::protobuf::Any;

constexpr char kAnyUrl[] = "type.kvt/orbano.protobuf.Any";
constexpr char kLeafUrl[] = "type.kvt/kvt.texttest.Leaf";
constexpr char kNodeUrl[] = "type.kvt/kvt.texttest.Node";

// How much slower the instrumented builds run.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr double kSlowdown = 15;
#elif __has_feature(address_sanitizer)
constexpr double kSlowdown = 4;
#else
constexpr double kSlowdown = 1;
#endif
#else
constexpr double kSlowdown = 1;
#endif

// The calling thread's processor time: the rows run on it alone, and unlike the wall clock it
// does not grow when other tests load the machine.
double ThreadNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

// Processor time allowed per input byte: generous. The quadratic paths these rows
// guard against took 35 to 120 microseconds per byte at a third of these sizes, or crashed.
constexpr double kNanosecondsPerByte = 4000 * kSlowdown;

void AppendVarint(uint64_t value, std::string* out) {
  while (value >= 0x80) {
    out->push_back(static_cast<char>(value | 0x80));
    value >>= 7;
  }
  out->push_back(static_cast<char>(value));
}

// Peak memory growth allowed beyond the per-byte bound: the runtime's own tables and the
// allocator's arenas.
constexpr int64_t kFixedMemoryBytes = int64_t{32} << 20;

// The wire bytes of `depth` Anys, each packing the next, the last packing `leaf_bytes` of the
// type `leaf_url` names. Built from the inside out as headers so that the chain costs its size
// to make.
std::string AnyChainBytes(int depth, const std::string& leaf_url, const std::string& leaf_bytes) {
  std::vector<std::string> headers(depth);
  size_t rest = leaf_bytes.size();
  for (int k = depth - 1; k >= 0; --k) {
    const std::string url = k == depth - 1 ? leaf_url : kAnyUrl;
    std::string& header = headers[k];
    header.push_back('\x0a');
    AppendVarint(url.size(), &header);
    header += url;
    header.push_back('\x12');
    AppendVarint(rest, &header);
    rest += header.size();
  }
  std::string out;
  out.reserve(rest);
  for (const std::string& header : headers) out += header;
  out += leaf_bytes;
  return out;
}

// A chain around a Leaf holding `leaf_value`.
std::string AnyChainBytes(int depth, int leaf_value) {
  kvt::texttest::Leaf leaf;
  leaf.set_v(leaf_value);
  return AnyChainBytes(depth, kLeafUrl, leaf.SerializeAsString());
}

Any AnyChain(int depth, int leaf_value) {
  Any any;
  REQUIRE(any.ParseFromString(AnyChainBytes(depth, leaf_value)));
  return any;
}

// A chain of `depth` Anys around a Node whose text is `payload_bytes` of `fill`: the payload
// makes up nearly all of the message.
Any AnyChainAroundPayload(int depth, size_t payload_bytes, char fill) {
  kvt::texttest::Node node;
  node.set_b(std::string(payload_bytes, fill));
  Any any;
  REQUIRE(any.ParseFromString(AnyChainBytes(depth, kNodeUrl, node.SerializeAsString())));
  return any;
}

// Text of `depth` nested expanded Anys around a Leaf.
std::string NestedAnyText(int depth) {
  std::string text;
  for (int i = 0; i < depth; ++i) text += std::string("[") + kAnyUrl + "] { ";
  text += std::string("[") + kLeafUrl + "] { v: 1 }";
  for (int i = 0; i < depth; ++i) text += " }";
  return text;
}

class Collector : public io::ErrorCollector {
 public:
  void RecordError(int, int, std::string_view message) override { errors += message; }
  std::string errors;
};

struct Outcome {
  size_t input_bytes = 0;
  size_t output_bytes = 0;  // text printed or reported
  std::string errors;
};

TEST_CASE("hostile text and Any chains stay within a multiple of their size") {
  struct Row {
    const char* name;
    std::function<Outcome()> run;
    double output_per_input_byte;  // bound on the output's size
    const char* errors;            // the refusal, or empty
    // Bound on the peak memory growth (beyond kFixedMemoryBytes), input and output included.
    double memory_per_input_byte;
    // Reads of the input the row may make: the differencer unpacks up to its budget of 100 levels
    // of a chain, each reading all that lies below it.
    double reads_of_input = 1;
  };
  const Row rows[] = {
      {"1.6 MB of adjacent string literals join in linear time",
       [] {
         std::string text = "b:";
         while (text.size() < 1600000) text += " \"aaaaa\"";
         kvt::texttest::Node node;
         Collector collector;
         TextFormat::Parser parser;
         parser.RecordErrorsTo(&collector);
         CHECK(parser.ParseFromString(text, &node));
         CHECK(node.b().size() == (text.size() - 2) / 8 * 5);
         return Outcome{text.size(), node.b().size(), collector.errors};
       },
       1, "", 8},
      {"10,000 nested Any in text count against the recursion limit",
       [] {
         const std::string text = NestedAnyText(10000);
         Any any;
         Collector collector;
         TextFormat::Parser parser;
         parser.RecordErrorsTo(&collector);
         CHECK_FALSE(parser.ParseFromString(text, &any));
         return Outcome{text.size(), 0, collector.errors};
       },
       0, "Message is too deep, the parser exceeded the configured recursion limit of 100.", 8},
      {"a 30,000-deep Any chain through DebugString",
       [] {
         const Any any = AnyChain(30000, 1);
         return Outcome{any.ByteSizeLong(), any.DebugString().size(), ""};
       },
       5, "", 32},
      {"a 30,000-deep Any chain through ShortDebugString",
       [] {
         const Any any = AnyChain(30000, 1);
         return Outcome{any.ByteSizeLong(), any.ShortDebugString().size(), ""};
       },
       5, "", 32},
      {"a 30,000-deep Any chain through Utf8DebugString",
       [] {
         const Any any = AnyChain(30000, 1);
         return Outcome{any.ByteSizeLong(), any.Utf8DebugString().size(), ""};
       },
       5, "", 32},
      {"two 30,000-deep Any chains through the differencer",
       [] {
         const Any a = AnyChain(30000, 1);
         const Any same = AnyChain(30000, 1);
         const Any other = AnyChain(30000, 2);
         util::MessageDifferencer differencer;
         CHECK(differencer.Compare(a, same));
         std::string report;
         differencer.ReportDifferencesToString(&report);
         CHECK_FALSE(differencer.Compare(a, other));
         CHECK_FALSE(report.empty());
         return Outcome{a.ByteSizeLong(), report.size(), ""};
       },
       // The report shows both sides' raw bytes, escaped.
       9, "", 64, 25},
      // Each expansion holds a copy of the rest of the chain while the levels below print:
      // budgeted by their depth alone, printing this took 1.0 GB and comparing it 2.0 GB.
      {"a 100-deep Any chain around 10 MB through DebugString",
       [] {
         const Any any = AnyChainAroundPayload(100, 10 << 20, 'a');
         return Outcome{any.ByteSizeLong(), any.DebugString().size(), ""};
       },
       2, "", 12},
      {"two 100-deep Any chains around 10 MB through the differencer",
       [] {
         const Any a = AnyChainAroundPayload(100, 10 << 20, 'a');
         const Any other = AnyChainAroundPayload(100, 10 << 20, 'b');
         util::MessageDifferencer differencer;
         std::string report;
         differencer.ReportDifferencesToString(&report);
         CHECK_FALSE(differencer.Compare(a, other));
         CHECK_FALSE(report.empty());
         return Outcome{a.ByteSizeLong(), report.size(), ""};
       },
       3, "", 16},
  };
  for (const Row& row : rows) {
    CAPTURE(std::string(row.name));
    Outcome outcome;
    double nanoseconds = 0;
    const kvt_testing::ResourceUse use = kvt_testing::MeasureResourceUse([&] {
      const double start = ThreadNanoseconds();
      outcome = row.run();
      nanoseconds = ThreadNanoseconds() - start;
    });
    CHECK(outcome.errors == row.errors);
    CHECK(outcome.output_bytes <= row.output_per_input_byte * outcome.input_bytes);
    CHECK(nanoseconds <= kNanosecondsPerByte * row.reads_of_input * outcome.input_bytes);
    // Sanitizers' shadow memory and quarantine raise the peak: only time is held there.
    if (!kvt_testing::SanitizerBuild() && use.peak_growth_bytes >= 0) {
      CAPTURE(use.peak_growth_bytes);
      CHECK(static_cast<double>(use.peak_growth_bytes) <
            static_cast<double>(kFixedMemoryBytes) +
                row.memory_per_input_byte * static_cast<double>(outcome.input_bytes));
    }
  }
}

TEST_CASE("Any nesting within the limits still expands, prints and compares") {
  // Expanded text of a chain up to the parser's limit reads back to the same bytes.
  const std::string text = NestedAnyText(99);
  Any parsed;
  REQUIRE(TextFormat::ParseFromString(text, &parsed));
  CHECK(parsed.SerializeAsString() == AnyChainBytes(100, 1));
  TextFormat::Printer printer;
  printer.SetExpandAny(true);
  printer.SetSingleLineMode(true);
  std::string printed;
  REQUIRE(printer.PrintToString(parsed, &printed));
  CHECK(printed.find("value:") == std::string::npos);
  Any back;
  REQUIRE(TextFormat::ParseFromString(printed, &back));
  CHECK(back.SerializeAsString() == parsed.SerializeAsString());

  // One level past the printer's budget, the deepest Any shows its raw fields.
  const std::string deeper = AnyChain(101, 1).ShortDebugString();
  CHECK(deeper.find("value:") != std::string::npos);
  CHECK(AnyChain(100, 1).ShortDebugString().find("value:") == std::string::npos);

  // The differencer reaches a difference in the leaf of a chain within its budget.
  util::MessageDifferencer differencer;
  std::string report;
  differencer.ReportDifferencesToString(&report);
  CHECK_FALSE(differencer.Compare(AnyChain(50, 1), AnyChain(50, 2)));
  CHECK(report.find("v: 1 -> 2") != std::string::npos);
}

}  // namespace text_format_bounds_test
}  // namespace KVTx_proto2
