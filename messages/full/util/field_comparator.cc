/*
 * Decides whether one field value matches in two messages. SimpleCompare picks the reflection
 * getter by the field's C++ type and turns the outcome into SAME or DIFFERENT, while sub-messages
 * are handed back as RECURSE. Float and double values go on to CompareDoubleOrFloat, which tries
 * plain equality, then the NaN setting, then a tolerance or the built-in epsilon. The two setters
 * only store tolerances, which have no effect until the comparison mode is approximate.
 */
#include "messages/full/util/field_comparator.h"

#include "messages/check_failure.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace KVTx_proto2 {
namespace util {

// The flag, not the values, marks a default as present. A default of 0 and 0 therefore still
// replaces the epsilon rule, and then only equal values match.
void SimpleFieldComparator::SetDefaultFractionAndMargin(double fraction, double margin) {
  default_tolerance_ = Tolerance{fraction, margin};
  has_default_tolerance_ = true;
}

void SimpleFieldComparator::SetFractionAndMargin(const FieldDescriptor* field, double fraction,
                                                 double margin) {
  KVTX_PROTO_CHECK(FieldDescriptor::CPPTYPE_FLOAT == field->cpp_type() ||
                       FieldDescriptor::CPPTYPE_DOUBLE == field->cpp_type(),
                   "Field has to be float or double type. Field name is: " +
                       std::string(field->full_name()));
  // Keyed by descriptor address and assigned as a pair: setting {0.2, 0} after {0, 0.5} leaves no
  // margin. A repeated field has one tolerance for all its elements.
  map_tolerance_[field] = Tolerance{fraction, margin};
}

// Presence is not looked at: an unset singular field reads as its default and equals a field set
// to that value. Indexes go to reflection unchecked, so the caller must keep them in range.
FieldComparator::ComparisonResult
SimpleFieldComparator::SimpleCompare(const Message& message1, const Message& message2,
                                     const FieldDescriptor* field, int index1, int index2,
                                     const FieldContext* /*field_context*/) {
  // The two sides may carry different reflection objects of the same type.
  const Reflection* reflection1 = message1.GetReflection();
  const Reflection* reflection2 = message2.GetReflection();
  const bool repeated = field->is_repeated();
// The expansion has no outer parentheses, so it must stand as a whole argument, as it does below.
#define KVTX_COMPARE_FIELD(Name)                                                                   \
  repeated ? reflection1->GetRepeated##Name(message1, field, index1) ==                            \
                 reflection2->GetRepeated##Name(message2, field, index2)                           \
           : reflection1->Get##Name(message1, field) == reflection2->Get##Name(message2, field)
  switch (field->cpp_type()) {
  case FieldDescriptor::CPPTYPE_INT32:
    return ResultFromBoolean(KVTX_COMPARE_FIELD(Int32));
  case FieldDescriptor::CPPTYPE_INT64:
    return ResultFromBoolean(KVTX_COMPARE_FIELD(Int64));
  case FieldDescriptor::CPPTYPE_UINT32:
    return ResultFromBoolean(KVTX_COMPARE_FIELD(UInt32));
  case FieldDescriptor::CPPTYPE_UINT64:
    return ResultFromBoolean(KVTX_COMPARE_FIELD(UInt64));
  case FieldDescriptor::CPPTYPE_BOOL:
    return ResultFromBoolean(KVTX_COMPARE_FIELD(Bool));
  case FieldDescriptor::CPPTYPE_ENUM:
    // Numbers, not descriptors: an unknown number of an open enum compares as itself.
    return ResultFromBoolean(KVTX_COMPARE_FIELD(EnumValue));
  case FieldDescriptor::CPPTYPE_DOUBLE:
    return ResultFromBoolean(
        repeated ? CompareDouble(*field, reflection1->GetRepeatedDouble(message1, field, index1),
                                 reflection2->GetRepeatedDouble(message2, field, index2))
                 : CompareDouble(*field, reflection1->GetDouble(message1, field),
                                 reflection2->GetDouble(message2, field)));
  // Kept apart from double so that the arithmetic and the epsilon are those of float.
  case FieldDescriptor::CPPTYPE_FLOAT:
    return ResultFromBoolean(
        repeated ? CompareFloat(*field, reflection1->GetRepeatedFloat(message1, field, index1),
                                reflection2->GetRepeatedFloat(message2, field, index2))
                 : CompareFloat(*field, reflection1->GetFloat(message1, field),
                                reflection2->GetFloat(message2, field)));
  case FieldDescriptor::CPPTYPE_STRING: {
    if (repeated) {
      return ResultFromBoolean(reflection1->GetRepeatedString(message1, field, index1) ==
                               reflection2->GetRepeatedString(message2, field, index2));
    }
    // Each side may return a reference into its scratch string, and both references are alive
    // during the comparison, so the two cannot share one.
    std::string scratch1, scratch2;
    return ResultFromBoolean(reflection1->GetStringReference(message1, field, &scratch1) ==
                             reflection2->GetStringReference(message2, field, &scratch2));
  }
  case FieldDescriptor::CPPTYPE_MESSAGE:
    return RECURSE;
  }
#undef KVTX_COMPARE_FIELD
  // Reached when the type matches no case. Nothing is returned after it, so this call must not
  // come back.
  internal::FatalLog(__FILE_NAME__, __LINE__,
                     "No comparison code for field " + std::string(field->full_name()) +
                         " of CppType = " + std::to_string(static_cast<int>(field->cpp_type())));
}

template <typename T>
bool SimpleFieldComparator::CompareDoubleOrFloat(const FieldDescriptor& field, T value1, T value2) {
  // Settles 0.0 against -0.0 and equal infinities, which the finite checks below would otherwise
  // reject.
  if (value1 == value2) return true;
  const bool both_nan = std::isnan(value1) && std::isnan(value2);
  if (float_comparison_ == EXACT) return treat_nan_as_equal_ && both_nan;
  if (treat_nan_as_equal_ && both_nan) return true;

  const Tolerance* tolerance = nullptr;
  // A field's own tolerance hides the default completely; the two are never combined.
  if (const auto it = map_tolerance_.find(&field); it != map_tolerance_.end()) {
    tolerance = &it->second;
  } else if (has_default_tolerance_) {
    tolerance = &default_tolerance_;
  }
  const T abs1 = std::fabs(value1);
  const T abs2 = std::fabs(value2);
  if (tolerance == nullptr) {
    // 32 machine epsilons, relative to the larger value and never below themselves.
    constexpr T kEpsilon = static_cast<T>(32) * std::numeric_limits<T>::epsilon();
    // Needed for tiny values of opposite sign: kEpsilon and -kEpsilon differ by twice kEpsilon,
    // more than the limit below allows.
    if (abs1 <= kEpsilon && abs2 <= kEpsilon) return true;
    // Without this, 1e300 would match infinity, since both the difference and the limit would be
    // infinite.
    if (!std::isfinite(value1) || !std::isfinite(value2)) return false;
    return std::fabs(value1 - value2) <= std::max(kEpsilon * std::max(abs1, abs2), kEpsilon);
  }
  if (!std::isfinite(value1) || !std::isfinite(value2)) return false;
  const T fraction = static_cast<T>(tolerance->fraction);
  const T margin = static_cast<T>(tolerance->margin);
  const T relative = fraction * std::max(abs1, abs2);
  // The more generous of the two limits wins. With fraction 0.1 and margin 0, 100 and 109 differ
  // by 9 within 10.9, while 100 and 112 differ by 12, past 11.2.
  return std::fabs(value1 - value2) <= (relative > margin ? relative : margin);
}

// The template's body is only in this file, so the inline callers in the header link against these
// two instantiations.
template bool SimpleFieldComparator::CompareDoubleOrFloat<double>(const FieldDescriptor&, double,
                                                                  double);
template bool SimpleFieldComparator::CompareDoubleOrFloat<float>(const FieldDescriptor&, float,
                                                                 float);

}  // namespace util
}  // namespace KVTx_proto2
