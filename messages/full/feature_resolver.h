#pragma once

// Resolves the features of a file's elements: the defaults of one edition, picked out of a
// table of defaults, with each element's own features laid over its parent's.

#include "corelib/status/statusor.h"
#include "messages/descriptor.schema.h"

#include <string>
#include <string_view>
#include <vector>

namespace KVTx_proto2 {

class Descriptor;
class FieldDescriptor;

class FeatureResolver {
 public:
  struct ValidationResults {
    std::vector<std::string> errors;
    std::vector<std::string> warnings;
  };
  // The table of defaults that the features' own definitions give: for each edition where a
  // default or a feature's window changes, the values files may override and those the edition
  // fixes. `feature_set` is the pool's FeatureSet type (null is refused); `extensions` are its
  // language-feature extensions.
  static KVTx_corex::StatusOr<FeatureSetDefaults>
  CompileDefaults(const Descriptor* feature_set,
                  const std::vector<const FieldDescriptor*>& extensions, Edition minimum_edition,
                  Edition maximum_edition);
  // A resolver for `edition`, after checking the table: editions within its bounds, entries
  // strictly increasing and each one resolving every standard feature.
  static KVTx_corex::StatusOr<FeatureResolver> Create(Edition edition,
                                                      const FeatureSetDefaults& defaults);
  // The edition's defaults, then the parent's features, then the child's.
  KVTx_corex::StatusOr<FeatureSet> MergeFeatures(const FeatureSet& parent,
                                                 const FeatureSet& child) const;
  const FeatureSet& defaults() const { return defaults_; }
  // Which of the features set in `features` edition `edition` may use: errors for features
  // (and enum values) not yet introduced or already removed, warnings for deprecated ones.
  // Features are read by `pool_descriptor`, the pool's own FeatureSet type, so that language
  // features known only to that pool are checked too; without it nothing can be checked.
  static ValidationResults ValidateFeatureLifetimes(Edition edition, const FeatureSet& features,
                                                    const Descriptor* pool_descriptor);

 private:
  explicit FeatureResolver(FeatureSet defaults) : defaults_(std::move(defaults)) {}
  FeatureSet defaults_;
};

namespace internal {

// The defaults of the last entry at or before `edition`: its fixed features with its
// overridable ones laid over them. The entries must be in increasing order.
KVTx_corex::StatusOr<FeatureSet> GetEditionFeatureSetDefaults(Edition edition,
                                                              const FeatureSetDefaults& defaults);
// The edition as messages print it: its name without "EDITION_", empty for an unnamed number.
std::string_view ShortEditionName(Edition edition);
// The table pools use unless given their own, parsed once.
const FeatureSetDefaults& BuiltInFeatureSetDefaultsRecord();

}  // namespace internal
}  // namespace KVTx_proto2
