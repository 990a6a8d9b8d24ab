/*
 * Covers the fatal checks by running expressions that must end the process and comparing what they
 * print, then the padding writer and the string stream that the messages are built with.
 */
#include "bytes/plenko/base/assert.h"
#include "bytes/plenko/base/stringify_ostream.h"
#include "bytes/plenko/base/write_padding.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>

#include <sstream>
#include <string>

namespace KVTx_plenko {
namespace {

void CheckSizes(size_t length, size_t limit, const char* details) {
  // Both forms of the macro are needed: one with nothing streamed, where the message must end
  // after the operands, and one with details.
  if (details == nullptr) {
    PLENKO_CHECK_LE(length, limit);
  } else {
    PLENKO_CHECK_LE(length, limit) << details;
  }
}

TEST_CASE("a failed check names the function, the condition and the operands") {
  struct Case {
    const char* details;
    const char* expected;
  };
  // The signatures are spelled as the compiler writes them in __PRETTY_FUNCTION__, including the
  // space in "const char *".
  const Case cases[] = {
      {nullptr,
       "Check failed in void KVTx_plenko::(anonymous namespace)::CheckSizes(size_t, size_t, "
       "const char *): length <= limit (5 vs. 3)\n"},
      {"x", "Check failed in void KVTx_plenko::(anonymous namespace)::CheckSizes(size_t, size_t, "
            "const char *): length <= limit (5 vs. 3); x\n"},
  };
  for (const Case& c : cases) {
    KVT_CHECK_DEATH(CheckSizes(5, 3, c.details), c.expected);
  }
  // Equal operands satisfy <=, so the call returns and the details are not even evaluated.
  CheckSizes(3, 3, "not reached");
}

TEST_CASE("a failed check is reported at the caller's file and line") {
  // The check has to stay on the very next line: anything put between the two, even a comment,
  // makes the expected number wrong.
  const int line = __LINE__ + 1;
  KVT_CHECK_DEATH(PLENKO_CHECK_GT(size_t{0}, 0u) << "nothing left",
                  "assert_test.cc:" + std::to_string(line) + "] Check failed in ");
}

TEST_CASE("impossible branches and null pointers have their own texts") {
  KVT_CHECK_DEATH(PLENKO_CHECK_UNREACHABLE() << "kind 7", ": Impossible; kind 7");
  KVT_CHECK_DEATH(assert_internal::CheckNotNullFailed("file.cc", 12, "void F()", "block"),
                  "file.cc:12] Check failed in void F(): block != nullptr");
}

TEST_CASE("padding is written in blocks of the fill character") {
  for (const size_t length : {size_t{0}, size_t{64}, size_t{65}, size_t{200}}) {
    std::ostringstream out;
    WritePadding(out, length, '.');
    CHECK(out.str() == std::string(length, '.'));
  }
}

// Exposes the stream buffer's overflow.
struct OpenStreambuf : StringifyOStream<StringStringifySink>::StringStreambuf {
  using StringStreambuf::overflow;
  using StringStreambuf::StringStreambuf;
};

TEST_CASE("a string stream appends what is written and ignores end-of-file") {
  std::string dest = "a";
  StringifyOStream<StringStringifySink> stream(&dest);
  stream << "bc" << 12 << 'd';
  CHECK(dest == "abc12d");

  using Traits = std::char_traits<char>;
  OpenStreambuf buffer(&dest);
  // For end-of-file, overflow must report success, which means returning something other than eof,
  // and must append nothing. The last comparison confirms that only the 'e' was added.
  CHECK_FALSE(Traits::eq_int_type(buffer.overflow(Traits::eof()), Traits::eof()));
  CHECK(buffer.overflow('e') == 'e');
  CHECK(dest == "abc12de");
}

}  // namespace
}  // namespace KVTx_plenko
