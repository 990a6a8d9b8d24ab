/*
 * Turns a FileDescriptorProto into a linked tree of descriptors inside a pool, and can leave type
 * and import lookups to be done on first use. Build takes a checkpoint on the pool's tables, hands
 * the proto to a Builder, then either clears the checkpoint or rolls back to it. The Builder plans
 * the memory it needs, fills in the descriptors while registering their names, and only then
 * resolves what fields and methods refer to. Problems met on the way are recorded rather than
 * thrown, and they decide at the end whether a file is returned. A successful build also leaves
 * its allocation totals for the same thread to read.
 */
#include "messages/full/descriptor_test_builder_for_test.h"

#include "corelib/strings/escaping.h"
#include "messages/full/descriptor_internal.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <new>

namespace KVTx_proto2 {
namespace internal {
namespace {

// One set per thread, all zeros until a build on that thread succeeds. A failed build leaves the
// earlier numbers in place.
thread_local int last_totals[kFlatRegionCount];

}  // namespace

// Returns a pointer to the live array, not a copy, so the next successful build on this thread
// overwrites what the caller sees. It has kFlatRegionCount entries.
const int* TestFileBuilder::LastTotals() {
  return last_totals;
}

// State for a single build. Run is called once per object, since the allocator plan, the pending
// lists and the error text are not reset.
struct TestFileBuilder::Builder {
  Builder(DescriptorPool* pool, DescriptorPool::Tables* tables, bool lazy)
      : pool(pool), tables(tables), lazy(lazy) {}

  // A once-flag followed by NUL-terminated names, as lazily resolved parts keep them.
  KVTx_corex::once_flag* LazyNames(const std::vector<std::string_view>& names) {
    // This memory comes from the tables and not from alloc, so the plan made for alloc is the same
    // for lazy and eager builds.
    return tables->AllocateLazyNames(names);
  }

  DescriptorPool* pool;
  DescriptorPool::Tables* tables;
  // Types, imports and method types are left to be found on first use.
  bool lazy;
  // Filled in two phases: sizes are planned first, then handed out. An allocation added to this
  // struct needs a matching entry in the planning step.
  FlatAllocator alloc;
  FileDescriptor* file = nullptr;
  // Holds the lookups local to this file: short name under a parent, field by number and enum
  // value by number. Names that must be unique across the pool go to tables instead.
  FileDescriptorTables* file_tables = nullptr;
  std::string error;
  // Fields whose types are resolved once every symbol of the file is in.
  std::vector<std::pair<FieldDescriptor*, const FieldDescriptorProto*>> pending_fields;
  // Services are built before messages, so a method's request and response types cannot be looked
  // up when the method is created.
  std::vector<std::pair<MethodDescriptor*, const MethodDescriptorProto*>> pending_methods;

  // Keeps only the first message, as later failures are often just consequences of it. Building
  // carries on after a call, and Run checks the text at its end.
  void Fail(std::string text) {
    if (error.empty()) error = std::move(text);
  }

  // Enters a symbol twice: pool-wide by full name and in this file by parent and short name.
  // Message M in package p becomes "p.M" in the first and "M" under the file in the second. Both
  // are attempted even if the first fails.
  template <typename T>
  void Register(std::string_view full_name, const void* parent, std::string_view name, T sym) {
    if (!tables->AddSymbol(full_name, sym)) Fail("\"" + std::string(full_name) + "\" is taken");
    if (!file_tables->AddAliasUnderParent(parent, name, sym)) {
      Fail("\"" + std::string(name) + "\" is taken in its scope");
    }
  }

