/*
 * Turns a table of per-edition defaults into a resolver for one edition and merges feature sets on
 * top of it. Create checks the whole table before it picks an entry, so a resolver starts from a
 * complete set; MergeFeatures then has to check only its own result. Both report a problem as a
 * failed-precondition status and stop at the first one found.
 */
#include "messages/full/feature_resolver.h"

#include "corelib/status/status.h"
#include "messages/full/feature_defaults.h"

#include <algorithm>

namespace KVTx_proto2 {
namespace {

// Makes an owned string for building messages; a number without a name prints as nothing.
std::string Printed(int edition) {
  return std::string(internal::ShortEditionName(static_cast<Edition>(edition)));
}

KVTx_corex::Status Refuse(std::string text) {
  return KVTx_corex::FailedPreconditionError(text);
}

// Every standard feature must end at a value its enum names; features behind extensions are
// the languages' own business.
KVTx_corex::Status ValidateMergedFeatures(const FeatureSet& features) {
  // `last` is the highest number accepted for the feature, and `text` is the message used when
  // `value` falls outside 1 to `last`.
  struct Check {
    int value;
    int last;
    const char* text;
  };
  const Check checks[] = {
      {features.field_presence(), 3,
       "Feature field `field_presence` must resolve to a known value, found "
       "FIELD_PRESENCE_UNKNOWN"},
      {features.enum_type(), 2,
       "Feature field `enum_type` must resolve to a known value, found ENUM_TYPE_UNKNOWN"},
      {features.repeated_field_encoding(), 2,
       "Feature field `repeated_field_encoding` must resolve to a known value, found "
       "REPEATED_FIELD_ENCODING_UNKNOWN"},
      {features.utf8_validation(), 3,
       "Feature field `utf8_validation` must resolve to a known value, found "
       "UTF8_VALIDATION_UNKNOWN"},
      {features.message_encoding(), 2,
       "Feature field `message_encoding` must resolve to a known value, found "
       "MESSAGE_ENCODING_UNKNOWN"},
      {features.json_format(), 2,
       "Feature field `json_format` must resolve to a known value, found JSON_FORMAT_UNKNOWN"},
      {features.enforce_naming_style(), 2,
       "Feature field `enforce_naming_style` must resolve to a known value, found "
       "ENFORCE_NAMING_STYLE_UNKNOWN"},
      {features.default_symbol_visibility(), 4,
       "Feature field `default_symbol_visibility` must resolve to a known value, found "
       "VisibilityFeature::DEFAULT_SYMBOL_VISIBILITY_UNKNOWN"},
  };
  for (const Check& check : checks) {
    // A feature nobody set reads as 0, its enum's UNKNOWN value, and is refused just like one set
    // to 0 explicitly. The order of the table decides which message is given when several features
    // are unresolved.
    if (check.value < 1 || check.value > check.last) return Refuse(check.text);
  }
  return KVTx_corex::OkStatus();
}

}  // namespace

// EDITION_2023 becomes "2023" and EDITION_PROTO3 becomes "PROTO3"; a name without the prefix is
// returned unchanged.
std::string_view internal::ShortEditionName(Edition edition) {
  std::string_view name = Edition_Name(edition);
  constexpr std::string_view kPrefix = "EDITION_";
  if (name.substr(0, kPrefix.size()) == kPrefix) name.remove_prefix(kPrefix.size());
  return name;
}

KVTx_corex::StatusOr<FeatureSet>
internal::GetEditionFeatureSetDefaults(Edition edition, const FeatureSetDefaults& defaults) {
  const auto& entries = defaults.defaults();
  // Finds the first entry later than `edition`, so the one before it is the last at or before it.
  // With entries for LEGACY, PROTO3, 2023 and 2024, asking for 2023 stops at 2024 and the step
  // back gives 2023. The binary search depends on the increasing order that Create enforces.
  auto after =
      std::upper_bound(entries.begin(), entries.end(), edition,
                       [](Edition e, const FeatureSetDefaults_FeatureSetEditionDefault& entry) {
                         return static_cast<int>(e) < static_cast<int>(entry.edition());
                       });
  // Also catches an empty table, where begin and end coincide. Stepping back from the beginning
  // would be undefined.
  if (after == entries.begin()) {
    return Refuse("No valid default found for edition " + Printed(edition));
  }
  --after;
  FeatureSet result(after->fixed_features());
  // Where both halves set the same feature, the overridable value wins.
  result.MergeFrom(after->overridable_features());
  return result;
}

const FeatureSetDefaults& internal::BuiltInFeatureSetDefaultsRecord() {
  // Initialised once even when threads race to the first call, and never deleted, so the reference
  // stays valid during program exit.
  static const FeatureSetDefaults* const record = [] {
    auto* parsed = new FeatureSetDefaults();
    parsed->ParseFromString(std::string(BuiltInFeatureSetDefaults()));
    return parsed;
  }();
  return *record;
}

KVTx_corex::StatusOr<FeatureResolver> FeatureResolver::Create(Edition edition,
                                                              const FeatureSetDefaults& defaults) {
  // Both bounds are inclusive: the minimum and the maximum edition are themselves accepted.
  if (edition < defaults.minimum_edition()) {
    return Refuse("Edition " + Printed(edition) +
                  " is earlier than the minimum supported edition " +
                  Printed(defaults.minimum_edition()));
  }
  if (edition > defaults.maximum_edition()) {
    return Refuse("Edition " + Printed(edition) + " is later than the maximum supported edition " +
                  Printed(defaults.maximum_edition()));
  }
  int previous = EDITION_UNKNOWN;
  for (int i = 0; i < defaults.defaults_size(); ++i) {
    const auto& entry = defaults.defaults(i);
    if (entry.edition() == EDITION_UNKNOWN) {
      return Refuse("Invalid edition " + Printed(entry.edition()) + " specified.");
    }
    // The first entry has no predecessor to compare with. Equal editions are refused as well, so
    // each edition has at most one entry.
    if (i > 0 && entry.edition() <= previous) {
      return Refuse("Feature set defaults are not strictly increasing.  Edition " +
                    Printed(previous) + " is greater than or equal to edition " +
                    Printed(entry.edition()) + ".");
    }
    // Each entry is merged and checked, not just the one wanted, so a broken entry for 2024 also
    // refuses a resolver for 2023.
    FeatureSet merged(entry.fixed_features());
    merged.MergeFrom(entry.overridable_features());
    KVTx_corex::Status valid = ValidateMergedFeatures(merged);
    if (!valid.ok()) return valid;
    previous = entry.edition();
  }
  // Can still fail after the checks above, when `edition` lies within the bounds but before the
  // table's first entry.
  KVTx_corex::StatusOr<FeatureSet> picked =
      internal::GetEditionFeatureSetDefaults(edition, defaults);
  if (!picked.ok()) return picked.status();
  return FeatureResolver(*std::move(picked));
}

KVTx_corex::StatusOr<FeatureSet> FeatureResolver::MergeFeatures(const FeatureSet& parent,
                                                                const FeatureSet& child) const {
  // Later merges win, and a feature left unset doesn't overwrite anything. If the defaults say
  // EXPLICIT, the parent IMPLICIT and the child nothing, the result is IMPLICIT. Starting from the
  // defaults lets a parent be passed with only some features set.
  FeatureSet merged(defaults_);
  merged.MergeFrom(parent);
  merged.MergeFrom(child);
  // Needed although the defaults were checked in Create: a parent or child can explicitly set a
  // feature to its UNKNOWN value and so replace a good one.
  KVTx_corex::Status valid = ValidateMergedFeatures(merged);
  if (!valid.ok()) return valid;
  return merged;
}

}  // namespace KVTx_proto2
