/*
 * Checks the short-form demangler against tables of expected texts, against limits on buffer,
 * nesting and work, with random names, and against an external tool. Calls to Demangle go through
 * DemangleInto, which supplies exact-size heap buffers and turns failure into "-", so the tests
 * compare plain strings. The last test takes the symbols from OwnSymbols, has the tool print them
 * in full, cuts that text down with ShortForm and compares it with Demangled. Without a tool or
 * symbols it prints a message and returns.
 */
#include "corelib/debugging/demangle.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace KVTx_corex::debugging_internal {
namespace {

// Demangles into a buffer of exactly `size` bytes on the heap, so that a write past its end or
// a read past the end of the input is caught by the address sanitizer. Returns the text, or
// "-" when demangling fails.
std::string DemangleInto(const std::string& mangled, size_t size) {
  // The copy holds just the name and its terminator. The string's own storage may have spare bytes
  // behind them, where a read too far would go unseen.
  auto input = std::make_unique<char[]>(mangled.size() + 1);
  std::memcpy(input.get(), mangled.c_str(), mangled.size() + 1);
  auto out = std::make_unique<char[]>(size == 0 ? 1 : size);
  if (!Demangle(input.get(), size == 0 ? nullptr : out.get(), size)) return "-";
  // The return below reads up to a terminator, so one must lie within the buffer first. With size
  // 0 the search covers nothing, so a success there fails the test.
  REQUIRE(std::memchr(out.get(), '\0', size) != nullptr);
  return out.get();
}

std::string Demangled(const std::string& mangled) {
  // 1024 bytes are far more than the tables' texts need, so "-" for a table row means a rejected
  // name, not a full buffer.
  return DemangleInto(mangled, 1024);
}

TEST_CASE("demangles to short readable names") {
  struct Case {
    const char* mangled;
    const char* expected;
  };
  // Template arguments shrink to "<>", parameter lists to "()", and a member function's const
  // disappears. Numbered entities count from 1: no number gives #1 and a number n gives n + 2, so
  // "Ut1_" is #3. The largest number accepted is 2147483645, which gives 2147483647, the top of a
  // 32-bit int. One more makes an unnamed type fail, while a default argument falls back to #1. A
  // length that runs past the end of the name, as in "_Z3fo", must fail.
  const Case cases[] = {
      {"_Z3foov", "foo()"},
      {"_Z3foo", "foo"},
      {"_ZN3Foo3barEv", "Foo::bar()"},
      {"_ZNK3Foo3barEv", "Foo::bar()"},
      {"_ZN3FooC1Ev", "Foo::Foo()"},
      {"_ZN3FooD2Ev", "Foo::~Foo()"},
      {"_ZNSt6vectorIiE9push_backEi", "std::vector<>::push_back()"},
      {"_ZSt4cout", "std::cout"},
      {"_ZN12_GLOBAL__N_13fooEv", "(anonymous namespace)::foo()"},
      {"_ZZ3foovENKUlvE_clEv", "foo()::{lambda()#1}::operator()()"},
      {"_ZZ4mainENKUlvE_clEv", "main::{lambda()#1}::operator()()"},
      {"_ZN3FooplERKS_", "Foo::operator+()"},
      {"_ZN3FoocviEv", "Foo::operator int()"},
      {"_Z3foov.cold.1", "foo()"},
      {"_Z3foov@@LIB_1.0", "foo()@@LIB_1.0"},
      {"_ZTV3Foo", "Foo"},
      {"_ZTW3foo", "thread-local wrapper routine for foo"},
      {"_ZGVZ3foovE1x", "foo()::x"},
      {"_ZZ3foovEd_1x", "foo()::{default arg#1}::x"},
      {"_ZN3FooUt_E", "Foo::{unnamed type#1}"},
      {"_Z3foovX", "-"},
      // Beyond the basic forms.
      {"_ZN11_GLOBAL__N_3fooEv", "_GLOBAL__N_::foo()"},
      {"_ZN3FooB5cxx11C2Ev", "Foo[abi:cxx11]::Foo()"},
      {"_ZN3FooIiEC1Ev", "Foo<>::Foo()"},
      {"_ZN3FooltIiEEbRKS_", "Foo::operator< <>()"},
      {"_ZN3FoocvPKcEv", "Foo::operator char const*()"},
      {"_ZN3FoonwEm", "Foo::operator new()"},
      {"_ZN3FooUt1_E", "Foo::{unnamed type#3}"},
      {"_ZN3$_0D2Ev", "$_0::~$_0()"},
      {"_ZZ3foovEd0_1x", "foo()::{default arg#2}::x"},
      {"_ZZ3foovEd2147483645_1x", "foo()::{default arg#2147483647}::x"},
      {"_ZZ3foovEd2147483646_1x", "foo()::{default arg#1}::x"},
      {"_ZZ3foovEd99999999999999_1x", "foo()::{default arg#1}::x"},
      {"_ZN3FooUt2147483645_E", "Foo::{unnamed type#2147483647}"},
      {"_ZN3FooUt2147483646_E", "-"},
      {"_ZZ3foovE1x_0", "foo()::x"},
      {"_ZZ3foovEs", "foo()"},
      {"_ZTH3foo", "thread-local initialization routine for foo"},
      {"_ZThn8_N3Foo3barEv", "Foo::bar()"},
      {"_ZTv0_n24_N3Foo3barEv", "Foo::bar()"},
      {"_ZTIN3FooE", "Foo"},
      {"_ZTC3Foo0_3Bar", "Foo"},
      {"_ZGR3foo_", "reference temporary for foo"},
      {"_ZGTt3foov", "transaction clone for foo()"},
      {"_ZN3Foo3barIiEEvT_", "Foo::bar<>()"},
      {"_ZN1AIiE1fIjEEvS0_T_", "A<>::f<>()"},
      {"_Z1fIiEDTcl1gfp_EET_", "f<>()"},
      {"_ZNSaIcEC1Ev", "allocator<>::allocator()"},
      {"_ZDC1a1bE", "ab"},
      {"_ZN3FooF3barEv", "Foo::friend bar()"},
      {"_Z1fDB8_", "f()"},
      {"_Z3fooILi5EEvv", "foo<>()"},
      {"_Z3fooIJidEEvDpT_", "foo<>()"},
      {"_Z1fPFviE", "f()"},
      {"_Z1fM3FooFivE", "f()"},
      {"_Z1fA10_i", "f()"},
      {"_Z1fDv4_f", "f()"},
      {"_ZN1XUlvE_E", "X::{lambda()#1}"},
      {"_ZN1XUlvE0_E", "X::{lambda()#2}"},
      {"_Z3foo.isra.0", "foo"},
      {"_Z", "-"},
      {"", "-"},
      {"foo", "-"},
      {"_Z0", "-"},
      {"_Z3fo", "-"},
      {"_Z4999999999999999foo", "-"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.mangled);
    CHECK(Demangled(c.mangled) == c.expected);
  }
}

TEST_CASE("type-only special names print their type") {
  struct Case {
    const char* mangled;
    const char* expected;
  };
  // Pointers and const are dropped, so "PKc" prints as "char". The character after the digits
  // tells the float types apart: "DF16_" is _Float16 and "DF16b" is std::bfloat16_t.
  const Case cases[] = {
      {"_ZTSi", "int"},
      {"_ZTIPKc", "char"},
      {"_ZTIDF16_", "_Float16"},
      {"_ZTIDF32x", "_Float32x"},
      {"_ZTIDF16b", "std::bfloat16_t"},
      {"_ZTIDU12_", "unsigned _BitInt(12)"},
      {"_ZTIDB12_", "_BitInt(12)"},
      {"_ZTIDn", "std::nullptr_t"},
      {"_ZTISt9exception", "std::exception"},
      {"_ZTIu5vtype", "vtype"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.mangled);
    CHECK(Demangled(c.mangled) == c.expected);
  }
}

TEST_CASE("output that needs exactly the whole buffer fits, one more character fails") {
  const std::string text = "Foo::bar()";  // 10 characters
  // Ten characters and the terminator take 11 bytes. With 10 bytes the call must fail rather than
  // return shortened text.
  CHECK(DemangleInto("_ZN3Foo3barEv", text.size() + 1) == text);
  CHECK(DemangleInto("_ZN3Foo3barEv", text.size()) == "-");
  CHECK(DemangleInto("_ZN3Foo3barEv", 1) == "-");
  CHECK(DemangleInto("_ZN3Foo3barEv", 0) == "-");
}

TEST_CASE("nesting depth is bounded") {
  const auto nested_pointers = [](int levels) {
    // Two levels give "_Z1fPPi". The short form hides parameters, so the output stays "f()" at any
    // depth and the buffer cannot be the cause of a failure.
    return "_Z1f" + std::string(static_cast<size_t>(levels), 'P') + "i";
  };
  CHECK(Demangled(nested_pointers(100)) == "f()");
  CHECK(Demangled(nested_pointers(300)) == "-");

  const auto nested_locals = [](int levels) {
    // Two levels give "_ZZZ1fE1xE1x": the leading Z's open the local scopes and each "E1x" closes
    // one and names an entity in it.
    std::string name = "_Z";
    for (int i = 0; i < levels; ++i) name += "Z";
    name += "1f";
    for (int i = 0; i < levels; ++i) name += "E1x";
    return name;
  };
  CHECK(Demangled(nested_locals(3)) == "f::x::x::x");
  // The full text would have 1 + 300 * 3 = 901 characters and would fit the 1024 bytes, so this
  // failure comes from the depth.
  CHECK(Demangled(nested_locals(300)) == "-");
}

TEST_CASE("the work spent on one name is bounded") {
  // Every parameter costs a couple of dozen parse steps, so a few thousand fit the budget
  // and a hundred thousand do not.
  const auto many_parameters = [](int count) {
    return "_Z1f" + std::string(static_cast<size_t>(count), 'i');
  };
  CHECK(Demangled(many_parameters(2000)) == "f()");
  CHECK(Demangled(many_parameters(100000)) == "-");
}

TEST_CASE("the full form comes from the language runtime") {
  // DemangleString keeps the parameter types and hands back a name that is not mangled, where
  // Demangle reports failure.
  CHECK(DemangleString("_ZN3Foo3barEi") == "Foo::bar(int)");
  CHECK(DemangleString("not_mangled") == "not_mangled");
}

// Hostile input: random bytes and mutations of valid names must never crash, never overrun
// the output buffer and never read past the input (checked by the address sanitizer on the
// exact-size heap buffers of DemangleInto), and a success must leave a terminated text that
// fits.
TEST_CASE("random and mutated names never crash or overrun") {
  const std::vector<std::string> seeds = {
      "_ZN3Foo3barEv",          "_ZNSt6vectorIiE9push_backEi",
      "_ZZ3foovENKUlvE_clEv",   "_ZN3FoocvPKcEv",
      "_Z1fIiEDTcl1gfp_EET_",   "_ZTv0_n24_N3Foo3barEv",
      "_ZN1AIiE1fIjEEvS0_T_",   "_ZGVZ3foovE1x",
      "_Z3fooIJidEEvDpT_",      "_ZN3FooB5cxx11C2Ev",
      "_RNvCs123_4test3foo",    "_RINvCs_3foo3barlmE",
      "_RNvNtCs_3foo4core3bar", "_RNCNvCs_4main4main0B3_",
  };
  // The last two bytes are negative where char is signed, which shows up table lookups indexed by
  // a plain char. No zero byte is included, so a name is never cut short when read as a C string.
  const std::string alphabet =
      "_0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz.@$\x80\xff";
  // The seed is fixed and the standard defines this generator's sequence, so each run tries the
  // same names and a failure can be repeated.
  std::mt19937 rng(20240611);
  const auto pick = [&rng](size_t n) { return static_cast<size_t>(rng() % n); };
  for (int iteration = 0; iteration < 20000; ++iteration) {
    std::string name;
    // One name in four is random behind a prefix, with "_Z" at iterations 0, 8, 16 and "_R" at 4,
    // 12, 20. The others start from a valid name, which gets deeper into the parser than noise
    // does.
    if (iteration % 4 == 0) {
      name = iteration % 8 == 0 ? "_Z" : "_R";
      const size_t length = pick(40);
      for (size_t i = 0; i < length; ++i) name += alphabet[pick(alphabet.size())];
    } else {
      name = seeds[pick(seeds.size())];
      const int mutations = 1 + static_cast<int>(pick(4));
      // pick divides by its argument, so it must not be called for an empty name.
      for (int m = 0; m < mutations && !name.empty(); ++m) {
        const size_t at = pick(name.size());
        switch (pick(4)) {
        case 0:
          name[at] = alphabet[pick(alphabet.size())];
          break;
        case 1:
          name.insert(at, 1, alphabet[pick(alphabet.size())]);
          break;
        case 2:
          name.erase(at, 1);
          break;
        case 3:
          // Repeats a tail of the name inside it: "abcd" with position 1 and the tail from 2
          // becomes "acdbcd". This builds nested and repeated parts, and at most doubles the
          // length each time.
          name.insert(at, name.substr(pick(name.size())));
          break;
        }
      }
    }
    const size_t size = 1 + pick(64);
    CAPTURE(name);
    const std::string out = DemangleInto(name, size);
    // The strict comparison leaves room for the terminator. Failures are left out because "-"
    // itself is one character long and would break the check at size 1.
    if (out != "-") CHECK(out.size() < size);
  }
}

// The symbols of this test program, from the symbol-listing tool, when it is installed.
std::vector<std::string> OwnSymbols() {
  char self[4096];
  // readlink writes no terminator, so one byte is held back for the one added below.
  const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
  if (n <= 0) return {};
  self[n] = '\0';
  // A tool that is absent or fails gives way to the next. If none works the list is empty, which
  // the caller treats as a reason to skip.
  for (const char* nm : {"nm", "llvm-nm-19"}) {
    if (!kvt_testing::HaveProgram(nm)) continue;
    const auto listed = kvt_testing::RunProgram({nm, "--defined-only", "-j", self});
    if (!listed.exited || listed.exit_code != 0) continue;
    std::vector<std::string> symbols;
    std::istringstream lines(listed.out);
    std::string line;
    std::set<std::string> seen;
    while (std::getline(lines, line)) {
      // Keeps the first of equal lines and the order of the listing; the set only detects repeats.
      if (line.rfind("_Z", 0) == 0 && seen.insert(line).second) symbols.push_back(line);
    }
    return symbols;
  }
  return {};
}

// Reduces the reference tool's full output to this demangler's short form: parameter lists
// become "()" and trailing qualifiers of member functions go away. Only names without template
// arguments, operators, lambdas, special names and clone suffixes are compared.
bool ShortForm(const std::string& full, std::string* short_form) {
  for (const char* skip :
       {"<", "[", "{", "operator", "(anonymous", "'", " for ", " to ", "decltype", "..."}) {
    if (full.find(skip) != std::string::npos) return false;
  }
  std::string out;
  int depth = 0;
  // Writes "()" at each outermost opening parenthesis and drops what is inside: "Foo::bar(int
  // (*)(char)) const" becomes "Foo::bar() const", and the loop further down removes " const".
  for (char c : full) {
    if (c == '(') {
      if (depth++ == 0) out += "()";
    } else if (c == ')') {
      if (--depth < 0) return false;
    } else if (depth == 0) {
      out += c;
    }
  }
  if (depth != 0) return false;
  // A function's qualifiers are dropped also inside the name, where a local entity of a
  // const member function follows them ("F() const::kTable").
  for (const std::string q : {"() const::", "() volatile::", "() &&::", "() &::"}) {
    // Each replacement removes a qualifier and cannot create the same pattern again, so the search
    // ends.
    for (size_t at; (at = out.find(q)) != std::string::npos;) out.replace(at, q.size(), "()::");
  }
  // Qualifiers can be stacked, so passes repeat until one removes nothing: "f() const &" loses "
  // &" in the first pass and " const" in the second.
  for (bool stripped = true; stripped;) {
    stripped = false;
    for (const std::string q : {" const", " volatile", " &&", " &"}) {
      if (out.size() > q.size() && out.compare(out.size() - q.size(), q.size(), q) == 0) {
        out.erase(out.size() - q.size());
        stripped = true;
      }
    }
  }
  *short_form = out;
  return true;
}

TEST_CASE("agrees with the reference demangler on this program's plain symbols") {
  const std::string tool = kvt_testing::HaveProgram("c++filt")           ? "c++filt"
                           : kvt_testing::HaveProgram("llvm-cxxfilt-19") ? "llvm-cxxfilt-19"
                                                                         : "";
  const std::vector<std::string> symbols = OwnSymbols();
  if (tool.empty() || symbols.empty()) {
    MESSAGE("no reference demangler or symbol lister installed; skipped");
    return;
  }
  std::vector<std::string> candidates;
  std::string input;
  for (const std::string& s : symbols) {
    if (s.find('.') != std::string::npos) continue;  // clone suffixes print differently
    candidates.push_back(s);
    // One name per line, so that the tool's output lines pair up with the candidates by position.
    input += s + "\n";
  }
  const auto reference = kvt_testing::RunProgram({tool}, {}, input);
  REQUIRE(reference.exited);
  std::istringstream lines(reference.out);
  int compared = 0;
  for (const std::string& mangled : candidates) {
    std::string full;
    // Must be read before any continue below; skipping a read would pair every later name with the
    // wrong line.
    REQUIRE(std::getline(lines, full));
    std::string expected;
    // Text equal to the input means the tool did not demangle the name, so there is nothing to
    // compare.
    if (full == mangled || !ShortForm(full, &expected)) continue;
    CAPTURE(mangled);
    CAPTURE(full);
    CHECK(Demangled(mangled) == expected);
    ++compared;
  }
  // The program's own functions alone give hundreds of plain names; far fewer means the
  // comparison did not really run.
  MESSAGE("compared " << compared << " names with " << tool);
  CHECK(compared > 100);
}

}  // namespace
}  // namespace KVTx_corex::debugging_internal
