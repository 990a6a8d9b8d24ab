// Cross-links of a built file: the type names of fields, extensions and methods resolved to the
// types they denote (placeholders where the pool allows them), default values read in the
// resolved type, and suggested free field numbers for messages whose numbers were refused.

#include "messages/full/descriptor_builder_internal.h"

#include <algorithm>
#include <set>
#include <string>

namespace KVTx_proto2 {

using ErrorLocation = DescriptorPool::ErrorCollector::ErrorLocation;
using Collector = DescriptorPool::ErrorCollector;
using namespace descriptor_builder_names;

namespace descriptor_builder_cross_links {

// An empty text is refused before text[0] is read. A leading digit is refused too, so "E_1" can
// pass while "1E" cannot.
bool IsIdentifier(std::string_view text) {
  if (text.empty() || (text[0] >= '0' && text[0] <= '9')) return false;
  return std::all_of(text.begin(), text.end(), IsIdentifierByte);
}

}  // namespace descriptor_builder_cross_links

using namespace descriptor_builder_cross_links;

// Descriptors and protos are walked side by side by index, so the arrays in the file must have the
// size and order of the proto's lists. An entry out of step would be linked with the names of
// another record. Enums are not visited here, as they hold no type names to resolve.
void DescriptorBuilder::CrossLinkFile(FileDescriptor* file, const FileDescriptorProto& proto) {
  for (int i = 0; i < proto.message_type_size(); ++i) {
    CrossLinkMessage(file->message_types_ + i, proto.message_type(i));
  }
  for (int i = 0; i < proto.extension_size(); ++i) {
    CrossLinkField(file->extensions_ + i, proto.extension(i));
  }
  for (int i = 0; i < proto.service_size(); ++i) {
    CrossLinkService(file->services_ + i, proto.service(i));
  }
}

void DescriptorBuilder::CrossLinkService(ServiceDescriptor* service,
                                         const ServiceDescriptorProto& proto) {
  for (int i = 0; i < proto.method_size(); ++i) {
    CrossLinkMethod(service->methods_ + i, proto.method(i));
  }
}

// Nested messages are linked first, by recursion, then the message's own fields and extensions.
// After that the oneofs get their field runs, and the checks that need finished runs follow. The
// order of the loops matters: the synthetic oneof checks read field counts that the run loop
// completes.
void DescriptorBuilder::CrossLinkMessage(Descriptor* m, const DescriptorProto& proto) {
  for (int i = 0; i < m->nested_type_count_; ++i) {
    CrossLinkMessage(m->nested_types_ + i, proto.nested_type(i));
  }
  for (int i = 0; i < m->field_count_; ++i) CrossLinkField(m->fields_ + i, proto.field(i));
  for (int i = 0; i < m->extension_count_; ++i) {
    CrossLinkField(m->extensions_ + i, proto.extension(i));
  }
  // A oneof holds its fields as a pointer to the first one and a count, which works only when they
  // lie side by side in the message's field array. With fields a (oneof o), b (plain) and c (oneof
  // o), the pass reaches c with a count of 1, sees that b is not in o, and reports the error on b.
  for (int i = 0; i < m->field_count_; ++i) {
    FieldDescriptor* field = m->fields_ + i;
    if (!field->is_oneof_) continue;
    // The field keeps a const pointer to its oneof, but the oneof is still being built here and
    // its run has to be written.
    OneofDescriptor* oneof = const_cast<OneofDescriptor*>(field->scope_.oneof);
    // A count above zero means an earlier field was already added to the run, so i is at least 1
    // and reading fields_[i - 1] stays inside the array.
    if (oneof->field_count_ > 0 &&
        (!m->fields_[i - 1].is_oneof_ || m->fields_[i - 1].scope_.oneof != oneof)) {
      const FieldDescriptor* before = m->fields_ + i - 1;
      AddError(std::string(m->full_name()) + "." + std::string(before->name()), Collector::TYPE,
               "Fields in the same oneof must be defined consecutively. " + Quote(before->name()) +
                   " cannot be defined before the completion of the " + Quote(oneof->name()) +
                   " oneof definition.");
      // The oneof's fields are not one run; it keeps the run it had.
      continue;
    }
    // The run points into the message's own field array; nothing is copied or owned by the oneof.
    if (oneof->field_count_ == 0) oneof->fields_ = field;
    ++oneof->field_count_;
  }
  // Index of the first synthetic oneof in declaration order, or -1 while none has been met.
  int first_synthetic = -1;
  for (int i = 0; i < m->oneof_decl_count_; ++i) {
    const OneofDescriptor* oneof = m->oneof_decls_ + i;
    const std::string oneof_name = std::string(m->full_name()) + "." + std::string(oneof->name());
    if (oneof->field_count_ == 0) {
      AddError(oneof_name, Collector::NAME, "Oneof must have at least one field.");
    }
    // A synthetic oneof wraps exactly one proto3 optional field. The count is tested first, so an
    // empty oneof, reported just above, never has fields_[0] read and counts as not synthetic.
    const bool synthetic = oneof->field_count_ == 1 && oneof->fields_[0].proto3_optional_;
    if (synthetic && first_synthetic < 0) {
      first_synthetic = i;
    } else if (!synthetic && first_synthetic >= 0) {
      // For the order real, synthetic, real, first_synthetic is 1 when the third oneof arrives,
      // and the error is raised there.
      AddError(m->full_name(), Collector::OTHER, "Synthetic oneofs must be after all other oneofs");
    }
  }
  // The reverse check, from field to oneof: a proto3 optional field outside a oneof, or sharing
  // one with other fields, is refused. It needs the final counts, so it cannot be merged into the
  // loop that builds the runs.
  for (int i = 0; i < m->field_count_; ++i) {
    const FieldDescriptor* field = m->fields_ + i;
    if (!field->proto3_optional_) continue;
    const OneofDescriptor* oneof = field->is_oneof_ ? field->scope_.oneof : nullptr;
    if (oneof == nullptr || oneof->field_count_ != 1 || !oneof->fields_[0].proto3_optional_) {
      AddError(m->full_name(), Collector::OTHER,
               "Fields with proto3_optional set must be a member of a one-field oneof");
    }
  }
  // Real oneofs form a prefix of the declarations, so the index of the first synthetic one is also
  // their count. Two real oneofs followed by one synthetic give 2. When the order was broken an
  // error has already been recorded.
  m->real_oneof_decl_count_ = first_synthetic >= 0 ? first_synthetic : m->oneof_decl_count_;
}

// Resolves the extendee, then the type, then the default value, and last registers the field by
// number. Errors that leave nothing to link return at once, so such a field is never registered;
// the others are recorded and linking goes on, so that one build can report several problems.
void DescriptorBuilder::CrossLinkField(FieldDescriptor* f, const FieldDescriptorProto& proto) {
  const std::string full_name(f->full_name());
  if (f->is_extension_ && proto.has_extendee()) {
    // LOOKUP_ALL accepts symbols of other kinds as well, so that a name denoting, say, an enum is
    // reported as not being a message rather than as undefined.
    const Symbol extendee = LookupSymbol(
        proto.extendee(), full_name, DescriptorPool::PLACEHOLDER_EXTENDABLE_MESSAGE, LOOKUP_ALL);
    if (extendee.IsNull()) {
      return AddNotDefinedError(full_name, Collector::EXTENDEE, proto.extendee());
    }
    if (extendee.type() != Symbol::MESSAGE) {
      return AddError(full_name, Collector::EXTENDEE,
                      Quote(proto.extendee()) + " is not a message type.");
    }
    if (pool_->enforce_visibility_ && !extendee.IsVisibleFrom(file_)) {
      return AddError(full_name, Collector::EXTENDEE,
                      extendee.GetVisibilityError(file_, "target of extend"));
    }
    // Set before the number is checked and registered, because both the extension range and the
    // number tables are looked up through the containing type.
    f->containing_type_ = extendee.descriptor();
    if (f->containing_type_->FindExtensionRangeContainingNumber(f->number_) == nullptr) {
      AddError(full_name, Collector::NUMBER,
               Quote(f->containing_type_->full_name()) + " does not declare " +
                   std::to_string(f->number_) + " as an extension number.");
    }
  }
  if (f->is_oneof_ && f->label_ != FieldDescriptor::LABEL_OPTIONAL) {
    AddError(full_name, Collector::NAME,
             "Fields of oneofs must themselves have label LABEL_OPTIONAL.");
  }
  if (proto.has_type_name()) {
    // A weak field whose type is missing is tolerated only when the pool does not enforce weak
    // dependencies. It is also kept out of lazy linking, since its fallback type is chosen right
    // here.
    const bool weak = !pool_->enforce_weak_ && proto.options().weak();
    const bool lazy = pool_->lazily_build_dependencies_ && !weak;
    // Picks the kind of placeholder to make for an unknown name. When the proto gives no type, a
    // default value points to an enum, because messages cannot have defaults.
    const bool expect_enum =
        proto.type() == FieldDescriptorProto::TYPE_ENUM || proto.has_default_value();
    Symbol type = LookupSymbol(proto.type_name(), full_name,
                               expect_enum ? DescriptorPool::PLACEHOLDER_ENUM
                                           : DescriptorPool::PLACEHOLDER_MESSAGE,
                               LOOKUP_TYPES, !lazy);
    // Only a message, group or enum can be found later; any other record is refused rather
    // than left to fail when the type is first asked for.
    if (type.IsNull() && lazy &&
        (f->type_ == FieldDescriptor::TYPE_MESSAGE || f->type_ == FieldDescriptor::TYPE_GROUP ||
         f->type_ == FieldDescriptor::TYPE_ENUM)) {
      // The type name and the default value's text are kept together, as the default of an enum
      // can be read only once its type is known. The field has to be registered here because this
      // return skips the registration at the end of the method.
      f->type_once_ = tables_->AllocateLazyNames({proto.type_name(), proto.default_value()});
      file_tables_->AddFieldByNumber(f);
      if (f->is_extension_) tables_->AddExtension(f);
      return;
    }
    if (type.IsNull() && weak) type = FindSymbol("proto2.Empty");
    if (type.IsNull()) return AddNotDefinedError(full_name, Collector::TYPE, proto.type_name());
    if (pool_->enforce_visibility_ && !type.IsVisibleFrom(file_)) {
      return AddError(full_name, Collector::TYPE, type.GetVisibilityError(file_, ""));
    }
    // Without a declared type the kind of the resolved symbol decides it. This has to come before
    // the cpp_type() tests below, which choose how the field is linked.
    if (!proto.has_type()) {
      if (type.type() == Symbol::MESSAGE) {
        f->type_ = FieldDescriptor::TYPE_MESSAGE;
      } else if (type.type() == Symbol::ENUM) {
        f->type_ = FieldDescriptor::TYPE_ENUM;
      } else {
        return AddError(full_name, Collector::TYPE, Quote(proto.type_name()) + " is not a type.");
      }
    }
    if (f->cpp_type() == FieldDescriptor::CPPTYPE_ENUM) {
      const EnumDescriptor* enum_type = type.enum_descriptor();
      if (enum_type == nullptr) {
        return AddError(full_name, Collector::TYPE,
                        Quote(proto.type_name()) + " is not an enum type.");
      }
      f->type_descriptor_.enum_type = enum_type;
      // The values of a placeholder enum are not known, so a default naming one could not be
      // checked. Dropping the flag sends the field to the branch for enums without a default.
      if (enum_type->is_placeholder()) f->has_default_value_ = false;
      if (f->has_default_value_) {
        const std::string& text = proto.default_value();
        if (!IsIdentifier(text)) {
          AddError(full_name, Collector::DEFAULT_VALUE,
                   "Default value for an enum field must be an identifier.");
        } else {
          // The search starts from the enum's full name but may end at a symbol outside this enum.
          // The test of found->type() therefore refuses a value that belongs to another enum, even
          // though its name matches.
          const Symbol value =
              LookupSymbolNoPlaceholder(text, enum_type->full_name(), LOOKUP_ALL, true);
          const EnumValueDescriptor* found = value.enum_value_descriptor();
          if (found != nullptr && found->type() == enum_type) {
            f->default_value_.enum_value = found;
          } else {
            AddError(full_name, Collector::DEFAULT_VALUE,
                     "Enum type " + Quote(enum_type->full_name()) + " has no value named " +
                         Quote(text) + ".");
          }
        }
      } else if (enum_type->value_count() > 0) {
        // With no default of its own the field takes the first declared value, whatever its
        // number. The count test keeps an enum without values from being indexed.
        f->default_value_.enum_value = enum_type->value(0);
      }
    } else if (f->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
      if (type.type() != Symbol::MESSAGE) {
        return AddError(full_name, Collector::TYPE,
                        Quote(proto.type_name()) + " is not a message type.");
      }
      f->type_descriptor_.message_type = type.descriptor();
      // Whether a field is a map follows from the type it names, so it can be set only after that
      // type is resolved.
      f->is_map_ = type.descriptor()->options().map_entry();
      if (proto.has_default_value()) {
        AddError(full_name, Collector::DEFAULT_VALUE, "Messages can't have default values.");
      }
    } else {
      AddError(full_name, Collector::TYPE, "Field with primitive type has type_name.");
    }
  } else if (f->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE ||
             f->cpp_type() == FieldDescriptor::CPPTYPE_ENUM) {
    AddError(full_name, Collector::TYPE, "Field with message or enum type missing type_name.");
  }
  // An extension whose proto names no extendee has no containing type, and the number tables are
  // looked up by containing type and number.
  if (f->is_extension_ && f->containing_type_ == nullptr) return;
  // Two tables are involved. A clash in the file's own table is an error, reported below. An
  // extension that is new to this file but already present in the pool's table gets only a
  // warning, and the build can go on.
  if (file_tables_->AddFieldByNumber(f)) {
    if (f->is_extension_ && !tables_->AddExtension(f)) {
      // The refused insert means an extension with this type and number is already there, which is
      // why the result is used without a null test.
      const FieldDescriptor* other = tables_->FindExtension(f->containing_type_, f->number_);
      AddWarning(full_name, Collector::NUMBER,
                 "Extension number " + std::to_string(f->number_) + " has already been used in " +
                     Quote(f->containing_type_->full_name()) + " by extension " +
                     Quote(other->full_name()) + " defined in " + other->file()->name() + ".");
    }
    if (f->is_extension_ && proto.has_extendee() &&
        pool_->extension_declaration_level_ ==
            static_cast<uint8_t>(DescriptorPool::ExtDeclEnforcementLevel::kAllExtensions) &&
        pool_->IsReadyForCheckingDescriptorExtDecl(f->containing_type_->full_name())) {
      CheckDescriptorExtensionFields(f, proto);
    }
    return;
  }
  const FieldDescriptor* other = file_tables_->FindFieldByNumber(f->containing_type_, f->number_);
  if (f->is_extension_) {
    AddError(full_name, Collector::NUMBER,
             "Extension number " + std::to_string(f->number_) + " has already been used in " +
                 Quote(f->containing_type_->full_name()) + " by extension " +
                 Quote(other->full_name()) + ".");
    return;
  }
  // One past kMaxNumber is the answer for a message with no free number, and selects the other
  // wording below.
  const int next = NextFreeFieldNumber(f->containing_type_);
  AddError(full_name, Collector::NUMBER,
           "Field number " + std::to_string(f->number_) + " has already been used in " +
               Quote(f->containing_type_->full_name()) + " by field " + Quote(other->name()) +
               ". " +
               (next > FieldDescriptor::kMaxNumber
                    ? std::string("There are no available field numbers")
                    : "Next available field number is " + std::to_string(next)) +
               ".");
}

// Finds the lowest number not covered by a field, an extension range or a reserved range. Fields 1
// and 2 with a reserved range from 3 up to but excluding 5 give the entries 1-1, 2-2 and 3-4; the
// candidate moves 1, 2, 3, 5, and 5 is returned.
int DescriptorBuilder::NextFreeFieldNumber(const Descriptor* m) const {
  // Both ends are inclusive, so the exclusive ends of the declared ranges are lowered by one. The
  // set keeps the entries sorted by start, which the sweep relies on, and 64-bit values keep the
  // steps of one from overflowing.
  std::set<std::pair<int64_t, int64_t>> used;
  for (int i = 0; i < m->field_count(); ++i)
    used.insert({m->field(i)->number(), m->field(i)->number()});
  for (int i = 0; i < m->extension_range_count(); ++i) {
    used.insert({m->extension_range(i)->start_, int64_t{m->extension_range(i)->end_} - 1});
  }
  for (int i = 0; i < m->reserved_range_count(); ++i) {
    used.insert({m->reserved_range(i)->start, int64_t{m->reserved_range(i)->end} - 1});
  }
  int64_t candidate = 1;
  for (const auto& [start, end] : used) {
    if (start > candidate) break;
    // Ranges may overlap, so an entry that ends before the candidate must not pull it back.
    candidate = std::max(candidate, end + 1);
  }
  return static_cast<int>(std::min<int64_t>(candidate, FieldDescriptor::kMaxNumber + int64_t{1}));
}

// Builds one line of free numbers for a top-level message that has a hint. With fields 1, 2 and 5
// and three numbers wanted, the used ranges begin with 1 up to 3 and 5 up to 6, so the text offers
// 3, 4 and 6.
void DescriptorBuilder::SuggestFieldNumbers(const FileDescriptorProto& proto) {
  for (int m = 0; m < file_->message_type_count_; ++m) {
    const Descriptor* message = file_->message_types_ + m;
    auto hint = message_hints_.find(message);
    if (hint == message_hints_.end()) continue;
    int remaining = std::min(3, hint->second.fields_to_suggest);
    if (remaining <= 0) continue;
    // Ranges here are half-open: the second value is the first number after the range.
    std::vector<std::pair<int64_t, int64_t>> used;
    auto add_number = [&](int number) {
      if (number <= 0 || number > FieldDescriptor::kMaxNumber) return;
      // Consecutive fields extend the last range instead of adding one, so fields 1 to 100
      // declared in order take a single entry.
      if (!used.empty() && used.back().second == number) {
        ++used.back().second;
      } else {
        used.push_back({number, int64_t{number} + 1});
      }
    };
    for (int i = 0; i < message->field_count(); ++i) add_number(message->field(i)->number());
    for (int i = 0; i < message->extension_count(); ++i) {
      add_number(message->extension(i)->number());
    }
    // Limits are clamped into the span of field numbers, and ranges left empty or reversed are
    // dropped.
    auto add_range = [&](int64_t from, int64_t to) {
      from = std::clamp<int64_t>(from, 0, FieldDescriptor::kMaxNumber + 1);
      to = std::clamp<int64_t>(to, 0, FieldDescriptor::kMaxNumber + 1);
      if (from < to) used.push_back({from, to});
    };
    for (int i = 0; i < message->reserved_range_count(); ++i) {
      add_range(message->reserved_range(i)->start, message->reserved_range(i)->end);
    }
    for (int i = 0; i < message->extension_range_count(); ++i) {
      add_range(message->extension_range(i)->start_, message->extension_range(i)->end_);
    }
    // Numbers are offered only in front of a used range, so this closing entry lets the gap after
    // the last declared number be used and also stops the sweep at the maximum.
    used.push_back({FieldDescriptor::kMaxNumber, FieldDescriptor::kMaxNumber + int64_t{1}});
    used.push_back({FieldDescriptor::kFirstReservedNumber, FieldDescriptor::kLastReservedNumber});
    // The entries come from several sources in no common order, while the sweep below needs rising
    // starts.
    std::sort(used.begin(), used.end());
    std::string text = "Suggested field numbers for " + std::string(message->full_name()) + ": ";
    int64_t counter = 1;
    bool first = true;
    for (const auto& [from, to] : used) {
      while (remaining > 0 && counter < from) {
        text += (first ? "" : ", ") + std::to_string(counter++);
        first = false;
        --remaining;
      }
      if (remaining == 0) break;
      // The larger value is kept because a range may lie inside an earlier one.
      counter = std::max(counter, to);
    }
    // The list is reported at the location stored with the hint; without a reason on record the
    // text is dropped.
    if (hint->second.has_reason) AddError(message->full_name(), hint->second.location, text);
  }
}

// The counterpart of Set() for a type not found at link time: the descriptor stays null and the
// name is stored through the tables of the file's pool, so the file must already belong to one.
void internal::LazyDescriptor::SetLazy(std::string_view name, const FileDescriptor* file) {
  descriptor_ = nullptr;
  once_ = file->pool()->tables_->AllocateLazyNames({name});
}

void DescriptorBuilder::CrossLinkMethod(MethodDescriptor* method,
                                        const MethodDescriptorProto& proto) {
  const std::string full_name(method->full_name());
  const bool lazy = pool_->lazily_build_dependencies_;
  // Input and output follow the same rules. A name not found in a lazy pool is stored for later
  // instead of being reported; a name found but denoting something else is an error even there.
  // After an error the target is left untouched.
  auto link = [&](const std::string& name, ErrorLocation location, internal::LazyDescriptor* out) {
    const Symbol type =
        LookupSymbol(name, full_name, DescriptorPool::PLACEHOLDER_MESSAGE, LOOKUP_ALL, !lazy);
    if (type.IsNull() && lazy) return out->SetLazy(name, file_);
    if (type.IsNull()) return AddNotDefinedError(full_name, location, name);
    if (type.type() != Symbol::MESSAGE) {
      return AddError(full_name, location, Quote(name) + " is not a message type.");
    }
    out->Set(type.descriptor());
  };
  link(proto.input_type(), Collector::INPUT_TYPE, &method->input_type_);
  // Runs even if the input type failed, so a method with two bad names gets both errors from one
  // build.
  link(proto.output_type(), Collector::OUTPUT_TYPE, &method->output_type_);
}

}  // namespace KVTx_proto2
