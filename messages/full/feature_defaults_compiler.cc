// Edition defaults compiled from the definitions of the features: each feature field carries its
// defaults per edition and the window of editions it exists in, and the table says, edition by
// edition, what every feature is and whether files may change it.

#include "messages/full/descriptor.h"
#include "messages/full/feature_resolver.h"
#include "messages/full/io/tokenizer.h"
#include "messages/full/text_format_internal.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace KVTx_proto2 {

namespace feature_defaults_compiler {
namespace {

// Every refusal carries the FailedPrecondition code, so callers can tell the cases apart by the
// text alone.
KVTx_corex::Status Refuse(const std::string& text) {
  return KVTx_corex::FailedPreconditionError(text);
}

// Takes a plain int so that members of the edition set and Edition values both fit; gives the
// short name used in the messages, such as 2023 or LEGACY.
std::string Printed(int edition) {
  return std::string(internal::ShortEditionName(static_cast<Edition>(edition)));
}

// Checks one support window on its own: introduced <= deprecated < removed, with a warning present
// exactly when the feature is deprecated. It serves fields and, after merging, single enum values,
// so `name` may be either.
KVTx_corex::Status ValidateFeatureSupport(const FieldOptions_FeatureSupport& support,
                                          std::string_view name) {
  const std::string feature = "Feature " + std::string(name);
  if (support.has_edition_deprecated()) {
    if (support.edition_deprecated() < support.edition_introduced()) {
      return Refuse(feature + " was deprecated before it was introduced.");
    }
    if (!support.has_deprecation_warning()) {
      return Refuse(feature + " is deprecated but does not specify a deprecation warning.");
    }
  } else if (support.has_deprecation_warning()) {
    return Refuse(feature +
                  " specifies a deprecation warning but is not marked deprecated in any edition.");
  }
  if (support.has_edition_removed()) {
    // Without a deprecation the getter gives EDITION_UNKNOWN, which is 0, so a feature removed
    // without one gets past this check. Equality is refused: deprecated and removed both in 2024
    // fails here.
    if (support.edition_deprecated() >= support.edition_removed()) {
      return Refuse(feature + " was deprecated after it was removed.");
    }
    // Catches a removal without deprecation, such as introduced 2024 and removed 2023. Equal
    // editions are accepted and leave the feature no edition in which files may change it.
    if (support.edition_removed() < support.edition_introduced()) {
      return Refuse(feature + " was removed before it was introduced.");
    }
  }
  return KVTx_corex::OkStatus();
}

// Checks each field of a feature message and returns the first problem found. CompileDefaults runs
// it before the other steps, which lean on it: they take a LEGACY default, an introduction edition
// and a singular enum or bool type for granted.
KVTx_corex::Status ValidateDescriptor(const Descriptor* type) {
  if (type->oneof_decl_count() > 0) {
    return Refuse("Type " + std::string(type->full_name()) +
                  " contains unsupported oneof feature fields.");
  }
  for (int i = 0; i < type->field_count(); ++i) {
    const FieldDescriptor* field = type->field(i);
    const std::string prefix = "Feature field " + std::string(field->full_name());
    if (field->is_required()) return Refuse(prefix + " is an unsupported required field.");
    if (field->is_repeated()) return Refuse(prefix + " is an unsupported repeated field.");
    if (field->type() != FieldDescriptor::TYPE_ENUM &&
        field->type() != FieldDescriptor::TYPE_BOOL) {
      return Refuse(prefix + " is not an enum or boolean.");
    }
    const FieldOptions& options = field->options();
    if (options.targets_size() == 0) return Refuse(prefix + " has no target specified.");
    // A LEGACY default gives FillDefaults something to choose in every edition from LEGACY on,
    // even long before the feature was introduced.
    const bool has_legacy_default = std::any_of(
        options.edition_defaults().begin(), options.edition_defaults().end(),
        [](const FieldOptions_EditionDefault& d) { return d.edition() == EDITION_LEGACY; });
    if (!has_legacy_default) {
      return Refuse(prefix + " has no default specified for EDITION_LEGACY, before it was "
                             "introduced.");
    }
    if (!options.has_feature_support()) {
      return Refuse(prefix + " has no feature support specified.");
    }
    const FieldOptions_FeatureSupport& support = options.feature_support();
    if (!support.has_edition_introduced()) {
      return Refuse(prefix + " does not specify the edition it was introduced in.");
    }
    KVTx_corex::Status status = ValidateFeatureSupport(support, field->full_name());
    if (!status.ok()) return status;
    for (const FieldOptions_EditionDefault& d : options.edition_defaults()) {
      // Defaults for editions before 2023 may predate the introduction: a feature introduced in
      // 2023 still needs its LEGACY value. The window is enforced from 2023 on.
      if (d.edition() < EDITION_2023) continue;
      if (d.edition() < support.edition_introduced()) {
        return Refuse(prefix + " has a default specified for edition " + Printed(d.edition()) +
                      ", before it was introduced.");
      }
      // A default in the removal edition itself is accepted; it is the value that FillDefaults
      // then writes as fixed.
      if (support.has_edition_removed() && d.edition() > support.edition_removed()) {
        return Refuse(prefix + " has a default specified for edition " + Printed(d.edition()) +
                      ", after it was removed.");
      }
    }
    if (field->type() != FieldDescriptor::TYPE_ENUM) continue;
    const EnumDescriptor* values = field->enum_type();
    for (int v = 0; v < values->value_count(); ++v) {
      const EnumValueDescriptor* value = values->value(v);
      if (!value->options().has_feature_support()) continue;
      // The value's window overlays the field's, so a value that states only a removal edition
      // inherits the rest from its field. Comparing the merged window with the field's own then
      // keeps the value within the life of its feature.
      FieldOptions_FeatureSupport merged = support;
      merged.MergeFrom(value->options().feature_support());
      status = ValidateFeatureSupport(merged, value->full_name());
      if (!status.ok()) return status;
      const std::string value_prefix = "Feature value " + std::string(value->full_name());
      const std::string suffix = std::string(field->full_name()) + " was.";
      if (merged.edition_introduced() < support.edition_introduced()) {
        return Refuse(value_prefix + " was introduced before feature " + suffix);
      }
      if (support.has_edition_removed() && merged.edition_removed() > support.edition_removed()) {
        return Refuse(value_prefix + " was removed after feature " + suffix);
      }
      if (support.has_edition_deprecated() &&
          merged.edition_deprecated() > support.edition_deprecated()) {
        return Refuse(value_prefix + " was deprecated after feature " + suffix);
      }
    }
  }
  return KVTx_corex::OkStatus();
}

// Gathers the editions at which a value or the fixed/overridable split can change, dropping those
// past `maximum`. The deprecation edition is left out because it alters neither. The set sorts and
// merges repeats across calls, which gives CompileDefaults its ascending, distinct entries.
void CollectEditions(const Descriptor* type, Edition maximum, std::set<int>* editions) {
  for (int i = 0; i < type->field_count(); ++i) {
    const FieldOptions& options = type->field(i)->options();
    const auto add = [&](int edition) {
      if (edition <= maximum) editions->insert(edition);
    };
    add(options.feature_support().edition_introduced());
    if (options.feature_support().has_edition_removed()) {
      add(options.feature_support().edition_removed());
    }
    for (const FieldOptions_EditionDefault& d : options.edition_defaults()) add(d.edition());
  }
}

// One default value as the text format reads a value of the field: an enum value by name or
// number, a bool as true/false (t/f, True/False, 1/0).
bool ParseDefault(const FieldDescriptor* field, const std::string& text,
                  internal::MapScalarValue* value) {
  uint64_t number = 0;
  if (field->type() == FieldDescriptor::TYPE_BOOL) {
    // The limit of 1 makes the parser reject numbers such as 2, so they are an error and not taken
    // as true.
    if (text == "true" || text == "True" || text == "t" ||
        (io::Tokenizer::ParseInteger(text, 1, &number) && number == 1)) {
      value->bool_value = true;
      return true;
    }
    if (text == "false" || text == "False" || text == "f" ||
        (io::Tokenizer::ParseInteger(text, 1, &number) && number == 0)) {
      value->bool_value = false;
      return true;
    }
    return false;
  }
  const EnumValueDescriptor* named = field->enum_type()->FindValueByName(text);
  // Names win over numbers. The limit is the largest int32, so the casts below cannot overflow.
  if (named == nullptr && io::Tokenizer::ParseInteger(text, 2147483647, &number)) {
    named = field->enum_type()->FindValueByNumber(static_cast<int>(number));
    // An open enum keeps a number it has no name for; a closed enum falls through to the refusal.
    if (named == nullptr && !field->enum_type()->is_closed()) {
      value->int32 = static_cast<int32_t>(number);
      return true;
    }
  }
  if (named == nullptr) return false;
  value->int32 = named->number();
  return true;
}

// Appends each feature of `type` for `edition` to the fixed or the overridable bytes.
KVTx_corex::Status FillDefaults(Edition edition, const Descriptor* type, std::string* fixed,
                                std::string* overridable) {
  for (int i = 0; i < type->field_count(); ++i) {
    const FieldDescriptor* field = type->field(i);
    const FieldOptions& options = field->options();
    const FieldOptions_FeatureSupport& support = options.feature_support();
    // The window includes the introduction edition and excludes the removal edition. Introduced in
    // 2023 and removed in 2024, a feature is fixed for PROTO3, overridable for 2023 and fixed
    // again for 2024.
    const bool outside_window =
        options.has_feature_support() &&
        ((support.has_edition_introduced() && edition < support.edition_introduced()) ||
         (support.has_edition_removed() && edition >= support.edition_removed()));
    std::string* target = outside_window ? fixed : overridable;
    // Sorting works on a copy, since the options belong to the descriptor; `chosen` points into
    // this copy and must not outlive the loop pass.
    std::vector<FieldOptions_EditionDefault> defaults(options.edition_defaults().begin(),
                                                      options.edition_defaults().end());
    // Of two defaults for one edition, the one declared later wins.
    std::stable_sort(
        defaults.begin(), defaults.end(),
        [](const FieldOptions_EditionDefault& a, const FieldOptions_EditionDefault& b) {
          return a.edition() < b.edition();
        });
    const FieldOptions_EditionDefault* chosen = nullptr;
    // The sort is ascending, so the last match is the newest default not later than `edition`.
    // With LEGACY EXPLICIT, PROTO3 IMPLICIT and 2023 EXPLICIT, edition 2024 takes the entry of
    // 2023.
    for (const FieldOptions_EditionDefault& d : defaults) {
      if (d.edition() <= edition) chosen = &d;
    }
    if (chosen == nullptr) {
      return Refuse("No valid default found for edition " + Printed(edition) +
                    " in feature field " + std::string(field->full_name()));
    }
    internal::MapScalarValue value;
    if (!ParseDefault(field, chosen->value(), &value)) {
      return Refuse("Parsing error in edition_defaults for feature field " +
                    std::string(field->full_name()) + ". Could not parse: " + chosen->value());
    }
    internal::AppendWireScalar(field, value, target);
  }
  return KVTx_corex::OkStatus();
}

}  // namespace
}  // namespace feature_defaults_compiler