  // An element without options points at the shared default instance and takes no room in the
  // allocator, so planning has to count options only where the proto has them.
  template <typename Options>
  const Options* CopyOptions(const auto& proto) {
    if (!proto.has_options()) return &Options::default_instance();
    Options* copy = alloc.AllocateArray<Options>(1);
    copy->CopyFrom(proto.options());
    return copy;
  }
  // Looks only at features written on the element itself and inherits nothing from its parent.
  // Callers store the result as both the proto and the merged features. Interning keeps the set in
  // the tables, so the result does not depend on the temporary built here.
  const FeatureSet* SourceFeatures(const auto& proto) {
    if (!proto.has_options() || !proto.options().has_features()) {
      return &FeatureSet::default_instance();
    }
    return tables->InternFeatureSet(FeatureSet(proto.options().features()));
  }

  // A null parent means the enums sit at file level. The array is handed back through out before
  // it is filled, so the owner is already linked to it.
  void BuildEnums(const RepeatedPtrField<EnumDescriptorProto>& protos, std::string_view scope,
                  const Descriptor* parent, EnumDescriptor** out) {
    EnumDescriptor* enums = alloc.AllocateArray<EnumDescriptor>(protos.size());
    *out = enums;
    for (int i = 0; i < protos.size(); ++i) {
      const EnumDescriptorProto& proto = protos[i];
      EnumDescriptor* e = enums + i;
      e->symbol_type_ = Symbol::ENUM;
      e->is_placeholder_ = false;
      e->is_unqualified_placeholder_ = false;
      e->visibility_ = proto.visibility();
      e->names_ = alloc.AllocateEntityNames(scope, proto.name());
      e->file_ = file;
      e->containing_type_ = parent;
      e->options_ = CopyOptions<EnumOptions>(proto);
      e->proto_features_ = e->merged_features_ = SourceFeatures(proto);
      e->value_count_ = proto.value_size();
      e->values_ = alloc.AllocateArray<EnumValueDescriptor>(proto.value_size());
      e->reserved_range_count_ = proto.reserved_range_size();
      e->reserved_ranges_ =
          alloc.AllocateArray<EnumDescriptor::ReservedRange>(proto.reserved_range_size());
      for (int r = 0; r < proto.reserved_range_size(); ++r) {
        e->reserved_ranges_[r] = {proto.reserved_range(r).start(), proto.reserved_range(r).end()};
      }
      e->reserved_name_count_ = proto.reserved_name_size();
      e->reserved_names_ = alloc.AllocateArray<const std::string*>(proto.reserved_name_size());
      for (int r = 0; r < proto.reserved_name_size(); ++r) {
        e->reserved_names_[r] = alloc.AllocateStrings(proto.reserved_name(r));
      }
      // Enum values are siblings of their enum, not children, so this same parent is used again
      // below for the short names of the values.
      const void* sibling_parent = parent != nullptr ? static_cast<const void*>(parent) : file;
      Register(e->full_name(), sibling_parent, e->name(), Symbol(e));
      if (proto.value_size() == 0) Fail("enum without values");
      // Index of the last value in the unbroken run that starts at the first value, where each
      // number is one more than the previous. Numbers 5, 6, 7, 9 give 2: the fourth value would
      // need 8, and after that gap limit == v - 1 cannot hold again.
      int limit = -1;
      for (int v = 0; v < proto.value_size(); ++v) {
        const EnumValueDescriptorProto& value_proto = proto.value(v);
        EnumValueDescriptor* value = e->values_ + v;
        value->symbol_type_ = Symbol::ENUM_VALUE;
        value->symbol_type_under_enum_ = Symbol::ENUM_VALUE_OTHER_PARENT;
        value->number_ = value_proto.number();
        // The scope is that of the enum, without the enum's own name: RED in enum Color of package
        // p is "p.RED". An empty scope must not leave a leading dot.
        const std::string full =
            scope.empty() ? value_proto.name() : std::string(scope) + "." + value_proto.name();
        value->all_names_ = alloc.AllocateStrings(value_proto.name(), full);
        value->type_ = e;
        value->options_ = CopyOptions<EnumValueOptions>(value_proto);
        value->proto_features_ = value->merged_features_ = SourceFeatures(value_proto);
        // The sum is done in 64 bits because a first number near the int32 maximum would overflow
        // when v is added. The cap on v keeps the result within int16_t.
        if (limit == v - 1 && int64_t{value->number_} == int64_t{e->values_[0].number_} + v &&
            v <= 0x7FFE) {
          limit = v;
        }
      }
      // Stored before the second pass, so it is already in place when the values are indexed by
      // number.
      e->sequential_value_limit_ = static_cast<int16_t>(limit);
      for (int v = 0; v < proto.value_size(); ++v) {
        EnumValueDescriptor* value = e->values_ + v;
        // Beside the enum by full name; under both parents by short name.
        if (!tables->AddSymbol(value->full_name(), Symbol::EnumValue(value, false))) {
          Fail("\"" + value->full_name() + "\" is taken");
        }
        file_tables->AddAliasUnderParent(sibling_parent, value->name(),
                                         Symbol::EnumValue(value, false));
        file_tables->AddAliasUnderParent(e, value->name(), Symbol::EnumValue(value, true));
        file_tables->AddEnumValueByNumber(value);
      }
    }
  }

