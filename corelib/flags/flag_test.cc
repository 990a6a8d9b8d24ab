#include "corelib/flags/flag.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace flag_test_types {

// A user-defined value type: negative values print as a text that does not parse back.
struct Odd {
  int v;
};
bool CorexParseFlag(KVTx_corex::string_view text, Odd* dst, std::string* error) {
  int v;
  if (!KVTx_corex::flags_internal::CorexParseFlag(text, &v, error)) {
    *error = "not a number";
    return false;
  }
  dst->v = v;
  return true;
}
std::string CorexUnparseFlag(Odd o) {
  return o.v < 0 ? "negative" : std::to_string(o.v);
}

// Larger than a word: stored under the sequence lock.
struct Triple {
  int64_t a, b, c;
};
bool CorexParseFlag(KVTx_corex::string_view text, Triple* dst, std::string* error) {
  long long a, b, c;
  char tail;
  const std::string s(text);
  if (std::sscanf(s.c_str(), "%lld:%lld:%lld%c", &a, &b, &c, &tail) != 3) return false;
  *dst = {a, b, c};
  return true;
}
std::string CorexUnparseFlag(const Triple& t) {
  return std::to_string(t.a) + ":" + std::to_string(t.b) + ":" + std::to_string(t.c);
}

}  // namespace flag_test_types

using flag_test_types::Odd;
using flag_test_types::Triple;

KVTX_FLAG(bool, test_bool_false, false, "");
KVTX_FLAG(bool, test_bool_true, true, "");
KVTX_FLAG(int, test_int, -7, "");
KVTX_FLAG(uint64_t, test_u64, 0xABABABABABABABABull, "");
KVTX_FLAG(double, test_double, 2.5, "");
KVTX_FLAG(Triple, test_triple, (Triple{1, 2, 3}), "");
KVTX_FLAG(std::string, test_string, "dflt", "");
KVTX_FLAG(std::vector<std::string>, test_list, (std::vector<std::string>{"a", "b"}), "");
KVTX_FLAG(Odd, test_odd, (Odd{1}), "");

