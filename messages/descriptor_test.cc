/*
 * Checks the default behaviour of DescriptorPool::ErrorCollector: how locations are named, how the
 * Record calls reach an override of AddError, and that an unhandled error ends the process. The
 * collectors are small subclasses that the cases call directly, without building a pool.
 */
#include "messages/descriptor.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>

#include <string>
#include <vector>

namespace KVTx_proto2 {
namespace {

using Collector = DescriptorPool::ErrorCollector;

TEST_CASE("error locations are named, values outside the enum as UNKNOWN") {
  // Plain ints, so that 12 and -1, just outside the named range 0 to 11, can be listed too.
  const struct {
    int location;
    const char* name;
  } cases[] = {{0, "NAME"},   {4, "DEFAULT_VALUE"}, {9, "IMPORT"},  {10, "EDITIONS"},
               {11, "OTHER"}, {12, "UNKNOWN"},      {-1, "UNKNOWN"}};
  for (const auto& c : cases) {
    CAPTURE(c.location);
    CHECK(Collector::ErrorLocationName(static_cast<Collector::ErrorLocation>(c.location)) ==
          c.name);
  }
}

// Overrides only the older error form: the newer one reaches it, warnings vanish.
struct OldStyleCollector : Collector {
  std::vector<std::string> errors;
  void AddError(const std::string& filename, const std::string& element_name, const Message*,
                ErrorLocation location, const std::string& message) override {
    errors.push_back(filename + "|" + element_name + "|" +
                     std::string(ErrorLocationName(location)) + "|" + message);
  }
};

TEST_CASE("a collector that overrides only AddError gets every error and no warning") {
  OldStyleCollector collector;
  // Calling through the base takes the route of a caller that knows only the interface:
  // RecordError first, then the overridden AddError.
  Collector& base = collector;
  base.RecordError("a.proto", "pkg.Msg", nullptr, Collector::NUMBER, "bad number");
  base.RecordWarning("a.proto", "pkg.Msg", nullptr, Collector::NAME, "style");
  CHECK(collector.errors == std::vector<std::string>{"a.proto|pkg.Msg|NUMBER|bad number"});
}

TEST_CASE("a collector that overrides neither error operation ends the process") {
  struct Silent : Collector {};
  // The expected text comes from the default AddError; the message passed in, "boom", plays no
  // part in the match.
  KVT_CHECK_DEATH(Silent().RecordError("a.proto", "x", nullptr, Collector::OTHER, "boom"),
                  "AddError or RecordError must be implemented.");
}

}  // namespace
}  // namespace KVTx_proto2
