// The file-level visibility rule: under the strict file default a nested message or enum may not
// be exported, except an enum whose top-level local message serves only as its namespace.
// Whether a type may be named from another file is decided where it is named (cross-links).

#include "messages/full/descriptor_builder_internal.h"

namespace KVTx_proto2 {

namespace {
constexpr auto kStrict = FeatureSet::VisibilityFeature::STRICT;
}  // namespace

bool DescriptorBuilder::IsEnumNamespaceMessage(const EnumDescriptor* e) {
  const Descriptor* outer = e->containing_type();
  if (outer == nullptr || outer->containing_type() != nullptr) return false;
  const auto fallback = e->merged_features().default_symbol_visibility();
  const bool local =
      outer->visibility_keyword() == VISIBILITY_LOCAL ||
      (outer->visibility_keyword() == VISIBILITY_UNSET &&
       (fallback == FeatureSet::VisibilityFeature::LOCAL_ALL || fallback == kStrict));
  if (!local || outer->reserved_range_count() != 1) return false;
  const Descriptor::ReservedRange* range = outer->reserved_range(0);
  return range->start == 1 || range->end == 19999;
}

void DescriptorBuilder::CheckVisibilityRulesVisit(
    const EnumDescriptor* e, std::vector<const EnumDescriptor*>& nested_enums) {
  if (e->containing_type() != nullptr && !IsEnumNamespaceMessage(e)) nested_enums.push_back(e);
}

void DescriptorBuilder::CheckVisibilityRulesVisit(
    const Descriptor* message, std::vector<const Descriptor*>& nested_messages,
    std::vector<const EnumDescriptor*>& nested_enums) {
  if (message->containing_type() != nullptr) nested_messages.push_back(message);
  for (int i = 0; i < message->enum_type_count(); ++i) {
    CheckVisibilityRulesVisit(message->enum_type(i), nested_enums);
  }
  for (int i = 0; i < message->nested_type_count(); ++i) {
    CheckVisibilityRulesVisit(message->nested_type(i), nested_messages, nested_enums);
  }
}

void DescriptorBuilder::CheckVisibilityRules(const FileDescriptor* file) {
  std::vector<const Descriptor*> nested_messages;
  std::vector<const EnumDescriptor*> nested_enums;
  for (int i = 0; i < file->message_type_count(); ++i) {
    CheckVisibilityRulesVisit(file->message_type(i), nested_messages, nested_enums);
  }
  // Top-level enums are never collected: only nested ones fall under the rule.
  constexpr std::string_view kMoveAdvice =
      " default_symbol_visibility. It must be moved to top-level, ideally in its own file in "
      "order to be `export`.";
  const auto exported_under_strict = [](const auto* d) {
    return d->visibility_keyword() == VISIBILITY_EXPORT &&
           d->merged_features().default_symbol_visibility() == kStrict;
  };
  for (const Descriptor* m : nested_messages) {
    if (!exported_under_strict(m)) continue;
    AddError(m->full_name(), Collector::INPUT_TYPE,
             Quote(m->name()) + " is a nested message and cannot be `export` with STRICT" +
                 std::string(kMoveAdvice));
  }
  for (const EnumDescriptor* e : nested_enums) {
    if (!exported_under_strict(e)) continue;
    AddError(e->full_name(), Collector::INPUT_TYPE,
             Quote(e->name()) + " is a nested enum and cannot be marked `export` with STRICT" +
                 std::string(kMoveAdvice) +
                 " For C++ namespacing of enums in a messages use: `local message "
                 "<OuterNamespace> { export enum " +
                 std::string(e->name()) + " {...} reserved 1 to max; }`");
  }
}

}  // namespace KVTx_proto2
