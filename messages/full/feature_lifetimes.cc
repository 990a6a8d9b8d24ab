// Feature lifetimes: a feature (or one of its enum values) may be written only in the editions
// between its introduction and its removal; in between, a deprecation only warns.

#include "messages/full/descriptor.h"
#include "messages/full/feature_resolver.h"
#include "messages/full/text_format_internal.h"
#include "messages/full/unknown_field_set.h"

#include <algorithm>
#include <string>
#include <vector>

namespace KVTx_proto2 {

namespace feature_lifetimes {
namespace {

std::string EditionText(int edition) {
  return std::string(internal::ShortEditionName(static_cast<Edition>(edition)));
}

// Compares edition numbers: the introducing edition already allows the feature, the removing one
// no longer does. With introduction in 2023 and removal in 2024, 2023 passes and 2024 is an error.
// Removal is tested before deprecation, so a removed feature gives an error without a deprecation
// warning beside it.
void ValidateSingleFeatureLifetimes(Edition edition, std::string_view name,
                                    const FieldOptions_FeatureSupport& support,
                                    FeatureResolver::ValidationResults* results) {
  if (support.has_edition_introduced() && edition < support.edition_introduced()) {
    results->errors.push_back("Feature " + std::string(name) + " wasn't introduced until edition " +
                              EditionText(support.edition_introduced()) +
                              " and can't be used in edition " + EditionText(edition));
  }
  if (support.has_edition_removed() && edition >= support.edition_removed()) {
    results->errors.push_back("Feature " + std::string(name) + " has been removed in edition " +
                              EditionText(support.edition_removed()) +
                              " and can't be used in edition " + EditionText(edition));
  } else if (support.has_edition_deprecated() && edition >= support.edition_deprecated()) {
    results->warnings.push_back(
        "Feature " + std::string(name) + " has been deprecated in edition " +
        EditionText(support.edition_deprecated()) + ": " + support.deprecation_warning());
  }
}

// Walks the stored features in number order, as reflection lists set fields.
void Walk(Edition edition, const Descriptor* type, const UnknownFieldSet& fields,
          FeatureResolver::ValidationResults* results) {
  // Pointers are sorted, so the set itself keeps its order. The stable sort leaves repeated
  // records of one number in their stored order, which makes the order of the messages
  // predictable.
  std::vector<const UnknownField*> order;
  for (int i = 0; i < fields.field_count(); ++i) order.push_back(&fields.field(i));
  std::stable_sort(order.begin(), order.end(), [](const UnknownField* a, const UnknownField* b) {
    return a->number() < b->number();
  });
  for (const UnknownField* stored : order) {
    const FieldDescriptor* field = type->FindFieldByNumber(stored->number());
    if (field == nullptr) {
      // A number the type doesn't declare may be a language feature: an extension of it, looked up
      // in the pool that owns the type.
      field = type->file()->pool()->FindExtensionByNumber(type, stored->number());
    }
    // Numbers known neither to the type nor to its pool are passed over without an error.
    if (field == nullptr) continue;
    // A message-typed feature is not judged by its own lifetime; only the fields inside it are.
    // The descent needs an extension stored as length-delimited bytes that parse, and anything
    // else is skipped.
    if (field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
      UnknownFieldSet nested;
      if (field->is_extension() && stored->type() == UnknownField::TYPE_LENGTH_DELIMITED &&
          nested.ParseFromString(stored->length_delimited())) {
        Walk(edition, field->message_type(), nested, results);
      }
      continue;
    }
    if (field->cpp_type() == FieldDescriptor::CPPTYPE_ENUM) {
      internal::MapScalarValue value;
      if (!internal::ReadWireScalar(field, *stored, &value)) continue;
      const EnumValueDescriptor* named = field->enum_type()->FindValueByNumber(value.int32);
      // A number the enum doesn't name gives this one error, and the `continue` then bypasses the
      // field's own lifetime check.
      if (named == nullptr) {
        results->errors.push_back("Feature " + std::string(field->full_name()) +
                                  " has no known value " + std::to_string(value.int32));
        continue;
      }
      // The value and its field have separate lifetimes, so one record can be reported twice: here
      // for the value, then below for the field.
      if (named->options().has_feature_support()) {
        ValidateSingleFeatureLifetimes(edition, named->full_name(),
                                       named->options().feature_support(), results);
      }
    }
    if (field->options().has_feature_support()) {
      ValidateSingleFeatureLifetimes(edition, field->full_name(),
                                     field->options().feature_support(), results);
    }
  }
}

}  // namespace
}  // namespace feature_lifetimes

FeatureResolver::ValidationResults
FeatureResolver::ValidateFeatureLifetimes(Edition edition, const FeatureSet& features,
                                          const Descriptor* pool_descriptor) {
  ValidationResults results;
  // The feature set's own record has no descriptor of its own here: read it by the pool's.
  if (pool_descriptor == nullptr) return results;
  UnknownFieldSet fields;
  // Writing the features out and reading them back as unknown fields exposes what is set by number
  // alone, including extensions that the compiled FeatureSet has no type for. Walk can then
  // interpret those numbers by the pool's descriptors.
  fields.ParseFromString(features.SerializeAsString());
  feature_lifetimes::Walk(edition, pool_descriptor, fields, &results);
  return results;
}

}  // namespace KVTx_proto2