  // Serves both plain fields and extensions. For an extension, parent is only the message it is
  // declared in, or null at file level; the message it extends is not known until ResolveField.
  void BuildFields(const RepeatedPtrField<FieldDescriptorProto>& protos, std::string_view scope,
                   Descriptor* parent, bool extensions, FieldDescriptor** out) {
    FieldDescriptor* fields = alloc.AllocateArray<FieldDescriptor>(protos.size());
    *out = fields;
    for (int i = 0; i < protos.size(); ++i) {
      const FieldDescriptorProto& proto = protos[i];
      FieldDescriptor* f = fields + i;
      f->symbol_type_ = Symbol::FIELD;
      f->has_default_value_ = proto.has_default_value();
      f->proto3_optional_ = proto.proto3_optional();
      f->has_json_name_ = proto.has_json_name();
      f->is_extension_ = extensions;
      f->is_oneof_ = !extensions && proto.has_oneof_index();
      f->is_repeated_ = proto.label() == FieldDescriptorProto::LABEL_REPEATED;
      f->label_ = proto.label();
      f->type_ = proto.type();
      f->cpp_string_type_ = 3;
      // A proto3 optional field sits in a synthetic oneof made just for it, so it counts as being
      // in a oneof but not in a real one.
      f->in_real_oneof_ = f->is_oneof_ && !f->proto3_optional_;
      f->is_map_ = false;
      f->legacy_proto_ctype_ = 3;
      f->number_ = proto.number();
      f->names_ = alloc.AllocateFieldNames(scope, proto.name(),
                                           proto.has_json_name() ? &proto.json_name() : nullptr);
      f->file_ = file;
      f->type_once_ = nullptr;
      f->containing_type_ = extensions ? nullptr : parent;
      // Plain fields start with null here. BuildMessages stores the oneof in the same scope_
      // member once it has checked the index.
      f->scope_.extension_scope = extensions ? parent : nullptr;
      f->type_descriptor_.message_type = nullptr;
      f->options_ = CopyOptions<FieldOptions>(proto);
      f->proto_features_ = SourceFeatures(proto);
      f->merged_features_ = f->proto_features_;
      // Required is expressed as a feature too. The change is made on a copy and interned
      // separately, since the set behind proto_features_ may be shared. This is the one place
      // where merged and proto features differ.
      if (proto.label() == FieldDescriptorProto::LABEL_REQUIRED) {
        FeatureSet required(*f->proto_features_);
        required.set_field_presence(FeatureSet::LEGACY_REQUIRED);
        f->merged_features_ = tables->InternFeatureSet(std::move(required));
      }
      // Clears the whole value first, so a numeric or bool field with no written default reads as
      // zero or false.
      f->default_value_.uint64 = 0;
      if (f->has_default_value_ &&
          (f->type_ == FieldDescriptor::TYPE_STRING || f->type_ == FieldDescriptor::TYPE_BYTES)) {
        // Bytes defaults are written escaped.
        std::string value = proto.default_value();
        // For a string field value is still the plain copy and is stored unchanged. For bytes, the
        // five characters \001a become two bytes.
        if (f->type_ == FieldDescriptor::TYPE_BYTES &&
            !KVTx_corex::CUnescape(proto.default_value(), &value)) {
          Fail("bad bytes default");
        }
        f->default_value_.string = alloc.AllocateStrings(value);
      }
      const void* name_parent =
          parent != nullptr ? static_cast<const void*>(parent) : static_cast<const void*>(file);
      Register(f->full_name(), name_parent, f->name(), Symbol(f));
      // Keeps the address of the proto element, so the input must stay alive and unmodified until
      // Run has gone through the list.
      pending_fields.emplace_back(f, &proto);
    }
  }