namespace fdc = feature_defaults_compiler;

// Builds the table in three passes: validate the feature set and its extensions, collect the
// editions at which something changes, then write one entry for each. The first failure ends the
// work with its status and no partial table. The range is checked before the null feature set, so
// a call wrong in both ways reports the range.
KVTx_corex::StatusOr<FeatureSetDefaults>
FeatureResolver::CompileDefaults(const Descriptor* feature_set,
                                 const std::vector<const FieldDescriptor*>& extensions,
                                 Edition minimum_edition, Edition maximum_edition) {
  if (minimum_edition > maximum_edition) {
    return fdc::Refuse("Invalid edition range, edition " + fdc::Printed(minimum_edition) +
                       " is newer than edition " + fdc::Printed(maximum_edition));
  }
  if (feature_set == nullptr) {
    return fdc::Refuse("Unable to find definition of proto2.FeatureSet in descriptor pool.");
  }
  KVTx_corex::Status status = fdc::ValidateDescriptor(feature_set);
  if (!status.ok()) return status;
  for (const FieldDescriptor* extension : extensions) {
    if (extension == nullptr) {
      return fdc::Refuse("Unknown extension of " + std::string(feature_set->full_name()) + ".");
    }
    const std::string name(extension->full_name());
    // Compared by address, so the extension must come from a pool that resolves its extendee to
    // this very descriptor.
    if (extension->containing_type() != feature_set) {
      return fdc::Refuse("Extension " + name + " is not an extension of " +
                         std::string(feature_set->full_name()) + ".");
    }
    if (extension->message_type() == nullptr) {
      return fdc::Refuse("FeatureSet extension " + name +
                         " is not of message type.  Feature extensions should always use "
                         "messages to allow for evolution.");
    }
    if (extension->is_repeated()) {
      return fdc::Refuse(
          "Only singular features extensions are supported.  Found repeated extension " + name);
    }
    const Descriptor* type = extension->message_type();
    if (type->extension_count() > 0 || type->extension_range_count() > 0) {
      return fdc::Refuse("Nested extensions in feature extension " + name + " are not supported.");
    }
    status = fdc::ValidateDescriptor(type);
    if (!status.ok()) return status;
  }

  // One set for the feature set and the extensions together: an edition in which only one of them
  // changes still gives an entry holding the features of all.
  std::set<int> editions;
  fdc::CollectEditions(feature_set, maximum_edition, &editions);
  for (const FieldDescriptor* extension : extensions) {
    fdc::CollectEditions(extension->message_type(), maximum_edition, &editions);
  }
  // Also reached when `maximum_edition` lies below every collected edition, since CollectEditions
  // then drops them all.
  if (editions.empty()) {
    // Nothing defines a feature: there is no table to make, which the caller should not ask.
    return fdc::Refuse("No features found in " + std::string(feature_set->full_name()) + ".");
  }
  // With a maximum of LEGACY or later, the LEGACY default required of each field is in the set, so
  // this catches a default for a still earlier edition.
  if (*editions.begin() != EDITION_LEGACY) {
    return fdc::Refuse("Minimum edition " + fdc::Printed(*editions.begin()) +
                       " is not EDITION_LEGACY");
  }
  if (minimum_edition < EDITION_LEGACY) {
    return fdc::Refuse("Minimum edition " + fdc::Printed(minimum_edition) +
                       " is earlier than the oldest valid edition " + fdc::Printed(EDITION_LEGACY));
  }

  FeatureSetDefaults result;
  // The requested range is stored as given, and the minimum does not filter entries: a table from
  // PROTO2 on still starts with the LEGACY entry.
  result.set_minimum_edition(minimum_edition);
  result.set_maximum_edition(maximum_edition);
  for (int edition_number : editions) {
    const Edition edition = static_cast<Edition>(edition_number);
    // Features are collected as wire bytes because their descriptors come from a pool at run time,
    // while the result holds the generated FeatureSet; field numbers connect the two.
    std::string fixed;
    std::string overridable;
    status = fdc::FillDefaults(edition, feature_set, &fixed, &overridable);
    if (!status.ok()) return status;
    for (const FieldDescriptor* extension : extensions) {
      std::string fixed_sub;
      std::string overridable_sub;
      status = fdc::FillDefaults(edition, extension->message_type(), &fixed_sub, &overridable_sub);
      if (!status.ok()) return status;
      // Both sets hold the language-feature message, empty where its features sit in the other.
      internal::AppendWireLengthDelimited(extension->number(), fixed_sub, &fixed);
      internal::AppendWireLengthDelimited(extension->number(), overridable_sub, &overridable);
    }
    FeatureSetDefaults_FeatureSetEditionDefault* entry = result.add_defaults();
    entry->set_edition(edition);
    // The mutable getters set both messages even when their bytes are empty, so each entry carries
    // both sets.
    entry->mutable_fixed_features()->MergeFromString(fixed);
    entry->mutable_overridable_features()->MergeFromString(overridable);
  }
  return result;
}

}  // namespace KVTx_proto2
