// Features of a built file: what each element wrote, resolved against its parent's and merged by
// the edition's resolver; the fields' features adjusted for required labels, delimited messages,
// the packed option and ctype; and the editions in which the written features exist.

#include "messages/cpp_features.schema.h"
#include "messages/full/descriptor_builder_internal.h"

#include <string>
#include <utility>

namespace KVTx_proto2 {

using ErrorLocation = DescriptorPool::ErrorCollector::ErrorLocation;
using Collector = DescriptorPool::ErrorCollector;

// Appends the enum first and then its values, each under its own full name, to the caller's list.
void DescriptorBuilder::RecordLifetimes(const EnumDescriptor* e, LifetimeEntries& entries) {
  RecordWrittenFeatures(e, e->full_name(), entries);
  for (int v = 0; v < e->value_count_; ++v) {
    RecordWrittenFeatures(e->values_ + v, e->values_[v].full_name(), entries);
  }
}

// Walks the message and everything declared in it, calling itself for nested messages. The entries
// keep the order of this walk, which is the order in which they are later queued.
void DescriptorBuilder::RecordLifetimes(const Descriptor* message, LifetimeEntries& entries) {
  RecordWrittenFeatures(message, message->full_name(), entries);
  for (int i = 0; i < message->enum_type_count_; ++i) {
    RecordLifetimes(message->enum_types_ + i, entries);
  }
  for (int i = 0; i < message->oneof_decl_count_; ++i) {
    RecordWrittenFeatures(message->oneof_decls_ + i, message->oneof_decls_[i].full_name(), entries);
  }
  for (int i = 0; i < message->field_count_; ++i) {
    RecordWrittenFeatures(message->fields_ + i, message->fields_[i].full_name(), entries);
  }
  for (int i = 0; i < message->nested_type_count_; ++i) {
    RecordLifetimes(message->nested_types_ + i, entries);
  }
  for (int i = 0; i < message->extension_count_; ++i) {
    RecordWrittenFeatures(message->extensions_ + i, message->extensions_[i].full_name(), entries);
  }
  // A range has no name of its own: it answers under its message's.
  for (int i = 0; i < message->extension_range_count_; ++i) {
    RecordWrittenFeatures(message->extension_ranges_ + i, message->full_name(), entries);
  }
}

void DescriptorBuilder::QueueFeatureLifetimes(const FileDescriptor* file) {
  // Only what the file wrote is checked, in declaration order; inferred features never are.
  LifetimeEntries entries;
  // The file has no full name in a package, so it answers under its file name.
  RecordWrittenFeatures(file, file->name(), entries);
  for (int i = 0; i < file->message_type_count_; ++i) {
    RecordLifetimes(file->message_types_ + i, entries);
  }
  for (int i = 0; i < file->enum_type_count_; ++i) RecordLifetimes(file->enum_types_ + i, entries);
  for (int i = 0; i < file->extension_count_; ++i) {
    RecordWrittenFeatures(file->extensions_ + i, file->extensions_[i].full_name(), entries);
  }
  for (int i = 0; i < file->service_count_; ++i) {
    const ServiceDescriptor* service = file->services_ + i;
    RecordWrittenFeatures(service, service->full_name(), entries);
    for (int m = 0; m < service->method_count_; ++m) {
      RecordWrittenFeatures(service->methods_ + m, service->methods_[m].full_name(), entries);
    }
  }
  // The names are the pool's own strings: they outlive the validation.
  for (const auto& [features, name] : entries) {
    // Hands over each collected entry along with the file. Nothing is compared with an edition
    // here; that is left to the deferred validation.
    deferred_validation_.ValidateFeatureLifetimes(file, {features, nullptr, name, file->name()});
  }
}

// ---------------------------------------------------------------------------------------------
// Resolution

void DescriptorBuilder::ResolveMessageFeatures(Descriptor* m) {
  // A nested message inherits from the message around it, a top-level one from the file, so the
  // parent must have been resolved already.
  const FeatureSet* parent = m->containing_type_ != nullptr ? m->containing_type_->merged_features_
                                                            : file_->merged_features_;
  // Must come before the loops: the children take this message's merged features as their
  // parent's.
  ResolveFeaturesImpl(m, parent, m->name(), Collector::NAME);
  for (int i = 0; i < m->enum_type_count_; ++i) ResolveEnumFeatures(m->enum_types_ + i);
  for (int i = 0; i < m->oneof_decl_count_; ++i) {
    OneofDescriptor* oneof = m->oneof_decls_ + i;
    // Oneofs come before fields because a field inside a oneof inherits from the oneof and reads
    // its merged features.
    ResolveFeaturesImpl(oneof, m->merged_features_, oneof->name(), Collector::NAME);
  }
  for (int i = 0; i < m->field_count_; ++i) ResolveFieldFeatures(m->fields_ + i);
  for (int i = 0; i < m->nested_type_count_; ++i) ResolveMessageFeatures(m->nested_types_ + i);
  for (int i = 0; i < m->extension_count_; ++i) ResolveFieldFeatures(m->extensions_ + i);
  for (int i = 0; i < m->extension_range_count_; ++i) {
    // Ranges inherit from the message and, having no name, are reported under the message's.
    ResolveFeaturesImpl(m->extension_ranges_ + i, m->merged_features_, m->name(), Collector::NAME);
  }
}

void DescriptorBuilder::ResolveEnumFeatures(EnumDescriptor* e) {
  // Works for both kinds of enum: called from the message's loop, the containing message is
  // already resolved; for a top-level enum the file's features are the parent.
  const FeatureSet* parent = e->containing_type_ != nullptr ? e->containing_type_->merged_features_
                                                            : file_->merged_features_;
  ResolveFeaturesImpl(e, parent, e->name(), Collector::NAME);
  for (int i = 0; i < e->value_count_; ++i) {
    EnumValueDescriptor* value = e->values_ + i;
    ResolveFeaturesImpl(value, e->merged_features_, value->name(), Collector::NAME);
  }
}

void DescriptorBuilder::ResolveFieldFeatures(FieldDescriptor* f) {
  const FeatureSet* parent = file_->merged_features_;
  if (f->is_extension_) {
    // An extension inherits from the message it is declared in, not from the one it extends.
    // Declared at file level it has no such scope and keeps the file's features.
    if (f->scope_.extension_scope != nullptr) parent = f->scope_.extension_scope->merged_features_;
  } else if (f->is_oneof_) {
    // Tested before the containing message, since a oneof's field has both and the oneof is the
    // nearer parent.
    parent = f->scope_.oneof->merged_features_;
  } else if (f->containing_type_ != nullptr) {
    parent = f->containing_type_->merged_features_;
  }
  ResolveFeaturesImpl(f, parent, f->name(), Collector::NAME);
}

// Descriptors and records are paired by index, so both must list fields, extensions and nested
// types in the same order. The records are needed for the type names as written.
void DescriptorBuilder::PostProcessMessageFields(Descriptor* m, const DescriptorProto& proto) {
  for (int i = 0; i < m->field_count_; ++i)
    PostProcessFieldFeatures(m->fields_ + i, proto.field(i));
  for (int i = 0; i < m->extension_count_; ++i) {
    PostProcessFieldFeatures(m->extensions_ + i, proto.extension(i));
  }
  for (int i = 0; i < m->nested_type_count_; ++i) {
    PostProcessMessageFields(m->nested_types_ + i, proto.nested_type(i));
  }
}

void DescriptorBuilder::PostProcessFieldFeatures(FieldDescriptor* f,
                                                 const FieldDescriptorProto& proto) {
  // For an extension the containing type is the extended message, which must not be marked as
  // having required fields because of it; null keeps it out of the steps below.
  Descriptor* parent = const_cast<Descriptor*>(f->is_extension_ ? nullptr : f->containing_type_);
  // Here the feature sets the label, and the block below works the other way, from label to
  // feature. Either spelling of a required field thus ends with both in agreement. Repeated fields
  // keep their label.
  if (f->merged_features_->field_presence() == FeatureSet::LEGACY_REQUIRED &&
      f->label_ == FieldDescriptor::LABEL_OPTIONAL) {
    f->label_ = FieldDescriptor::LABEL_REQUIRED;
  }
  if (f->label_ == FieldDescriptor::LABEL_REQUIRED) {
    // A required field reads as one through its features.
    if (f->merged_features_->field_presence() != FeatureSet::LEGACY_REQUIRED) {
      // Works on a copy because a merged set may be shared with other elements; the field then
      // points to the interned result.
      FeatureSet required(*f->merged_features_);
      required.set_field_presence(FeatureSet::LEGACY_REQUIRED);
      f->merged_features_ = tables_->InternFeatureSet(std::move(required));
    }
    if (parent != nullptr) parent->has_required_fields_ = true;
  }
  const bool in_map_entry = parent != nullptr && parent->options().map_entry();
  // Delimited encoding turns a message field into a group, except in two cases: fields inside a
  // map entry, excluded here, and fields whose type is a map entry, excluded after the lookup.
  // Both remain plain message fields.
  if (f->type_ == FieldDescriptor::TYPE_MESSAGE && !in_map_entry &&
      f->merged_features_->message_encoding() == FeatureSet::DELIMITED) {
    const Symbol type = LookupSymbol(proto.type_name(), f->full_name(),
                                     DescriptorPool::PLACEHOLDER_MESSAGE, LOOKUP_TYPES, false);
    const Descriptor* message = type.descriptor();
    // A null message means that the lookup gave no message type; the field then becomes a group
    // too.
    if (message == nullptr || !message->options().map_entry()) {
      f->type_ = FieldDescriptor::TYPE_GROUP;
    }
  }
  // The packed option of the older syntaxes is their spelling of the encoding feature; is_packed
  // reads the feature only.
  if (file_->edition_ <= EDITION_PROTO3 && f->options_ != &FieldOptions::default_instance() &&
      f->options_->has_packed()) {
    // An explicit false counts as well: packed = false in a proto3 file gives EXPANDED, whatever
    // the inherited encoding says. Without the option the merged feature stays as it is.
    const FeatureSet::RepeatedFieldEncoding encoding =
        f->options_->packed() ? FeatureSet::PACKED : FeatureSet::EXPANDED;
    // Skips the copy and the interning if the feature already agrees with the option.
    if (f->merged_features_->repeated_field_encoding() != encoding) {
      FeatureSet legacy(*f->merged_features_);
      legacy.set_repeated_field_encoding(encoding);
      f->merged_features_ = tables_->InternFeatureSet(std::move(legacy));
    }
  }
  // The comparison with the default instance matters because the option is cleared below, and the
  // shared default must not be written to.
  if (f->options_ != &FieldOptions::default_instance() && f->options_->has_ctype()) {
    // Saved before the option is cleared, since the code further down still needs the value.
    f->legacy_proto_ctype_ = f->options_->ctype();
    const_cast<FieldOptions*>(f->options_)->clear_ctype();
    // The ctype option is the older spelling of the string type: without it a cord or string
    // piece field would read as a plain string, and reflection would write the wrong object.
    // A string type the field's own features set wins.
    const bool own_string_type = f->proto_features_->HasExtension(pb::cpp) &&
                                 f->proto_features_->GetExtension(pb::cpp).has_string_type();
    const int ctype = f->legacy_proto_ctype_;
    // Only CORD and STRING_PIECE are carried over; for another ctype the merged string type stays
    // unchanged.
    if (!own_string_type && (ctype == FieldOptions::CORD || ctype == FieldOptions::STRING_PIECE)) {
      FeatureSet inferred(*f->merged_features_);
      inferred.MutableExtension(pb::cpp)->set_string_type(
          ctype == FieldOptions::CORD ? pb::CppFeatures::CORD : pb::CppFeatures::STRING_PIECE);
      f->merged_features_ = tables_->InternFeatureSet(std::move(inferred));
    }
  }
}

}  // namespace KVTx_proto2