namespace KVTx_corex::flags_internal {
namespace {

// The raw value word of a word-kind flag, found as untyped code finds it.
template <typename T>
int64_t RawWord(const Flag<T>& flag) {
  const char* base = reinterpret_cast<const char*>(&flag.impl());
  return reinterpret_cast<const std::atomic<int64_t>*>(base + ValueOffset(&FlagOps<T>))->load();
}

// A flag with a name, for the texts that quote it.
struct NamedIntDefault {
  int value = 10;
  static void Gen(void* p) { new (p) int(NamedIntDefault{}.value); }
};
constinit Flag<int> named_int("named_int", "int", "//dir/named.cc",
                              FlagHelpArg{FlagHelpMsg("help text"), FlagHelpKind::kHelpLiteral},
                              DefaultArg<int, NamedIntDefault>(0));

struct NamedSeverityDefault {
  LogSeverity value = LogSeverity::kWarning;
  static void Gen(void* p) { new (p) LogSeverity(NamedSeverityDefault{}.value); }
};
constinit Flag<LogSeverity>
    named_severity("sev", "", "", FlagHelpArg{FlagHelpMsg("h"), FlagHelpKind::kHelpLiteral},
                   DefaultArg<LogSeverity, NamedSeverityDefault>(0));

struct NamedOddDefault {
  Odd value = Odd{-1};
  static void Gen(void* p) { new (p) Odd(NamedOddDefault{}.value); }
};
constinit Flag<Odd> named_odd("odd", "", "/src/odd.cc",
                              FlagHelpArg{FlagHelpMsg("h"), FlagHelpKind::kHelpLiteral},
                              DefaultArg<Odd, NamedOddDefault>(0));

void CheckChildPassed(const kvt_testing::ChildResult& child) {
  CHECK(child.exited);
  CHECK_MESSAGE(child.exit_code == 0, child.err);
  CHECK_MESSAGE(child.out.find("ERROR") == std::string::npos, child.out);
}

TEST_CASE("the value type decides the storage and literal defaults stay in the flag") {
  CHECK(StorageKind<bool>() == FlagValueStorageKind::kWordWithInitByte);
  CHECK(StorageKind<int>() == FlagValueStorageKind::kWordWithInitByte);
  CHECK(StorageKind<uint64_t>() == FlagValueStorageKind::kAtomicWord);
  CHECK(StorageKind<double>() == FlagValueStorageKind::kAtomicWord);
  CHECK(StorageKind<Triple>() == FlagValueStorageKind::kSeqLockedBuffer);
  CHECK(StorageKind<std::string>() == FlagValueStorageKind::kHeapValue);
  CHECK(StorageKind<std::vector<std::string>>() == FlagValueStorageKind::kHeapValue);

  struct IntGen {
    int value = 3;
    static void Gen(void*) {}
  };
  struct StringGen {
    std::string value = "x";
    static void Gen(void*) {}
  };
  CHECK(DefaultArg<int, IntGen>(0).kind == DefaultSourceKind::kLiteralDefault);
  CHECK(DefaultArg<int, IntGen>(0).source.int_value == 3);
  CHECK(DefaultArg<std::string, StringGen>(0).kind == DefaultSourceKind::kDefaultGenerator);
  CHECK(DefaultArg<Odd, NamedOddDefault>(0).kind == DefaultSourceKind::kDefaultGenerator);
}

TEST_CASE("every storage kind reads its default first and the written value after") {
  const auto child = kvt_testing::RunInChild([] {
    CHECK(RawWord(FLAGS_test_bool_false) == 0);
    CHECK(FLAGS_test_bool_false.Get() == false);
    CHECK(FLAGS_test_bool_true.Get() == true);
    CHECK(RawWord(FLAGS_test_int) == 0);
    CHECK(FLAGS_test_int.Get() == -7);
    CHECK(FLAGS_test_double.Get() == 2.5);
    CHECK(FLAGS_test_triple.Get().c == 3);
    CHECK(FLAGS_test_string.Get() == "dflt");
    CHECK(FLAGS_test_list.Get() == std::vector<std::string>{"a", "b"});
    CHECK(FLAGS_test_odd.Get().v == 1);

    FLAGS_test_bool_false.Set(true);
    FLAGS_test_bool_true.Set(false);
    FLAGS_test_int.Set(123456);
    FLAGS_test_double.Set(-0.25);
    FLAGS_test_triple.Set(Triple{-1, 0, 9});
    FLAGS_test_string.Set("new");
    FLAGS_test_list.Set({});
    FLAGS_test_odd.Set(Odd{5});

    CHECK(FLAGS_test_bool_false.Get() == true);
    CHECK(FLAGS_test_bool_true.Get() == false);
    CHECK(FLAGS_test_int.Get() == 123456);
    CHECK(FLAGS_test_double.Get() == -0.25);
    const Triple t = FLAGS_test_triple.Get();
    CHECK((t.a == -1 && t.b == 0 && t.c == 9));
    CHECK(FLAGS_test_string.Get() == "new");
    CHECK(FLAGS_test_list.Get().empty());
    CHECK(FLAGS_test_odd.Get().v == 5);

    CHECK(FLAGS_test_int.impl().CurrentValue() == "123456");
    CHECK(FLAGS_test_int.impl().DefaultValue() == "-7");
    CHECK(FLAGS_test_triple.impl().CurrentValue() == "-1:0:9");
    CHECK(FLAGS_test_triple.impl().DefaultValue() == "1:2:3");
    CHECK(FLAGS_test_list.impl().CurrentValue() == "");
    CHECK(FLAGS_test_list.impl().DefaultValue() == "a,b");
    CHECK(FLAGS_test_bool_true.impl().CurrentValue() == "false");
    CHECK(FLAGS_test_string.impl().IsModified());
  });
  CheckChildPassed(child);
}

TEST_CASE("an initialised word is never zero and a value equal to the marker still reads") {
  const auto child = kvt_testing::RunInChild([] {
    // Value byte 0, init byte 1.
    CHECK(FLAGS_test_bool_false.Get() == false);
    CHECK(RawWord(FLAGS_test_bool_false) == 0x100);
    CHECK(FLAGS_test_int.Get() == -7);
    CHECK(RawWord(FLAGS_test_int) == 0x1FFFFFFF9);
    FLAGS_test_int.Set(0);
    CHECK(RawWord(FLAGS_test_int) == 0x100000000);
    CHECK(FLAGS_test_int.Get() == 0);

    // The default equals the uninitialised pattern: every read takes the slow path.
    CHECK(FLAGS_test_u64.Get() == 0xABABABABABABABABull);
    CHECK(FLAGS_test_u64.Get() == 0xABABABABABABABABull);
    FLAGS_test_u64.Set(1);
    CHECK(FLAGS_test_u64.Get() == 1);
    FLAGS_test_u64.Set(0xABABABABABABABABull);
    CHECK(FLAGS_test_u64.Get() == 0xABABABABABABABABull);
    CHECK(FLAGS_test_u64.impl().CurrentValue() == "12370169555311111083");
  });
  CheckChildPassed(child);
}

int callback_runs = 0;
int value_seen_by_callback = 0;
void CountingCallback() {
  ++callback_runs;
  // Callbacks run without the flag's lock, so reading the flag here must not deadlock.
  value_seen_by_callback = named_int.Get();
}

TEST_CASE("a callback runs once when installed and after every change, and may read the flag") {
  const auto child = kvt_testing::RunInChild([] {
    named_int.impl().SetCallback(&CountingCallback);
    CHECK(callback_runs == 1);
    CHECK(value_seen_by_callback == 10);
    named_int.Set(11);
    CHECK(callback_runs == 2);
    CHECK(value_seen_by_callback == 11);
    std::string error;
    CHECK(named_int.impl().ParseFrom("12", &error));
    CHECK(callback_runs == 3);
    CHECK(value_seen_by_callback == 12);
    // A failed parse changes nothing and runs nothing.
    CHECK_FALSE(named_int.impl().ParseFrom("x", &error));
    CHECK(callback_runs == 3);
  });
  CheckChildPassed(child);
}

TEST_CASE("parsing modes set the value, set it only while unmodified, or change the default") {
  const auto child = kvt_testing::RunInChild([] {
    FlagImpl& f = named_int.impl();
    std::string error;
    CHECK(f.ModificationCount() == 0);

    // An unmodified flag takes a new default as its value and stays unmodified.
    CHECK(f.ParseFrom("20", kSetDefault, kFromProgram, error));
    CHECK(named_int.Get() == 20);
    CHECK(f.DefaultValue() == "20");
    CHECK_FALSE(f.IsModified());

    CHECK(f.ParseFrom("21", kSetValueIfDefault, kFromCommandLine, error));
    CHECK(named_int.Get() == 21);
    CHECK(f.IsModified());
    CHECK_FALSE(f.IsSpecifiedOnCommandLine());

    // Modified now: kSetValueIfDefault succeeds without changing anything.
    const int64_t count = f.ModificationCount();
    CHECK(f.ParseFrom("22", kSetValueIfDefault, kFromCommandLine, error));
    CHECK(named_int.Get() == 21);
    CHECK(f.ModificationCount() == count);

    // On a modified flag a new default changes only the default.
    CHECK(f.ParseFrom("30", kSetDefault, kFromProgram, error));
    CHECK(named_int.Get() == 21);
    CHECK(f.DefaultValue() == "30");
    CHECK(f.ParseFrom("31", kSetDefault, kFromProgram, error));
    CHECK(f.DefaultValue() == "31");

    CHECK(f.ParseFrom("0x10", kSetValue, kFromCommandLine, error));
    CHECK(named_int.Get() == 16);
    CHECK(f.IsSpecifiedOnCommandLine());
    CHECK(error.empty());
  });
  CheckChildPassed(child);
}

TEST_CASE("an unparsable text leaves the flag unchanged and says why") {
  const auto child = kvt_testing::RunInChild([] {
    std::string error;
    CHECK_FALSE(named_int.impl().ParseFrom("ten", kSetValue, kFromCommandLine, error));
    // The integer parser gives no reason, so the text ends after the flag name.
    CHECK(error == "Illegal value 'ten' specified for flag 'named_int'");
    CHECK(named_int.Get() == 10);
    CHECK_FALSE(named_int.impl().IsModified());
    CHECK_FALSE(named_int.impl().IsSpecifiedOnCommandLine());

    CHECK_FALSE(named_severity.impl().ParseFrom("verbose", &error));
    CHECK(error == "Illegal value 'verbose' specified for flag 'sev'; only integers, "
                   "corex::LogSeverity enumerators, and DFATAL are accepted");
    CHECK(named_severity.Get() == LogSeverity::kWarning);

    CHECK(named_int.impl().ValidateInputValue("0x7fffffff"));
    CHECK_FALSE(named_int.impl().ValidateInputValue("0x80000000"));
    CHECK(named_int.impl().ModificationCount() == 0);
  });
  CheckChildPassed(child);
}

TEST_CASE("a restored state puts back value and bits, unless nothing changed since saving") {
  const auto child = kvt_testing::RunInChild([] {
    named_int.impl().SetCallback(&CountingCallback);
    std::unique_ptr<FlagStateInterface> unchanged = named_int.impl().SaveState();
    unchanged->Restore();
    CHECK(callback_runs == 1);

    std::string error;
    CHECK(named_int.impl().ParseFrom("5", kSetValue, kFromCommandLine, error));
    std::unique_ptr<FlagStateInterface> saved = named_int.impl().SaveState();
    named_int.Set(6);
    CHECK(callback_runs == 3);
    saved->Restore();
    CHECK(callback_runs == 4);
    CHECK(named_int.Get() == 5);
    CHECK(named_int.impl().IsSpecifiedOnCommandLine());

    unchanged->Restore();
    CHECK(named_int.Get() == 10);
    CHECK_FALSE(named_int.impl().IsModified());
    CHECK_FALSE(named_int.impl().IsSpecifiedOnCommandLine());

    FLAGS_test_list.Set({"x"});
    std::unique_ptr<FlagStateInterface> list_state = FLAGS_test_list.impl().SaveState();
    FLAGS_test_list.Set({"y", "z"});
    list_state->Restore();
    CHECK(FLAGS_test_list.Get() == std::vector<std::string>{"x"});

    FLAGS_test_triple.Set(Triple{4, 5, 6});
    std::unique_ptr<FlagStateInterface> triple_state = FLAGS_test_triple.impl().SaveState();
    FLAGS_test_triple.Set(Triple{7, 8, 9});
    triple_state->Restore();
    CHECK(FLAGS_test_triple.Get().b == 5);
  });
  CheckChildPassed(child);
  CHECK(child.err.find("Restore saved value of named_int to: 5") != std::string::npos);
  CHECK(child.err.find("Restore saved value of named_int to: 10") != std::string::npos);
  CHECK(child.err.find("to: 6") == std::string::npos);
}

TEST_CASE("only values that unprotected readers may hold are retired to the freelist") {
  const auto child = kvt_testing::RunInChild([] {
    CHECK(NumLeakedFlagValues() == 0);
    // The default is a candidate; reading it under the lock allows unprotected reads.
    CHECK(FLAGS_test_string.Get() == "dflt");
    FLAGS_test_string.Set("program");
    CHECK(NumLeakedFlagValues() == 1);
    // A value set by the program is never read unprotected, so it is assigned in place.
    CHECK(FLAGS_test_string.Get() == "program");
    FLAGS_test_string.Set("again");
    CHECK(NumLeakedFlagValues() == 1);

    std::string error;
    CHECK(FLAGS_test_string.impl().ParseFrom("cmd", kSetValue, kFromCommandLine, error));
    CHECK(NumLeakedFlagValues() == 1);
    CHECK(FLAGS_test_string.Get() == "cmd");  // marks it read
    CHECK(FLAGS_test_string.Get() == "cmd");  // unprotected
    FLAGS_test_string.Set("after");
    CHECK(NumLeakedFlagValues() == 2);
    CHECK(FLAGS_test_string.Get() == "after");

    // Never read: the candidate is replaced in place.
    CHECK(FLAGS_test_list.impl().ParseFrom("p,q", kSetValue, kFromCommandLine, error));
    FLAGS_test_list.Set({"r"});
    CHECK(NumLeakedFlagValues() == 2);
  });
  CheckChildPassed(child);
}

TEST_CASE("a user type that does not read back is logged but stored") {
  const auto child = kvt_testing::RunInChild([] {
    FLAGS_test_odd.Set(Odd{-3});
    CHECK(FLAGS_test_odd.Get().v == -3);
    FLAGS_test_odd.Set(Odd{4});
    named_odd.impl().CheckDefaultValueParsingRoundtrip();
    named_int.impl().CheckDefaultValueParsingRoundtrip();
  });
  CheckChildPassed(child);
  CHECK(child.err.find("Attempt to set flag '' to invalid value negative") != std::string::npos);
  CHECK(child.err.find("invalid value 4") == std::string::npos);
  CHECK(child.err.find("Flag odd (from src/odd.cc): string form of default value 'negative' "
                       "could not be parsed; error=not a number") != std::string::npos);
  CHECK(child.err.find("named_int") == std::string::npos);
}

TEST_CASE("a flag read as another type stops the process") {
  named_int.impl().AssertValidType(base_internal::FastTypeId<int>(), &GenRuntimeTypeId<int>);
  KVT_CHECK_DEATH(
      named_int.impl().AssertValidType(base_internal::FastTypeId<long>(), &GenRuntimeTypeId<long>),
      "Flag 'named_int' is defined as one type and declared as another");
}

TEST_CASE("descriptions come from the definition, the file name normalised") {
  CHECK(named_int.impl().Name() == "named_int");
  CHECK(named_int.impl().TypeName() == "int");
  CHECK(named_int.impl().Filename() == "dir/named.cc");
  CHECK(named_int.impl().Help() == "help text");
  CHECK(named_int.impl().KVTx_TypeId() == base_internal::FastTypeId<int>());
  CHECK(named_int.impl().IsCorexFlag());
  CHECK_FALSE(named_int.impl().IsRetired());

  const FlagImpl& stripped = FLAGS_test_int.impl();
  CHECK(stripped.Name().empty());
  CHECK(stripped.TypeName().empty());
  CHECK(stripped.Filename().empty());
  CHECK(stripped.Help() == std::string("\1\2\3\4 (unknown) \4\3\2\1"));
  CHECK(stripped.Help().size() == 19);
}

TEST_CASE("readers racing the first read and writers always see a whole value") {
  const auto child = kvt_testing::RunInChild([] {
    const std::string long_a(40, 'a');
    const std::string long_b(40, 'b');
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i) {
      readers.emplace_back([&] {
        while (!stop.load(std::memory_order_relaxed)) {
          const int v = FLAGS_test_int.Get();
          if (v != -7 && v != 1 && v != 2) torn.fetch_add(1);
          const Triple t = FLAGS_test_triple.Get();
          if (!((t.a == 1 && t.b == 2 && t.c == 3) || (t.a == 7 && t.b == 7 && t.c == 7))) {
            torn.fetch_add(1);
          }
          const std::string s = FLAGS_test_string.Get();
          if (s != "dflt" && s != long_a && s != long_b) torn.fetch_add(1);
        }
      });
    }
    std::string error;
    for (int i = 0; i < 2000; ++i) {
      FLAGS_test_int.Set(1 + i % 2);
      FLAGS_test_triple.Set(i % 2 ? Triple{1, 2, 3} : Triple{7, 7, 7});
      // From the command line, so that readers copy without the lock in between.
      FLAGS_test_string.impl().ParseFrom(i % 2 ? long_a : long_b, kSetValue, kFromCommandLine,
                                         error);
    }
    stop = true;
    for (std::thread& t : readers) t.join();
    CHECK(torn.load() == 0);
  });
  CheckChildPassed(child);
}

}  // namespace
}  // namespace KVTx_corex::flags_internal
