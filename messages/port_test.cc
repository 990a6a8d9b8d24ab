/*
 * Tests the runtime helpers and the single message hook slot. The failing assumption runs in a
 * child process, so its abort does not end the test run and its standard error can be compared.
 * The hook checks share the global hook_context, so each step depends on the ones before it, and
 * the last successful reset leaves the slot null.
 */
#include "messages/message_hook.h"
#include "messages/port.h"
#include "messages/test_messages_for_test.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>

#include <string>

namespace KVTx_proto2 {
namespace {

TEST_CASE("a failed assumption names file, line and condition, then aborts") {
  const kvt_testing::ChildResult child = kvt_testing::RunInChild(
      [] { internal::protobuf_assumption_failed("size >= 0", "repeated_field.h", 42); });
  CHECK(child.Aborted());
  CHECK(child.err == "repeated_field.h: 42: Assumption failed: 'size >= 0'\n");
}

TEST_CASE("a string's heap space is its capacity and terminator once it leaves the object") {
  const std::string empty;
  CHECK(internal::StringSpaceUsedExcludingSelfLong(empty) == 0);
  const std::string short_text = "short";
  CHECK(internal::StringSpaceUsedExcludingSelfLong(short_text) == 0);
  std::string grown;
  // 100 characters do not fit inside the string object, so they live on the heap. The expected
  // value uses capacity(), which may exceed 100.
  grown.resize(100, 'x');
  CHECK(internal::StringSpaceUsedExcludingSelfLong(grown) == grown.capacity() + 1);
}

void FirstHook(const KVTx_MessageLite&, HookLocation::Value) {}
void SecondHook(const KVTx_MessageLite&, HookLocation::Value) {}

TEST_CASE("one message hook at a time, removed only by itself") {
  CHECK_FALSE(SetMessageHook(nullptr));
  CHECK(SetMessageHook(&FirstHook));
  CHECK_FALSE(SetMessageHook(&SecondHook));
  // Installing the hook that is already set is refused as well: only an empty slot accepts one.
  CHECK_FALSE(SetMessageHook(&FirstHook));
  CHECK((hook_context.load() == &FirstHook));
  // A refused reset leaves FirstHook in place, which the successful reset below relies on.
  CHECK_FALSE(ResetMessageHook(&SecondHook));
  CHECK_FALSE(ResetMessageHook(nullptr));
  CHECK(ResetMessageHook(&FirstHook));
  CHECK((hook_context.load() == nullptr));
  CHECK_FALSE(ResetMessageHook(&FirstHook));
}

TEST_CASE("the short and UTF-8 formats are the debug string") {
  kvt_test::TestItem item;
  CHECK(ShortFormat(item) == item.DebugString());
  CHECK(Utf8Format(item) == item.DebugString());
  ShutdownProtobufLibrary();
}

}  // namespace
}  // namespace KVTx_proto2
