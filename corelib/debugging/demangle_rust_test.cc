/*
 * Checks the Rust demangler by feeding it mangled strings and comparing the text it writes, with
 * one call going through the generic Demangle entry point. The cases share the helper
 * DemangleRust, which folds the success flag and the output buffer into one string, so acceptance
 * and refusal are tested by the same comparison. Fixed tables cover the grammar, while generated
 * symbols push the parser to its limits on nesting and total work. Those inputs are sized to hit
 * one limit at a time, which ties them to the stack sizes and step cap in the parser.
 */
#include "corelib/debugging/demangle.h"
#include "corelib/debugging/demangle_rust.h"

#include <doctest/doctest.h>

#include <cstring>
#include <memory>
#include <string>

namespace KVTx_corex::debugging_internal {
namespace {

// Demangles into an exact-size heap buffer; "-" stands for failure.
std::string DemangleRust(const std::string& mangled, size_t size = 256) {
  // The copy holds the symbol and its terminator and nothing more, so a memory checker can see a
  // read past the end.
  auto input = std::make_unique<char[]>(mangled.size() + 1);
  std::memcpy(input.get(), mangled.c_str(), mangled.size() + 1);
  auto out = std::make_unique<char[]>(size);
  const bool ok = DemangleRustSymbolEncoding(input.get(), out.get(), size);
  // The output must be terminated even when demangling fails. The search stays within the buffer,
  // so a missing terminator is caught before a string is built from it; with size 0 there is no
  // byte to hold one.
  if (size > 0) REQUIRE(std::memchr(out.get(), '\0', size) != nullptr);
  return ok ? std::string(out.get()) : "-";
}

TEST_CASE("rust symbols demangle to short paths") {
  struct Case {
    const char* mangled;
    const char* expected;
  };
  // Closure numbers: no "s" gives 0, "s_" gives 1 and "s0_" gives 2, because "_" alone counts as
  // 0, digits count as their value plus one, and the disambiguator adds one more. In the back
  // reference row, "B4_" means offset 4 + 1 = 5, the "C" of "C4test" counted from after "_R".
  const Case cases[] = {
      {"_RNvC4test3foo", "test::foo"},
      {"_RNvCs123_4test3foo", "test::foo"},
      {"_RNvNtC4test6module3foo", "test::module::foo"},
      // Closures and other special namespaces.
      {"_RNCNvC4main4main0", "main::main::{closure#0}"},
      {"_RNCNvC4main4mains_0", "main::main::{closure#1}"},
      {"_RNCNvC4main4mains0_0", "main::main::{closure#2}"},
      {"_RNSNvC4main4main0", "main::main::{shim#0}"},
      {"_RNXNvC4main4main4name", "main::main::{X:name#0}"},
      {"_RNCNvC4main4mainsZZZZZZZZZZZZ_0", "main::main::{closure#?}"},
      // Generic arguments are not printed.
      {"_RINvC4test3fooTlEE", "test::foo::<>"},
      {"_RINvC4test3fooKj10_E", "test::foo::<>"},
      // Impls and traits.
      {"_RNvMC4testNtC4test3Foo3bar", "<test::Foo>::bar"},
      {"_RNvXC4testNtC4test3FooNtC4test5Trait3bar", "<test::Foo as test::Trait>::bar"},
      {"_RNvYNtC4test3FooNtC4test5Trait3bar", "<test::Foo as test::Trait>::bar"},
      // Back references point at the path they repeat.
      {"_RNvXs_C4testNtB4_3FooNtB4_5Trait3bar", "<test::Foo as test::Trait>::bar"},
      // Types.
      {"_RNvMC4testu3bar", "<()>::bar"},
      {"_RNvMC4testTlE3bar", "<(i32,)>::bar"},
      {"_RNvMC4testTlhE3bar", "<(i32, u8)>::bar"},
      {"_RNvMC4testTlhbE3bar", "<(i32, u8, bool)>::bar"},
      {"_RNvMC4testTlhbcdE3bar", "<(i32, u8, bool, ...)>::bar"},
      {"_RNvMC4testTE3bar", "<()>::bar"},
      {"_RNvMC4testAhj10_3bar", "<[u8; 0x10]>::bar"},
      {"_RNvMC4testAhj0_3bar", "<[u8; 0x0]>::bar"},
      {"_RNvMC4testAhln5_3bar", "<[u8; -0x5]>::bar"},
      {"_RNvMC4testAhp3bar", "<[u8; _]>::bar"},
      {"_RNvMC4testSh3bar", "<[u8]>::bar"},
      {"_RNvMC4testRe3bar", "<&str>::bar"},
      {"_RNvMC4testRL_e3bar", "<&str>::bar"},
      {"_RNvMC4testQh3bar", "<&mut u8>::bar"},
      {"_RNvMC4testPh3bar", "<*const u8>::bar"},
      {"_RNvMC4testOh3bar", "<*mut u8>::bar"},
      {"_RNvMC4testFUKCllEu3bar", "<fn...>::bar"},
      {"_RNvMC4testDNtC4test5TraitEL_3bar", "<dyn test::Trait>::bar"},
      {"_RNvMC4testDNtC4test5TraitNtC4test4SendEL_3bar", "<dyn test::Trait + test::Send>::bar"},
      {"_RNvMC4testDNtC4test5Traitp4Itemlp5OtherhEL_3bar", "<dyn test::Trait<>>::bar"},
      {"_RNvMC4testINtC4test3VeclE3bar", "<test::Vec::<>>::bar"},
      // Identifiers: separators, punycode.
      {"_RNvC4test5__1foo", "test::_1foo"},
      {"_RNvC4test4_1foo", "test::1foo"},
      {"_RNvC4testu8gdel_5qa", "test::g\xc3\xb6"
                               "del"},
      {"_RNCNvC4testu8gdel_5qa0", "test::g\xc3\xb6"
                                  "del::{closure#0}"},
      {"_RNXNvC4test3foou3tda", "test::foo::{X:\xc3\xbc#0}"},
      {"_RNvC4testu4__5qa", "-"},  // a punycode separator without a basic part
      // Endings.
      {"_RNvC4test3foo.lto_priv.0", "test::foo"},
      {"_RNvC4test3foo$fn", "test::foo"},
      {"_RNvC4test3fooC5other", "test::foo"},
      {"_RNvC4test3fooX", "-"},
      {"_R0NvC4test3foo", "-"},
      {"_RNvC4test", "-"},
      {"_RNvC4test9foo", "-"},
      {"_RNvC4te-t3foo", "-"},
      {"_RNvMC4testg3bar", "-"},  // 'g' is not a basic type
      {"_RB_", "-"},              // a back reference must point before itself
      {"_RNvB0_3foo", "-"},
      {"_R", "-"},
      {"_Z3foo", "-"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.mangled);
    CHECK(DemangleRust(c.mangled) == c.expected);
  }
}

TEST_CASE("every basic type prints its name") {
  // Indexed by letter minus 'a'; nullptr marks a letter that is no basic type, for which
  // demangling must fail.
  const char* const names[26] = {"i8",   "bool",  "char",  "f64",   "str", "f32", nullptr,
                                 "u8",   "isize", "usize", nullptr, "i32", "u32", "i128",
                                 "u128", "_",     nullptr, nullptr, "i16", "u16", "()",
                                 "...",  nullptr, "i64",   "u64",   "!"};
  for (char c = 'a'; c <= 'z'; ++c) {
    CAPTURE(c);
    const char* name = names[c - 'a'];
    // The crate path "C1a" after "M" is parsed silently, so the letter becomes the type between
    // the angle brackets: 'h' gives "<u8>::f".
    const std::string mangled = std::string("_RNvMC1a") + c + "1f";
    CHECK(DemangleRust(mangled) == (name == nullptr ? "-" : "<" + std::string(name) + ">::f"));
  }
}

TEST_CASE("the generic entry point hands rust symbols on") {
  char out[64];
  REQUIRE(Demangle("_RNvC4test3foo", out, sizeof(out)));
  CHECK(std::string(out) == "test::foo");
}

TEST_CASE("rust output must fit the buffer") {
  CHECK(DemangleRust("_RNvC4test3foo", 10) == "test::foo");
  // "test::" leaves 3 of the 9 bytes, but "foo" needs 3 plus the terminator.
  CHECK(DemangleRust("_RNvC4test3foo", 9) == "-");
  // The decoded letter takes two UTF-8 bytes, so the text is 12 bytes long and needs 13.
  CHECK(DemangleRust("_RNvC4testu8gdel_5qa", 13) == "test::g\xc3\xb6"
                                                    "del");
  CHECK(DemangleRust("_RNvC4testu8gdel_5qa", 12) == "-");
  CHECK(DemangleRust("_RNvC4test3foo", 0) == "-");
}

TEST_CASE("rust nesting is bounded") {
  // Each slice nests one production on the return stack (256 entries).
  const auto nested_slices = [](int levels) {
    return "_RNvMC1a" + std::string(static_cast<size_t>(levels), 'S') + "h1f";
  };
  const std::string deep = DemangleRust(nested_slices(200), 1024);
  CHECK(deep.size() == 1 + 200 + 2 + 200 + 4);
  // 300 levels would print 607 characters, which fit in 1024, so the refusal comes from the return
  // stack and not from the buffer.
  CHECK(DemangleRust(nested_slices(300), 1024) == "-");

  // Each special namespace waits on the namespace stack (64 entries).
  const auto nested_closures = [](int levels) {
    const size_t n = static_cast<size_t>(levels);
    std::string name = "_R";
    for (size_t i = 0; i < n; ++i) name += "NC";
    // Each "0" is an empty identifier that completes one "NC". A leading zero ends a length at
    // once, so the run is not read as a single number.
    return name + "C1a" + std::string(n, '0');
  };
  CHECK(DemangleRust(nested_closures(60), 4096) != "-");
  // The text would be 1 + 70 * 13 = 911 characters and the return stack has room, which leaves the
  // namespace stack as the limit reached.
  CHECK(DemangleRust(nested_closures(70), 4096) == "-");
}

// Tuple types whose elements refer back to the previous tuple twice: the text stays short but
// the work doubles at every level.
std::string DoublingBackrefs(int levels) {
  const std::string head = "_RINvC1a1f";
  std::string body = head.substr(2);  // positions count from after "_R"
  std::string previous;
  for (int level = 0; level < levels; ++level) {
    const size_t position = body.size();
    if (level == 0) {
      body += "TllE";
    } else {
      body += "T" + previous + previous + "E";
    }
    // A base-62 back reference to `position`: "_" is 0, otherwise digits and "_" give the
    // value plus one.
    std::string digits;
    if (position > 0) {
      const char* const kDigits = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
      // Writes position - 1, lowest digit first, each inserted at the front. The digit order must
      // match the parser's: the tuple at position 8 becomes "B7_", the next one, at 12, "Bb_".
      for (size_t v = position - 1;; v /= 62) {
        digits.insert(digits.begin(), kDigits[v % 62]);
        if (v < 62) break;
      }
    }
    previous = "B" + digits + "_";
  }
  // The final "E" closes the generic argument list opened by "I"; the tuples are its arguments, so
  // they are parsed but not printed.
  return "_R" + body + "E";
}

TEST_CASE("rust work is bounded when back references multiply it") {
  CHECK(DemangleRust(DoublingBackrefs(8)) == "a::f::<>");
  // The cost is roughly 6 * 2^levels steps: about 1,500 for 8 levels, but about 196,000 for 15,
  // above the cap of 131,071. References nest 14 deep here, still within the position stack of 16,
  // so the step cap is what stops the parse.
  CHECK(DemangleRust(DoublingBackrefs(15)) == "-");
}

}  // namespace
}  // namespace KVTx_corex::debugging_internal