  // Calls itself for nested types, passing the full name as the new scope. A message is registered
  // before its contents, and its own fields come after its nested messages.
  void BuildMessages(const RepeatedPtrField<DescriptorProto>& protos, std::string_view scope,
                     Descriptor* parent, Descriptor** out) {
    Descriptor* messages = alloc.AllocateArray<Descriptor>(protos.size());
    *out = messages;
    for (int i = 0; i < protos.size(); ++i) {
      const DescriptorProto& proto = protos[i];
      Descriptor* m = messages + i;
      m->symbol_type_ = Symbol::MESSAGE;
      m->is_placeholder_ = false;
      m->is_unqualified_placeholder_ = false;
      m->has_required_fields_ = false;
      m->visibility_ = proto.visibility();
      m->names_ = alloc.AllocateEntityNames(scope, proto.name());
      m->well_known_type_ = tables->WellKnownTypeOf(m->full_name());
      m->file_ = file;
      m->containing_type_ = parent;
      m->options_ = CopyOptions<MessageOptions>(proto);
      m->proto_features_ = m->merged_features_ = SourceFeatures(proto);
      Register(m->full_name(), parent != nullptr ? static_cast<const void*>(parent) : file,
               m->name(), Symbol(m));
      const std::string full(m->full_name());
      m->nested_type_count_ = proto.nested_type_size();
      BuildMessages(proto.nested_type(), full, m, &m->nested_types_);
      m->field_count_ = proto.field_size();
      BuildFields(proto.field(), full, m, false, &m->fields_);
      m->extension_count_ = proto.extension_size();
      BuildFields(proto.extension(), full, m, true, &m->extensions_);
      m->extension_range_count_ = proto.extension_range_size();
      m->extension_ranges_ =
          alloc.AllocateArray<Descriptor::ExtensionRange>(proto.extension_range_size());
      for (int r = 0; r < proto.extension_range_size(); ++r) {
        Descriptor::ExtensionRange& range = m->extension_ranges_[r];
        const DescriptorProto_ExtensionRange& range_proto = proto.extension_range(r);
        range.start_ = range_proto.start();
        range.end_ = range_proto.end();
        range.options_ = CopyOptions<ExtensionRangeOptions>(range_proto);
        range.containing_type_ = m;
        range.proto_features_ = range.merged_features_ = SourceFeatures(range_proto);
      }
      m->reserved_range_count_ = proto.reserved_range_size();
      m->reserved_ranges_ =
          alloc.AllocateArray<Descriptor::ReservedRange>(proto.reserved_range_size());
      for (int r = 0; r < proto.reserved_range_size(); ++r) {
        m->reserved_ranges_[r] = {proto.reserved_range(r).start(), proto.reserved_range(r).end()};
      }
      m->reserved_name_count_ = proto.reserved_name_size();
      m->reserved_names_ = alloc.AllocateArray<const std::string*>(proto.reserved_name_size());
      for (int r = 0; r < proto.reserved_name_size(); ++r) {
        m->reserved_names_[r] = alloc.AllocateStrings(proto.reserved_name(r));
      }
      m->enum_type_count_ = proto.enum_type_size();
      BuildEnums(proto.enum_type(), full, m, &m->enum_types_);
      m->oneof_decl_count_ = proto.oneof_decl_size();
      // Starts as if all oneofs were real and is lowered below when a proto3 optional field shows
      // where the synthetic ones begin.
      m->real_oneof_decl_count_ = proto.oneof_decl_size();
      m->oneof_decls_ = alloc.AllocateArray<OneofDescriptor>(proto.oneof_decl_size());
      for (int o = 0; o < proto.oneof_decl_size(); ++o) {
        OneofDescriptor* oneof = m->oneof_decls_ + o;
        oneof->symbol_type_ = Symbol::ONEOF;
        oneof->names_ = alloc.AllocateEntityNames(full, proto.oneof_decl(o).name());
        oneof->containing_type_ = m;
        oneof->options_ = CopyOptions<OneofOptions>(proto.oneof_decl(o));
        oneof->proto_features_ = oneof->merged_features_ = SourceFeatures(proto.oneof_decl(o));
        oneof->field_count_ = 0;
        oneof->fields_ = nullptr;
        Register(oneof->full_name(), m, oneof->name(),
                 Symbol(static_cast<const OneofDescriptor*>(oneof)));
      }
      // Counts the leading fields numbered 1, 2, 3 and so on in declaration order. Numbers 1, 2,
      // 3, 5 give 3. Unlike the enum limit, this is a count and not an index, so 0 means no such
      // run.
      int limit = 0;
      for (int f = 0; f < m->field_count_; ++f) {
        FieldDescriptor* field = m->fields_ + f;
        if (field->is_oneof_) {
          const int index = proto.field(f).oneof_index();
          // The index comes straight from the proto and is used to address oneof_decls_, so it has
          // to be checked first.
          if (index < 0 || index >= m->oneof_decl_count_) {
            Fail("oneof index out of range");
            continue;
          }
          OneofDescriptor* oneof = m->oneof_decls_ + index;
          // A oneof's members are a slice of the message's field array: the first one found sets
          // the start and the count gives the length. Members therefore have to be declared next
          // to one another.
          if (oneof->fields_ == nullptr) oneof->fields_ = field;
          ++oneof->field_count_;
          field->scope_.oneof = oneof;
          // Takes the lowest index used by a synthetic oneof, which relies on real oneofs being
          // declared first. With three oneofs and optional fields at indexes 1 and 2, the count
          // drops from 3 to 1.
          if (field->proto3_optional_ && index < m->real_oneof_decl_count_) {
            m->real_oneof_decl_count_ = index;
          }
        }
        if (field->label_ == FieldDescriptor::LABEL_REQUIRED) m->has_required_fields_ = true;
        // The bound on f keeps the limit at 65535 or less, the most uint16_t can hold.
        if (limit == f && field->number_ == f + 1 && f < 0xFFFF) limit = f + 1;
      }
      m->sequential_field_limit_ = static_cast<uint16_t>(limit);
      // Covers plain fields only. Extensions are indexed by number under the message they extend,
      // which ResolveField finds later.
      for (int f = 0; f < m->field_count_; ++f) {
        if (!file_tables->AddFieldByNumber(m->fields_ + f)) Fail("field number is taken");
      }
    }
  }

