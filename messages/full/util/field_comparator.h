#pragma once

// Field comparators: whether one value of one field is the same in two messages of one type,
// different, or a sub-message the caller compares field by field. Floating values compare
// exactly or approximately, with a tolerance per field or a default one.
//
// Comparing reads only the settings and the messages: one comparator may serve several threads
// while no thread changes its settings. The setters are unsynchronised.

#include "corelib/container/flat_hash_map.h"
#include "messages/full/descriptor.h"
#include "messages/full/message.h"

namespace KVTx_proto2 {
namespace util {

class MessageDifferencer;
// The path to the compared field, built by the differencer for each comparison.
class FieldContext;

class FieldComparator {
 public:
  enum ComparisonResult {
    SAME = 0,
    DIFFERENT = 1,
    // No opinion: the caller compares the two sub-messages field by field.
    RECURSE = 2,
  };

  FieldComparator() = default;
  FieldComparator(const FieldComparator&) = delete;
  FieldComparator& operator=(const FieldComparator&) = delete;
  virtual ~FieldComparator() = default;

  // `index1` and `index2` pick the elements of a repeated field; singular fields ignore them.
  virtual ComparisonResult Compare(const Message& message1, const Message& message2,
                                   const FieldDescriptor* field, int index1, int index2,
                                   const FieldContext* field_context) = 0;
};

// The value rules and floating tolerances, for comparators to build on.
class SimpleFieldComparator : public FieldComparator {
 public:
  enum FloatComparison {
    EXACT = 0,
    APPROXIMATE = 1,
  };

  struct Tolerance {
    double fraction = 0.0;
    double margin = 0.0;
  };

  void set_float_comparison(FloatComparison comparison) { float_comparison_ = comparison; }
  FloatComparison float_comparison() const { return float_comparison_; }
  void set_treat_nan_as_equal(bool treat_nan_as_equal) { treat_nan_as_equal_ = treat_nan_as_equal; }
  bool treat_nan_as_equal() const { return treat_nan_as_equal_; }

  // For every float or double field without a tolerance of its own; values are not checked.
  void SetDefaultFractionAndMargin(double fraction, double margin);
  // Replaces the field's tolerance; a field that is neither float nor double ends the process.
  void SetFractionAndMargin(const FieldDescriptor* field, double fraction, double margin);

 protected:
  ComparisonResult SimpleCompare(const Message& message1, const Message& message2,
                                 const FieldDescriptor* field, int index1, int index2,
                                 const FieldContext* field_context);

  static ComparisonResult ResultFromBoolean(bool same) { return same ? SAME : DIFFERENT; }
  bool CompareDouble(const FieldDescriptor& field, double value1, double value2) {
    return CompareDoubleOrFloat(field, value1, value2);
  }
  bool CompareFloat(const FieldDescriptor& field, float value1, float value2) {
    return CompareDoubleOrFloat(field, value1, value2);
  }
  // By number only: two descriptors of one number are the same value.
  static bool CompareEnum(const FieldDescriptor& field, const EnumValueDescriptor* value1,
                          const EnumValueDescriptor* value2) {
    return value1->number() == value2->number();
  }

  template <typename T>
  bool CompareDoubleOrFloat(const FieldDescriptor& field, T value1, T value2);

  // Compares two sub-messages with the differencer's settings, at the context's path; messages
  // of two different types are different without asking the differencer.
  bool CompareWithDifferencer(MessageDifferencer* differencer, const Message& message1,
                              const Message& message2, const FieldContext* field_context);

 private:
  FloatComparison float_comparison_ = EXACT;
  bool treat_nan_as_equal_ = false;
  bool has_default_tolerance_ = false;
  Tolerance default_tolerance_;
  KVTx_corex::flat_hash_map<const FieldDescriptor*, Tolerance> map_tolerance_;
};

class DefaultFieldComparator final : public SimpleFieldComparator {
 public:
  ComparisonResult Compare(const Message& message1, const Message& message2,
                           const FieldDescriptor* field, int index1, int index2,
                           const FieldContext* field_context) override {
    return SimpleCompare(message1, message2, field, index1, index2, field_context);
  }
};

}  // namespace util
}  // namespace KVTx_proto2
