// Extension declarations: what an extension range says about the extensions that may use it (a
// list of declarations, or one metadata record for a range of one number), checked on the
// declaring message, and every extension compared with the range it lands in. The internal
// descriptor schema's messages get their declarations from a source the host installs.

#include "messages/full/descriptor_builder_internal.h"

#include <limits>
#include <optional>
#include <string>

namespace KVTx_proto2 {

namespace {

// Checks protobuf extensions against what the extended message declares about its extension
// numbers. One pass looks at the message itself and tests each range's declarations or metadata
// for bad numbers, malformed names and duplicates. Another takes a finished extension field, finds
// the range its number lands in, and compares name, type and repeatedness with the entry for that
// number. The pool supplies the enforcement level and, for the descriptor schema's own messages, a
// table that a separate pair of methods uses in place of the range options. Problems are reported
// through AddError, and several checks stop at their first error while others carry on.
constexpr int kDeclarationRequiredFrom = 525000000;
// Exclusive upper bound for numbers in the installed descriptor table. Together with
// kDeclarationRequiredFrom it leaves 525000000 to 535999999 as the numbers an entry may use.
constexpr int kDescriptorPublicZoneFrom = 536000000;
constexpr std::string_view kDescriptorSchemaFile = "net/proto2/proto/descriptor.proto";
constexpr std::string_view kDocumentation = "messages/README.md";

// Extendees whose high extension numbers need no declaration: the options messages and one
// test message.
constexpr std::string_view enforce_undeclared_extension_range_list[] = {
    "kvt_test.UndeclaredExtendee",  "proto2.EnumOptions",   "proto2.EnumValueOptions",
    "proto2.ExtensionRangeOptions", "proto2.FieldOptions",  "proto2.FileOptions",
    "proto2.MessageOptions",        "proto2.MethodOptions", "proto2.OneofOptions",
    "proto2.ServiceOptions"};
// A new extendee has to go in at its sorted place or the build stops here. For example,
// "proto2.EnumOptions" comes before "proto2.EnumValueOptions" because 'O' sorts before 'V'.
static_assert(IsSortedAllowList(enforce_undeclared_extension_range_list));

// Tells built-in type words from names of messages and enums. The words in the list may stand in a
// declaration without a leading dot; anything else, "group" and "message" included, is handled as
// a qualified name.
bool IsNonMessageType(std::string_view type) {
  static constexpr std::string_view kScalars[] = {
      "bool",  "bytes",    "double",   "enum",   "fixed32", "fixed64", "float",  "int32",
      "int64", "sfixed32", "sfixed64", "sint32", "sint64",  "string",  "uint32", "uint64"};
  static_assert(IsSortedAllowList(kScalars));
  return IsAllowlisted(kScalars, type);
}

// Returns the error text for a bad symbol, or nullopt when it is acceptable, so the caller picks
// where to report it. "foo.Bar" fails on the missing dot, while ".foo.Bar" goes on to the
// identifier check. The empty test must come first because symbol[0] is read right after it.
std::optional<std::string> ValidateSymbolForDeclaration(std::string_view symbol) {
  if (symbol.empty() || symbol[0] != '.') {
    return "\"" + std::string(symbol) +
           "\" must have a leading dot to indicate the fully-qualified scope.";
  }
  if (!DescriptorBuilder::ValidateQualifiedName(symbol)) {
    return "\"" + std::string(symbol) + "\" contains invalid identifiers.";
  }
  return std::nullopt;
}

std::string DeclaredTwice(std::string_view full_name) {
  return "Extension field name \"" + std::string(full_name) + "\" is declared multiple times.";
}

// Compares addresses, not contents: a range that was given no options hands out the shared default
// instance. A null range counts as having none, so callers can pass the result of a failed range
// lookup directly.
bool HasOptions(const Descriptor::ExtensionRange* range) {
  return range != nullptr && &range->options() != &ExtensionRangeOptions::default_instance();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Pool settings

bool DescriptorPool::ShouldEnforceExtensionDeclaration(const FieldDescriptor& field) const {
  const Descriptor* extendee = field.containing_type();
  // A MessageSet range that carries no declarations is exempt at every enforcement level. If the
  // extendee is a placeholder, or no range holds the number, the decision falls through to the
  // level below.
  if (extendee->full_name() == "proto2.bridge.MessageSet" && !extendee->is_placeholder()) {
    const Descriptor::ExtensionRange* range =
        extendee->FindExtensionRangeContainingNumber(field.number());
    if (range != nullptr && (!HasOptions(range) || range->options().declaration_size() == 0)) {
      return false;
    }
  }
  switch (static_cast<ExtDeclEnforcementLevel>(extension_declaration_level_)) {
  case ExtDeclEnforcementLevel::kAllExtensions:
    return true;
  case ExtDeclEnforcementLevel::kCustomExtensions:
    // Extensions of messages defined in the descriptor schema file are left out at this level. The
    // match is on the exact file name, so a schema registered under a different path would be
    // enforced like any other file.
    return extendee->file()->name() != kDescriptorSchemaFile;
  default:
    return false;
  }
}

// Only the pointer is stored, so the caller keeps ownership and the object must stay alive for as
// long as the pool may consult it. Null is rejected by the check.
void DescriptorPool::SetDescriptorExtensionDeclaration(
    const internal::DescriptorExtensionDeclaration* ext_decl) {
  KVTX_PROTO_CHECK(ext_decl != nullptr, "");
  descriptor_extension_declaration_ = ext_decl;
}

// True only when a table source is installed and it has an entry for this message.
// ValidateExtensionDeclForDescriptorMessage and CheckDescriptorExtensionFields dereference both
// without testing them, so this must hold before either one gets that far.
bool DescriptorPool::IsReadyForCheckingDescriptorExtDecl(std::string_view message_full_name) const {
  return descriptor_extension_declaration_ != nullptr &&
         descriptor_extension_declaration_->Find(message_full_name) != nullptr;
}

// ---------------------------------------------------------------------------------------------
// Declarations on the extended message

void DescriptorBuilder::ValidateExtensionRangeOptions(const DescriptorProto& proto,
                                                      const Descriptor* m) {
  const std::string_view name = m->full_name();
  // Kept in 64 bits because the message set limit is the largest int32, and the limit + 1 computed
  // below would overflow a 32-bit int.
  const int64_t limit = m->options().message_set_wire_format() ? std::numeric_limits<int32_t>::max()
                                                               : FieldDescriptor::kMaxNumber;
  // This set and the two after it hold views into the proto's strings, not copies, so the proto
  // must not change while they are in use. They are built outside the range loop so that a name
  // used in one range is still known when a later range repeats it.
  const KVTx_corex::flat_hash_set<std::string_view> reserved_names(proto.reserved_name().begin(),
                                                                   proto.reserved_name().end());
  KVTx_corex::flat_hash_set<std::string_view> metadata_names;
  KVTx_corex::flat_hash_set<std::string_view> declared_names;
  for (const DescriptorProto_ExtensionRange& range : proto.extension_range()) {
    // A range's end is exclusive, so limit + 1 is still legal. With the ordinary maximum of
    // 536870911, an end of 536870912 passes and 536870913 is reported. Checking continues after
    // this error.
    if (range.end() > limit + 1) {
      AddError(name, Collector::NUMBER,
               "Extension numbers cannot be greater than " + std::to_string(limit) + ".");
    }
    const ExtensionRangeOptions& options = range.options();
    // Only an explicitly set UNVERIFIED conflicts with declarations. Without the has_verification
    // test, a range that merely left the field unset could be rejected because of the getter's
    // default.
    const bool unverified =
        options.has_verification() && options.verification() == ExtensionRangeOptions::UNVERIFIED;
    if (options.declaration_size() > 0) {
      if (options.has_metadata()) {
        // Returning here ends validation of the whole message, so later ranges are not examined.
        // Errors raised inside the two helper methods end at most the helper's own work, and the
        // loop moves on to the next range.
        return AddError(name, Collector::EXTENDEE,
                        std::string(name) +
                            " cannot declare both `metadata` and `declaration` as extension "
                            "declaration for extension #" +
                            std::to_string(range.start()) + ".");
      }
      if (unverified) {
        return AddError(name, Collector::EXTENDEE,
                        "Cannot mark the extension range as UNVERIFIED when it has extension(s) "
                        "declared.");
      }
      ValidateExtensionDeclaration(name, options.declaration(), range, declared_names);
    } else if (options.has_metadata()) {
      if (unverified) {
        return AddError(name, Collector::EXTENDEE,
                        "Cannot mark the extension range as UNVERIFIED when it has extension(s) "
                        "declared.");
      }
      ValidateExtensionMetadata(name, options.metadata(), range, declared_names, metadata_names,
                                reserved_names);
    }
    // Once per range from the one that named it on: each range is its own report.
    for (int i = 0; i < m->field_count(); ++i) {
      const FieldDescriptor* field = m->field(i);
      if (metadata_names.contains(field->name())) {
        AddError(field->full_name(), Collector::NAME,
                 "Field name " + Quote(field->name()) +
                     " is declared as both a field and an extension.");
      }
    }
  }
}

// Checks the declaration list of one range. Numbers need to be unique only within this list, so
// their set is local; full names must be unique across the message, so that set comes from the
// caller and keeps growing from range to range.
void DescriptorBuilder::ValidateExtensionDeclaration(
    std::string_view message_name,
    const RepeatedPtrField<ExtensionRangeOptions_Declaration>& declarations,
    const DescriptorProto_ExtensionRange& range,
    KVTx_corex::flat_hash_set<std::string_view>& declared_names) {
  KVTx_corex::flat_hash_set<int> numbers;
  for (const ExtensionRangeOptions_Declaration& declaration : declarations) {
    const std::string number = std::to_string(declaration.number());
    // The range is half open: for 100 to 200, a declaration for 199 is fine and one for 200 is an
    // error.
    if (declaration.number() < range.start() || declaration.number() >= range.end()) {
      AddError(message_name, Collector::NUMBER,
               "Extension declaration number " + number + " is not in the extension range.");
    }
    if (!numbers.insert(declaration.number()).second) {
      AddError(message_name, Collector::NUMBER,
               "Extension declaration number " + number + " is declared multiple times.");
    }
    if (!declaration.has_full_name() || !declaration.has_type()) {
      // A declaration may leave out both name and type only when it is reserved, which simply
      // blocks the number. Giving just one of the two is an error even on a reserved entry, and
      // giving neither is an error on an unreserved one. Either way the name checks below are
      // skipped, since there is no complete pair to test.
      if (declaration.has_full_name() != declaration.has_type() || !declaration.reserved()) {
        AddError(message_name, Collector::EXTENDEE,
                 "Extension declaration #" + number +
                     " should have both \"full_name\" and \"type\" set.");
      }
      continue;
    }
    if (!declared_names.insert(declaration.full_name()).second) {
      return AddError(declaration.full_name(), Collector::NAME,
                      DeclaredTwice(declaration.full_name()));
    }
    if (auto error = ValidateSymbolForDeclaration(declaration.full_name())) {
      AddError(message_name, Collector::NAME, *error);
    }
    // Built-in words such as "int32" pass as they are. Any other type must be written with its
    // leading dot, like the full name.
    if (!IsNonMessageType(declaration.type())) {
      if (auto error = ValidateSymbolForDeclaration(declaration.type())) {
        AddError(message_name, Collector::NAME, *error);
      }
    }
  }
}

// Checks the single metadata record of a range. It shares declared_names with the declaration
// lists, so a full name declared in one range and repeated as metadata in another is caught as a
// duplicate.
void DescriptorBuilder::ValidateExtensionMetadata(
    std::string_view message_name, const ExtensionRangeOptions_Metadata& metadata,
    const DescriptorProto_ExtensionRange& range,
    KVTx_corex::flat_hash_set<std::string_view>& declared_names,
    KVTx_corex::flat_hash_set<std::string_view>& metadata_names,
    const KVTx_corex::flat_hash_set<std::string_view>& reserved_names) {
  // A metadata record describes one extension, so the range must cover exactly one number, such as
  // start 100 and end 101. Both sides are widened first because adding 1 to the largest int32
  // start would overflow.
  if (static_cast<int64_t>(range.end()) != static_cast<int64_t>(range.start()) + 1) {
    AddError(message_name, Collector::OTHER,
             Quote(message_name) + " declares a metadata on an extension range that is not of "
                                   "size 1.");
  }
  // Unlike a declaration's type, this one is not required to begin with a dot.
  // CheckExtensionDeclarationFieldType adds the dot before comparing, so "foo.Bar" and ".foo.Bar"
  // name the same type there.
  if (metadata.has_type() && !ValidateQualifiedName(metadata.type())) {
    AddError(message_name, Collector::NAME,
             Quote(metadata.type()) + " contains invalid identifiers.");
  }
  if (metadata.has_full_name()) {
    if (!declared_names.insert(metadata.full_name()).second) {
      return AddError(metadata.full_name(), Collector::NAME, DeclaredTwice(metadata.full_name()));
    }
    if (auto error = ValidateSymbolForDeclaration(metadata.full_name())) {
      AddError(message_name, Collector::NAME, *error);
    }
  }
  if (metadata.has_name()) {
    ValidateSymbolName(metadata.name(), message_name);
    // A repeated short name is reported as a duplicate only; the reserved-name test applies to its
    // first use. The set is also what the caller compares with the message's ordinary field names.
    if (!metadata_names.insert(metadata.name()).second) {
      AddError(metadata.name(), Collector::NAME, DeclaredTwice(metadata.name()));
    } else if (reserved_names.contains(metadata.name())) {
      AddError(metadata.name(), Collector::NAME,
               "Extension field name " + Quote(metadata.name()) + " is reserved.");
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Extensions against the declarations of their range

void DescriptorBuilder::CheckDeclaredExtension(const FieldDescriptor* f,
                                               const FieldDescriptorProto& proto) {
  const Descriptor* extendee = f->containing_type();
  // An extendee with an entry in the installed table is left alone here, because
  // CheckDescriptorExtensionFields holds its extensions to that table.
  if (extendee == nullptr || pool_->IsReadyForCheckingDescriptorExtDecl(extendee->full_name())) {
    return;
  }
  const Descriptor::ExtensionRange* range =
      extendee->FindExtensionRangeContainingNumber(f->number());
  const bool enforce = pool_->ShouldEnforceExtensionDeclaration(*f);
  const ExtensionRangeOptions_Declaration* declared = nullptr;
  if (HasOptions(range)) {
    for (const ExtensionRangeOptions_Declaration& declaration : range->options().declaration()) {
      if (declaration.number() == f->number()) {
        declared = &declaration;
        break;
      }
    }
  }
  const std::string number = std::to_string(f->number());
  const bool has_metadata = HasOptions(range) && range->options().has_metadata();
  // Very high numbers need a declaration even if their range says nothing at all. An extension
  // numbered 525000000 is reported and one numbered 524999999 is not. Metadata counts as a
  // declaration here, and the listed extendees are exempt from this rule alone; the later rules
  // still apply to them.
  if (enforce && declared == nullptr && !has_metadata &&
      !IsAllowlisted(enforce_undeclared_extension_range_list, extendee->full_name()) &&
      f->number() >= kDeclarationRequiredFrom) {
    AddError(f->full_name(), Collector::EXTENDEE,
             "Extension field " + std::string(f->full_name()) + " with number " + number +
                 " does not have a declaration in the extendee message " +
                 std::string(extendee->full_name()) +
                 ", but declarations are required for all extension numbers at " +
                 std::to_string(kDeclarationRequiredFrom) + " and above. See " +
                 std::string(kDocumentation));
  }
  if (!HasOptions(range)) return;
  const ExtensionRangeOptions& options = range->options();
  if (enforce) {
    if (declared != nullptr) {
      // Reserved is tested before anything is compared, since a reserved entry may have no name or
      // type to compare with.
      if (declared->reserved()) {
        return AddError(f->full_name(), Collector::EXTENDEE,
                        "Cannot use number " + number + " for extension field " +
                            std::string(f->full_name()) +
                            ", as it is reserved in the extension declarations for message " +
                            std::string(extendee->full_name()) + ".");
      }
      return CheckExtensionDeclaration(f, proto, declared->full_name(), declared->type(),
                                       declared->repeated());
    }
    // One declaration in a range obliges every extension in it. If a range declares only 100, an
    // enforced extension numbered 101 is reported here, as it would be in a range marked
    // DECLARATION that has no list.
    if (options.declaration_size() > 0 ||
        options.verification() == ExtensionRangeOptions::DECLARATION) {
      if (has_metadata) return;
      return AddError(
          f->full_name(), Collector::EXTENDEE,
          "Missing extension declaration for field " + std::string(f->full_name()) +
              " with number " + number + " in extendee message " +
              std::string(extendee->full_name()) +
              ". An extension range must declare for all extension fields if its verification "
              "state is DECLARATION or there's any declaration in the range already. Otherwise, "
              "consider splitting up the range.");
    }
  }
  // This can be reached with enforcement off, so metadata that gives a type or full name is
  // compared at every level. Metadata with neither imposes nothing on the extension.
  if (has_metadata && (options.metadata().has_type() || options.metadata().has_full_name())) {
    CheckExtensionDeclaration(f, proto, options.metadata().full_name(), options.metadata().type(),
                              options.metadata().is_repeated());
  }
}

void DescriptorBuilder::CheckExtensionDeclaration(const FieldDescriptor* f,
                                                  const FieldDescriptorProto& proto,
                                                  std::string_view declared_full_name,
                                                  std::string_view declared_type,
                                                  bool declared_repeated) {
  // The type goes first because its check gives up once had_errors_ is set; a name or repeatedness
  // error added earlier would hide a type mismatch. An empty type or name means nothing was
  // declared, so that comparison is skipped.
  if (!declared_type.empty()) CheckExtensionDeclarationFieldType(f, proto, declared_type);
  const std::string prefix = Quote(f->containing_type()->full_name()) + " extension field " +
                             std::to_string(f->number()) + " is expected to ";
  // Declared names start with a dot and the descriptor's full name does not, so one is added:
  // "foo.bar" is compared as ".foo.bar".
  const std::string actual_name = "." + std::string(f->full_name());
  if (!declared_full_name.empty() && declared_full_name != actual_name) {
    AddError(f->full_name(), Collector::EXTENDEE,
             prefix + "have field name " + Quote(declared_full_name) + ", not " +
                 Quote(actual_name) + ".");
  }
  // Compared even when name or type was left empty, so metadata that gives only a type still fixes
  // whether the extension is repeated.
  if (declared_repeated != f->is_repeated()) {
    AddError(f->full_name(), Collector::EXTENDEE,
             prefix + "be " + (declared_repeated ? "repeated" : "optional") + ".");
  }
}

void DescriptorBuilder::CheckExtensionDeclarationFieldType(const FieldDescriptor* f,
                                                           const FieldDescriptorProto&,
                                                           std::string_view declared_type) {
  // Once an error is on record the field's type may not have been resolved, and a mismatch
  // reported on top of that could mislead.
  if (had_errors_) return;
  // Scalars are compared by their type word, such as "int32". For messages and enums that word is
  // replaced with the dotted full name, so an enum has to be declared by its own name to match;
  // the bare word "enum" will not.
  std::string actual = f->type_name();
  if (const Descriptor* message = f->message_type()) {
    actual = "." + std::string(message->full_name());
  } else if (const EnumDescriptor* e = f->enum_type()) {
    actual = "." + std::string(e->full_name());
  }
  if (had_errors_) return;
  std::string expected(declared_type);
  // Brings both sides to one form: "foo.Bar" becomes ".foo.Bar", while "int32" is kept, since a
  // dot would turn it into a message name.
  if (!IsNonMessageType(expected) && (expected.empty() || expected[0] != '.')) {
    expected = "." + expected;
  }
  if (expected != actual) {
    AddError(f->full_name(), Collector::EXTENDEE,
             Quote(f->containing_type()->full_name()) + " extension field " +
                 std::to_string(f->number()) + " is expected to be type " + Quote(expected) +
                 ", not " + Quote(actual) + ".");
  }
}

// ---------------------------------------------------------------------------------------------
// The internal descriptor schema's messages

void DescriptorBuilder::ValidateExtensionDeclForDescriptorMessage(const Descriptor* m) {
  // A message without extension ranges has nothing to check, and the table is not looked up for
  // it.
  if (m->extension_range_count() == 0) return;
  const internal::DescriptorExtensionDeclaration::Table* table =
      pool_->descriptor_extension_declaration_->Find(m->full_name());
  const std::string_view name = m->full_name();
  const std::string min = std::to_string(kDeclarationRequiredFrom);
  // Holds views, so the names must stay alive in the table until the loop is done.
  KVTx_corex::flat_hash_set<std::string_view> seen;
  // The limits are tested on the declaration's own number, while the range lookup here and the
  // match in CheckDescriptorExtensionFields go by the table key. An entry should carry the same
  // number in both places.
  for (const auto& [key, declaration] : *table) {
    const int number = declaration.number();
    const std::string text = std::to_string(number);
    if (number <= 0) {
      return AddError(name, Collector::NAME,
                      "Descriptor extension declaration must have an extension number >= " + min +
                          ".");
    }
    if (number < kDeclarationRequiredFrom) {
      return AddError(name, Collector::NAME,
                      "Descriptor extension declaration must not declare a number smaller than " +
                          min + ".");
    }
    if (number >= kDescriptorPublicZoneFrom) {
      return AddError(name, Collector::EXTENDEE,
                      "Cannot declare extension field " + declaration.full_name() +
                          " with number " + text + " for descriptor message type " +
                          std::string(name) +
                          ", as it falls into the public extension declaration zone (from " +
                          std::to_string(kDescriptorPublicZoneFrom) + " to max). See " +
                          std::string(kDocumentation));
    }
    if (m->FindExtensionRangeContainingNumber(key) == nullptr) {
      AddError(name, Collector::NUMBER,
               "Extension declaration number " + std::to_string(key) +
                   " is not in the extension range(s).");
    }
    const std::string& full_name = declaration.full_name();
    const std::string& type = declaration.type();
    if (full_name.empty() || type.empty()) {
      if (!full_name.empty() || !type.empty() || !declaration.reserved()) {
        AddError(name, Collector::NAME,
                 "Extension declaration #" + text +
                     " should have both \"field_name\" and \"type\" set.");
      }
      return;
    }
    // Name and type are both non-empty from here on, which is what makes reading their first
    // character valid here and in the type test below.
    if (full_name[0] != '.') {
      return AddError(name, Collector::NAME,
                      "Extension declaration #" + text +
                          ": missing a required leading \".\" of the field name " +
                          Quote(full_name) + " to indicate the fully-qualified scope.");
    }
    if (!seen.insert(full_name).second) {
      return AddError(name, Collector::NAME,
                      "Extension declaration field name " + Quote(full_name) +
                          " is defined multiple times as extension declarations.");
    }
    if (!IsNonMessageType(type) && type[0] != '.') {
      AddError(name, Collector::NAME,
               "Extension declaration #" + text +
                   ": missing a required leading \".\" of the type " + Quote(type) +
                   " to indicate the fully-qualified scope.");
    }
  }
}

void DescriptorBuilder::CheckDescriptorExtensionFields(const FieldDescriptor* f,
                                                       const FieldDescriptorProto& proto) {
  const Descriptor* extendee = f->containing_type();
  const internal::DescriptorExtensionDeclaration::Table* table =
      pool_->descriptor_extension_declaration_->Find(extendee->full_name());
  const std::string number = std::to_string(f->number());
  // Looks for the entry keyed by this extension's number. A match settles the matter and returns,
  // so the rule after the loop applies only to extensions the table does not mention.
  for (const auto& [key, declaration] : *table) {
    if (key != f->number()) continue;
    if (declaration.reserved()) {
      return AddError(f->full_name(), Collector::EXTENDEE,
                      "Cannot use number " + number + " for extension field " +
                          std::string(f->full_name()) +
                          ", as it is reserved in the extension declarations for descriptor "
                          "message " +
                          std::string(extendee->full_name()) + ".");
    }
    // Runs before the other comparisons for the same reason as in CheckExtensionDeclaration: it
    // does nothing once an error has been recorded.
    CheckExtensionDeclarationFieldType(f, proto, declaration.type());
    const std::string prefix =
        Quote(extendee->full_name()) + " extension field " + number + " is expected to ";
    if (declaration.repeated() != f->is_repeated()) {
      AddError(f->full_name(), Collector::EXTENDEE,
               prefix + "be " + (declaration.repeated() ? "" : "non-") + "repeated.");
    }
    const std::string actual_name = "." + std::string(f->full_name());
    // There is no exemption for an empty declared name here, so an unreserved entry must give the
    // exact dotted name.
    if (declaration.full_name() != actual_name) {
      AddError(f->full_name(), Collector::EXTENDEE,
               prefix + "have field name " + Quote(declaration.full_name()) + ", not " +
                   Quote(actual_name) + ".");
    }
    return;
  }
  // Extensions missing from the table are accepted below the threshold. The message spells the
  // limit out as "525 million", so that text has to be edited along with kDeclarationRequiredFrom.
  if (f->number() >= kDeclarationRequiredFrom) {
    AddError(f->full_name(), Collector::EXTENDEE,
             "Descriptor extension field " + std::string(f->full_name()) + " with number " +
                 number + " does not have a declaration in the extendee message " +
                 std::string(extendee->full_name()) +
                 ", but declarations are required for all extension numbers at 525 million and "
                 "above. See " +
                 std::string(kDocumentation));
  }
}

}  // namespace KVTx_proto2
