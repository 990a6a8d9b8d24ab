/*
 * Compares two messages that differ in one integer field and checks both the verdict and the text
 * report.
 */
#include "messages/testdata/compare.schema.h"
#include "messages/util/message_differencer.h"

#include <doctest/doctest.h>

namespace KVTx_proto2 {
namespace util {
namespace kvt_messages_message_differencer_test {

using kvt::comparetest::Holder;

TEST_CASE("smoke") {
  Holder a, b;
  a.set_a(1);
  b.set_a(2);
  std::string out;
  MessageDifferencer d;
  // The target is set before Compare, which fills it.
  d.ReportDifferencesToString(&out);
  CHECK_FALSE(d.Compare(a, b));
  CHECK(out == "modified: a: 1 -> 2\n");
}

}  // namespace kvt_messages_message_differencer_test
}  // namespace util
}  // namespace KVTx_proto2