  // Runs after every symbol of the file is registered, so a field may name a type declared further
  // down, or its own message.
  void ResolveField(FieldDescriptor* f, const FieldDescriptorProto& proto) {
    if (f->is_extension_) {
      // Looked up even in a lazy build, because the extension cannot be indexed by number until
      // containing_type_ is set.
      const Descriptor* extendee =
          pool->CrossLinkOnDemandHelper(proto.extendee(), false).descriptor();
      if (extendee == nullptr) return Fail("unknown extendee " + proto.extendee());
      f->containing_type_ = extendee;
      if (!tables->AddExtension(f) || !file_tables->AddFieldByNumber(f)) {
        Fail("extension number is taken");
      }
    }
    const bool typed = f->type_ == FieldDescriptor::TYPE_MESSAGE ||
                       f->type_ == FieldDescriptor::TYPE_GROUP ||
                       f->type_ == FieldDescriptor::TYPE_ENUM;
    if (typed && lazy) {
      const bool enum_default = f->type_ == FieldDescriptor::TYPE_ENUM && f->has_default_value_;
      // The default's name is stored along with the type name, since a named enum default can only
      // be found once the enum is. The second name is empty when there is none.
      f->type_once_ = LazyNames({proto.type_name(), enum_default ? proto.default_value() : ""});
      return;
    }
    if (typed) {
      const Symbol type = pool->CrossLinkOnDemandHelper(proto.type_name(), false);
      if (f->type_ == FieldDescriptor::TYPE_ENUM) {
        f->type_descriptor_.enum_type = type.enum_descriptor();
      } else {
        f->type_descriptor_.message_type = type.descriptor();
      }
      // The enum and message pointers share storage, so this one test covers both branches above.
      if (f->type_descriptor_.message_type == nullptr) {
        return Fail("unknown type " + proto.type_name());
      }
      if (f->type_ == FieldDescriptor::TYPE_MESSAGE) {
        f->is_map_ = type.descriptor()->options().map_entry();
      }
    }
    if (!f->has_default_value_) {
      // With no written default, an enum field falls back to the first value declared in its enum,
      // whatever its number.
      if (f->type_ == FieldDescriptor::TYPE_ENUM) {
        f->default_value_.enum_value = f->type_descriptor_.enum_type->value(0);
      }
      return;
    }
    const std::string& text = proto.default_value();
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    switch (f->cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32:
      std::from_chars(begin, end, f->default_value_.int32);
      break;
    case FieldDescriptor::CPPTYPE_INT64:
      std::from_chars(begin, end, f->default_value_.int64);
      break;
    case FieldDescriptor::CPPTYPE_UINT32:
      std::from_chars(begin, end, f->default_value_.uint32);
      break;
    case FieldDescriptor::CPPTYPE_UINT64:
      std::from_chars(begin, end, f->default_value_.uint64);
      break;
    case FieldDescriptor::CPPTYPE_FLOAT:
      // The C parsing functions need NUL-terminated text, hence c_str(). They also accept "inf"
      // and "nan".
      f->default_value_.float_value = std::strtof(text.c_str(), nullptr);
      break;
    case FieldDescriptor::CPPTYPE_DOUBLE:
      f->default_value_.double_value = std::strtod(text.c_str(), nullptr);
      break;
    case FieldDescriptor::CPPTYPE_BOOL:
      f->default_value_.bool_value = text == "true";
      break;
    case FieldDescriptor::CPPTYPE_ENUM:
      f->default_value_.enum_value = f->type_descriptor_.enum_type->FindValueByName(text);
      if (f->default_value_.enum_value == nullptr) Fail("unknown default " + text);
      break;
    // String and bytes defaults were already stored by BuildFields.
    default:
      break;
    }
  }

