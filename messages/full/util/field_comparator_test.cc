/*
 * Runs the default comparator over pairs of Kinds messages and checks the verdict for each kind of
 * value. Floating cases go through CompareFloating, which puts one value in each of two new
 * messages and compares that field alone. Tables pair a comparator setup with the expected result,
 * and a separate case follows one comparator as its tolerances are changed in turn. The last case
 * reaches the enum rule through a small subclass and checks that a tolerance on an integer field
 * ends the process.
 */
#include "messages/full/util/field_comparator.h"
#include "messages/testdata/full_kinds.schema.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>

#include <limits>
#include <string>

namespace KVTx_proto2 {
namespace util {
namespace field_comparator_test {

using kvt::fulltest::Kinds;
using Result = FieldComparator::ComparisonResult;
using Float = SimpleFieldComparator::FloatComparison;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A misspelt name stops the test here instead of passing null on. Repeated calls give the same
// descriptor address, which the comparator's tolerance map uses as its key.
const FieldDescriptor* Field(const char* name) {
  const FieldDescriptor* field = Kinds::descriptor()->FindFieldByName(name);
  REQUIRE(field != nullptr);
  return field;
}

// `field` set to `value` (a double, or the float nearest it) in `message`.
void SetFloating(Kinds& message, const FieldDescriptor* field, double value) {
  const Reflection* reflection = message.GetReflection();
  // The float test comes first, so a float field is always set as a singular one; only double
  // fields may be repeated here.
  if (field->cpp_type() == FieldDescriptor::CPPTYPE_FLOAT) {
    reflection->SetFloat(&message, field, static_cast<float>(value));
  } else if (field->is_repeated()) {
    // Appends, so the value is element 0 only in a message whose field was still empty, as in
    // CompareFloating.
    reflection->AddDouble(&message, field, value);
  } else {
    reflection->SetDouble(&message, field, value);
  }
}

Result CompareFloating(DefaultFieldComparator& comparator, const char* name, double value1,
                       double value2) {
  const FieldDescriptor* field = Field(name);
  Kinds message1, message2;
  SetFloating(message1, field, value1);
  SetFloating(message2, field, value2);
  // Index 0 is the one element of a repeated field and is ignored for a singular one. The context
  // can be null because the default comparator does not read it.
  return comparator.Compare(message1, message2, field, 0, 0, nullptr);
}

// Expected results checked against python3 float arithmetic (2**-47 and 2**-18 as the epsilons).
TEST_CASE("floating values compare exactly, approximately or within a tolerance") {
  // How the comparator is set up: untouched, a default fraction of 0.1, a default margin of 0.5,
  // or NaN equal to NaN.
  enum Setup { kNone, kFraction, kMargin, kNaNEqual };
  struct Case {
    Float mode;
    Setup setup;
    const char* field;
    double value1;
    double value2;
    Result expected;
  };
  const Float exact = SimpleFieldComparator::EXACT;
  const Float approximate = SimpleFieldComparator::APPROXIMATE;
  const Result same = FieldComparator::SAME;
  const Result different = FieldComparator::DIFFERENT;
  // Near 1.0 the limit for double is 2**-47, about 7.1e-15, so a difference of 4e-15 passes and
  // 1e-13 does not. For float it is 2**-18, about 3.8e-6, between the 1e-6 and 1e-4 used here.
  // With the fraction, 100 against 109 has a limit of 10.9, and against 112 a limit of 11.2 for a
  // difference of 12.
  const Case cases[] = {
      {exact, kNone, "f64", 0.1 + 0.2, 0.3, different},
      {exact, kNone, "f64", 0.0, -0.0, same},
      {exact, kNone, "f64", kNaN, kNaN, different},
      {exact, kNaNEqual, "f64", kNaN, kNaN, same},
      {exact, kNone, "f64", 1.0, 1.0 + 4e-15, different},
      {approximate, kNone, "f64", 1.0, 1.0 + 4e-15, same},
      {approximate, kNone, "f64", 1.0, 1.0 + 1e-13, different},
      {approximate, kNone, "f64", 1e-15, -1e-15, same},
      {approximate, kNone, "f64", 1e300, kInf, different},
      {approximate, kNone, "f64", kInf, kInf, same},
      {approximate, kNone, "f64", kNaN, kNaN, different},
      {approximate, kNaNEqual, "f64", kNaN, kNaN, same},
      {approximate, kNone, "f32", 1.0, 1.000001, same},
      {approximate, kNone, "f32", 1.0, 1.0001, different},
      {approximate, kFraction, "f64", 100, 109, same},
      {approximate, kFraction, "f64", 100, 112, different},
      {approximate, kFraction, "f32", 100, 112, different},
      {approximate, kFraction, "f64", 1e300, kInf, different},
      {approximate, kMargin, "f64", 3.0, 3.4, same},
      {approximate, kMargin, "f64", 3.0, 3.6, different},
      {approximate, kMargin, "f32", 3.0, 3.4, same},
      // A tolerance waits for the approximate mode.
      {exact, kMargin, "f64", 3.0, 3.4, different},
  };
  for (const Case& c : cases) {
    CAPTURE(c.field);
    CAPTURE(c.value1);
    CAPTURE(c.value2);
    CAPTURE(c.mode);
    // Made anew for each case, because a default tolerance, once set, has no setter that takes it
    // away.
    DefaultFieldComparator comparator;
    comparator.set_float_comparison(c.mode);
    if (c.setup == kFraction) comparator.SetDefaultFractionAndMargin(0.1, 0.0);
    if (c.setup == kMargin) comparator.SetDefaultFractionAndMargin(0.0, 0.5);
    if (c.setup == kNaNEqual) comparator.set_treat_nan_as_equal(true);
    CHECK(CompareFloating(comparator, c.field, c.value1, c.value2) == c.expected);
  }
}

TEST_CASE("a field's own tolerance overrides the default for that field only") {
  DefaultFieldComparator comparator;
  comparator.set_float_comparison(SimpleFieldComparator::APPROXIMATE);
  comparator.SetFractionAndMargin(Field("f64"), 0.0, 0.5);
  // Without a default, other fields keep the epsilon rule.
  CHECK(CompareFloating(comparator, "f64", 3.0, 3.4) == FieldComparator::SAME);
  // The epsilon rule allows only about 1.3e-5 at this size, far less than the difference of 0.4.
  CHECK(CompareFloating(comparator, "f32", 3.0, 3.4) == FieldComparator::DIFFERENT);
  comparator.SetDefaultFractionAndMargin(0.1, 0.0);
  // The field keeps its margin of 0.5, so a difference of 9 fails even though the new default
  // would allow 10.9.
  CHECK(CompareFloating(comparator, "f64", 100, 109) == FieldComparator::DIFFERENT);
  CHECK(CompareFloating(comparator, "ratios", 100, 109) == FieldComparator::SAME);
  comparator.SetFractionAndMargin(Field("f64"), 0.2, 0.0);  // replaces the earlier one
  // The limit is now 0.2 * 112 = 22.4, above the difference of 12.
  CHECK(CompareFloating(comparator, "f64", 100, 112) == FieldComparator::SAME);
}

TEST_CASE("other values compare by their type's rules, repeated ones by element index") {
  Kinds message1, message2;
  message1.set_i32(5);
  message2.set_i32(5);
  // The lists differ in length and order so that the two indexes matter separately: elements 0 and
  // 1 are both 1, elements 2 and 0 are both 3, and elements 1 and 0 are 2 and 3.
  for (int n : {1, 2, 3}) message1.add_numbers(n);
  for (int n : {3, 1}) message2.add_numbers(n);
  message1.set_text("hello");  // the default of the other side's unset field
  // The explicit length keeps what follows the zero byte. The values differ only there, so a
  // comparison that stopped at the zero would call them the same.
  message1.set_data(std::string("a\0b", 3));
  message2.set_data(std::string("a\0c", 3));
  message1.set_color(kvt::fulltest::COLOR_BLUE);
  message2.set_color(kvt::fulltest::COLOR_BLUE);
  // The other message leaves flag unset and the table expects DIFFERENT, so this relies on the
  // field's default being true.
  message1.set_flag(false);
  struct Case {
    const char* field;
    int index1;
    int index2;
    Result expected;
  };
  // The child row expects RECURSE although neither message sets that field: the answer comes from
  // the field's type alone.
  const Case cases[] = {
      {"i32", 7, 9, FieldComparator::SAME},  // singular: the indexes are ignored
      {"numbers", 0, 1, FieldComparator::SAME},      {"numbers", 2, 0, FieldComparator::SAME},
      {"numbers", 1, 0, FieldComparator::DIFFERENT}, {"text", 0, 0, FieldComparator::SAME},
      {"data", 0, 0, FieldComparator::DIFFERENT},    {"color", 0, 0, FieldComparator::SAME},
      {"flag", 0, 0, FieldComparator::DIFFERENT},    {"child", 0, 0, FieldComparator::RECURSE},
  };
  DefaultFieldComparator comparator;
  for (const Case& c : cases) {
    CAPTURE(c.field);
    CHECK(comparator.Compare(message1, message2, Field(c.field), c.index1, c.index2, nullptr) ==
          c.expected);
  }
}

// The using-declaration opens the protected static CompareEnum to the test. It is called on the
// class itself, so no object is made and the result of Compare plays no part.
class EnumComparator : public SimpleFieldComparator {
 public:
  using SimpleFieldComparator::CompareEnum;
  Result Compare(const Message&, const Message&, const FieldDescriptor*, int, int,
                 const FieldContext*) override {
    return RECURSE;
  }
};

TEST_CASE("enum values compare by number, tolerances only on floating fields") {
  const EnumValueDescriptor* red = kvt::fulltest::Color_descriptor()->FindValueByNumber(1);
  const EnumValueDescriptor* large = kvt::fulltest::Kinds_Size_descriptor()->FindValueByNumber(1);
  const EnumValueDescriptor* green = kvt::fulltest::Color_descriptor()->FindValueByNumber(2);
  // Both have number 1 but belong to different enums. If they were one descriptor, the next check
  // would pass even for a comparison by address.
  REQUIRE(red != large);
  CHECK(EnumComparator::CompareEnum(*Field("color"), red, large));
  CHECK_FALSE(EnumComparator::CompareEnum(*Field("color"), red, green));
  // The call ends its process, so the death check has to run it apart from the test's own and
  // match the message it leaves.
  KVT_CHECK_DEATH(DefaultFieldComparator().SetFractionAndMargin(Field("i32"), 0.1, 0),
                  "Field has to be float or double type. Field name is: kvt.fulltest.Kinds.i32");
}

}  // namespace field_comparator_test
}  // namespace util
}  // namespace KVTx_proto2