  // The order matters: plan, allocate, register all names, then resolve references. Returns null
  // if anything failed, with the reason left in error.
  const FileDescriptor* Run(const FileDescriptorProto& proto) {
    // Planning walks the same proto as the code below and must foresee each request made to alloc,
    // by type and count.
    PlanAllocationSize(proto, alloc);
    alloc.FinalizePlanning(tables);
    file = alloc.AllocateArray<FileDescriptor>(1);
    file_tables = alloc.AllocateArray<FileDescriptorTables>(1);
    file->symbol_type_ = 0;
    file->is_placeholder_ = false;
    file->finished_building_ = false;
    file->name_ = alloc.AllocateStrings(proto.name());
    file->package_ = alloc.AllocateStrings(proto.package());
    file->pool_ = pool;
    // Anything other than "proto3" or "editions", including an absent syntax, is treated as
    // proto2.
    file->edition_ = proto.syntax() == "proto3"     ? EDITION_PROTO3
                     : proto.syntax() == "editions" ? proto.edition()
                                                    : EDITION_PROTO2;
    file->dependencies_once_ = nullptr;
    file->tables_ = file_tables;
    file->options_ = CopyOptions<FileOptions>(proto);
    file->proto_features_ = file->merged_features_ = SourceFeatures(proto);
    if (proto.has_source_code_info()) {
      SourceCodeInfo* info = alloc.AllocateArray<SourceCodeInfo>(1);
      info->CopyFrom(proto.source_code_info());
      file->source_code_info_ = info;
    } else {
      file->source_code_info_ = &SourceCodeInfo::default_instance();
    }
    if (!tables->AddFile(file)) Fail("file " + proto.name() + " is already built");
    // Several files may share a package, so finding the name already present is not an error. Only
    // the file that first brings it in is marked and entered as its symbol.
    if (!proto.package().empty() && tables->FindSymbol(proto.package()).IsNull()) {
      file->symbol_type_ = Symbol::FULL_PACKAGE;
      tables->AddSymbol(proto.package(), Symbol::Package(file));
    }

    file->service_count_ = proto.service_size();
    file->services_ = alloc.AllocateArray<ServiceDescriptor>(proto.service_size());
    for (int s = 0; s < proto.service_size(); ++s) {
      const ServiceDescriptorProto& service_proto = proto.service(s);
      ServiceDescriptor* service = file->services_ + s;
      service->symbol_type_ = Symbol::SERVICE;
      service->options_ = CopyOptions<ServiceOptions>(service_proto);
      service->names_ = alloc.AllocateEntityNames(proto.package(), service_proto.name());
      service->file_ = file;
      service->proto_features_ = service->merged_features_ = SourceFeatures(service_proto);
      Register(service->full_name(), file, service->name(), Symbol(service));
      service->method_count_ = service_proto.method_size();
      service->methods_ = alloc.AllocateArray<MethodDescriptor>(service_proto.method_size());
      for (int m = 0; m < service_proto.method_size(); ++m) {
        const MethodDescriptorProto& method_proto = service_proto.method(m);
        MethodDescriptor* method = service->methods_ + m;
        method->symbol_type_ = Symbol::METHOD;
        method->client_streaming_ = method_proto.client_streaming();
        method->server_streaming_ = method_proto.server_streaming();
        method->names_ = alloc.AllocateEntityNames(service->full_name(), method_proto.name());
        method->service_ = service;
        method->options_ = CopyOptions<MethodOptions>(method_proto);
        method->proto_features_ = method->merged_features_ = SourceFeatures(method_proto);
        Register(method->full_name(), service, method->name(), Symbol(method));
        pending_methods.emplace_back(method, &method_proto);
      }
    }
    file->message_type_count_ = proto.message_type_size();
    BuildMessages(proto.message_type(), proto.package(), nullptr, &file->message_types_);
    file->enum_type_count_ = proto.enum_type_size();
    BuildEnums(proto.enum_type(), proto.package(), nullptr, &file->enum_types_);
    file->extension_count_ = proto.extension_size();
    BuildFields(proto.extension(), proto.package(), nullptr, true, &file->extensions_);

    file->public_dependency_count_ = proto.public_dependency_size();
    file->public_dependencies_ = alloc.AllocateArray<int>(proto.public_dependency_size());
    for (int i = 0; i < proto.public_dependency_size(); ++i) {
      file->public_dependencies_[i] = proto.public_dependency(i);
    }
    file->weak_dependency_count_ = proto.weak_dependency_size();
    file->weak_dependencies_ = alloc.AllocateArray<int>(proto.weak_dependency_size());
    for (int i = 0; i < proto.weak_dependency_size(); ++i) {
      file->weak_dependencies_[i] = proto.weak_dependency(i);
    }
    file->dependency_count_ = proto.dependency_size();
    file->dependencies_ = alloc.AllocateArray<const FileDescriptor*>(proto.dependency_size());
    if (lazy) {
      // The import names are kept behind one flag for the whole file. The dependency array is
      // still allocated, with null entries.
      file->dependencies_once_ = LazyNames({proto.dependency().begin(), proto.dependency().end()});
    }
    for (int i = 0; i < proto.dependency_size(); ++i) {
      file->dependencies_[i] = nullptr;
      if (lazy) continue;
      file->dependencies_[i] = pool->FindFileByName(proto.dependency(i));
      if (file->dependencies_[i] == nullptr) Fail("missing import " + proto.dependency(i));
    }
    file->option_dependency_count_ = proto.option_dependency_size();
    file->option_dependencies_ =
        alloc.AllocateArray<std::string_view>(proto.option_dependency_size());
    for (int i = 0; i < proto.option_dependency_size(); ++i) {
      const std::string& name = proto.option_dependency(i);
      // Copies the characters into the file's own memory so the view does not point into the
      // caller's proto. The text has no terminating NUL; its length is in the view.
      char* text = alloc.AllocateArray<char>(static_cast<int>(name.size()));
      std::memcpy(text, name.data(), name.size());
      file->option_dependencies_[i] = std::string_view(text, name.size());
    }

    for (auto& [field, field_proto] : pending_fields) ResolveField(field, *field_proto);
    for (auto& [method, method_proto] : pending_methods) {
      if (lazy) {
        // Input and output each get their own flag and name, so one can be resolved without the
        // other.
        method->input_type_.descriptor_ = method->output_type_.descriptor_ = nullptr;
        method->input_type_.once_ = LazyNames({method_proto->input_type()});
        method->output_type_.once_ = LazyNames({method_proto->output_type()});
        continue;
      }
      method->input_type_.Set(
          pool->CrossLinkOnDemandHelper(method_proto->input_type(), false).descriptor());
      method->output_type_.Set(
          pool->CrossLinkOnDemandHelper(method_proto->output_type(), false).descriptor());
    }
    // Checked only here, after all passes. The partly built file is already in the tables by now,
    // and the caller has to roll it back.
    if (!error.empty()) return nullptr;
    alloc.ExpectConsumed();
    // Set last, when names, types and defaults are all in place.
    file->finished_building_ = true;
    return file;
  }
};

const FileDescriptor* TestFileBuilder::Build(DescriptorPool* pool, const FileDescriptorProto& proto,
                                             std::string* error) {
  return Build(pool, proto, false, error);
}

const FileDescriptor* TestFileBuilder::BuildLazily(DescriptorPool* pool,
                                                   const FileDescriptorProto& proto) {
  // Passes no error string, so a caller sees a failure only as a null result.
  return Build(pool, proto, true, nullptr);
}

const FileDescriptor* TestFileBuilder::Build(DescriptorPool* pool, const FileDescriptorProto& proto,
                                             bool lazy, std::string* error) {
  DescriptorPool::Tables* tables = pool->tables_.get();
  // Must come before the Builder runs, so that everything it adds to the tables can be undone.
  // Each path below ends it exactly once, by rollback or by clearing.
  tables->AddCheckpoint();
  Builder builder(pool, tables, lazy);
  const FileDescriptor* result = builder.Run(proto);
  if (result == nullptr) {
    DescriptorPool::DeferredValidation nothing_queued(pool);
    tables->RollbackToLastCheckpoint(nothing_queued);
    // The text lives in the builder and not in the tables, so it is still there after the
    // rollback.
    if (error != nullptr) *error = builder.error;
    return nullptr;
  }
  // Copied out while the builder is still alive, as its allocator goes away when this function
  // returns.
  for (int i = 0; i < kFlatRegionCount; ++i) last_totals[i] = builder.alloc.total(i);
  tables->ClearLastCheckpoint();
  return result;
}

}  // namespace internal
}  // namespace KVTx_proto2
