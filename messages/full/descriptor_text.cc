// Descriptors printed back as schema text: declarations, option entries and source comments.
//
// Option entries are read through reflection, as a message of the options type of the
// element's own pool, so custom options defined there print by name.

#include "corelib/strings/escaping.h"
#include "messages/full/descriptor.h"
#include "messages/full/dynamic_message.h"
#include "messages/full/feature_resolver.h"
#include "messages/full/message.h"
#include "messages/full/text_format.h"

#include <memory>
#include <string>
#include <vector>

namespace KVTx_proto2 {

namespace descriptor_text {
namespace {

// Two spaces per level, so depth 2 gives four. The depth must not be negative: the cast to size_t
// would turn it into a huge length.
std::string Prefix(int depth) {
  return std::string(2 * static_cast<size_t>(depth), ' ');
}

// Edition values are ordered, with proto2 and proto3 below 2023, so one comparison covers both
// syntaxes.
bool IsLegacyEdition(const FileDescriptor* file) {
  return file->edition() < EDITION_2023;
}

// From edition 2023 on, TYPE_GROUP only means a delimited encoding, and the field is written like
// any other message field. Only in the older syntaxes does the field carry its message body with
// it, which is why callers use this test to keep that message from printing twice.
bool IsLegacyGroup(const FieldDescriptor* field) {
  return field->type() == FieldDescriptor::TYPE_GROUP && IsLegacyEdition(field->file());
}

// An extension is named in parentheses by its full name with a leading dot, as in
// (.pkg.my_option), so the name resolves the same way from whatever scope it is printed in.
std::string OptionName(const FieldDescriptor* field) {
  if (field->is_extension()) return "(." + std::string(field->full_name()) + ")";
  return std::string(field->name());
}

// One entry per set option value, "name = value", as reflection lists the set fields: a
// repeated option gives one entry per element, a message value prints expanded (Any values
// too) in braces at the element's depth.
bool RetrieveOptionsAssumingRightPool(int depth, const Message& options,
                                      std::vector<std::string>* entries) {
  entries->clear();
  const Reflection* const reflection = options.GetReflection();
  std::vector<const FieldDescriptor*> fields;
  reflection->ListFields(options, &fields);
  for (const FieldDescriptor* field : fields) {
    // A singular field is handled as one element with index -1, the value the text printer expects
    // for a field that is not repeated.
    const int count = field->is_repeated() ? reflection->FieldSize(options, field) : 1;
    for (int i = 0; i < count; ++i) {
      const int index = field->is_repeated() ? i : -1;
      std::string value;
      if (field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
        TextFormat::Printer printer;
        printer.SetExpandAny(true);
        // The body goes one level deeper than the entry and the closing brace returns to the
        // entry's own level: at depth 1 the body lines start with four spaces and the brace with
        // two.
        printer.SetInitialIndentLevel(depth + 1);
        std::string body;
        printer.PrintToString(index == -1 ? reflection->GetMessage(options, field)
                                          : reflection->GetRepeatedMessage(options, field, index),
                              &body);
        value = "{\n" + body + Prefix(depth) + "}";
      } else {
        TextFormat::PrintFieldValueToString(options, field, index, &value);
      }
      entries->push_back(OptionName(field) + " = " + value);
    }
  }
  return !entries->empty();
}

// Custom options defined in the element's pool are extensions only that pool names: the
// options are read again as a message of the pool's options type whose extensions are looked
// up in that pool. Any failure reads them as they are.
bool RetrieveOptions(int depth, const Message& options, const DescriptorPool* pool,
                     std::vector<std::string>* entries) {
  // Pools are compared by identity. When the options message already comes from the element's
  // pool, reflection sees that pool's extensions and no second parse is needed.
  if (options.GetDescriptor()->file()->pool() == pool) {
    return RetrieveOptionsAssumingRightPool(depth, options, entries);
  }
  const Descriptor* const type = pool->FindMessageTypeByName(options.GetDescriptor()->full_name());
  if (type == nullptr) return RetrieveOptionsAssumingRightPool(depth, options, entries);
  // The factory must be declared before the message: the message depends on type data the factory
  // owns, and locals are destroyed in reverse order, so the message goes first.
  DynamicMessageFactory factory(pool);
  const std::unique_ptr<Message> resolved(
      static_cast<Message*>(factory.GetPrototype(type)->New(nullptr)));
  // Going through bytes carries over custom options the original class did not know, since they
  // are kept as unknown fields and serialized with the rest. The pool's type then parses them as
  // named extensions.
  if (!resolved->ParseFromString(options.SerializeAsString())) {
    return RetrieveOptionsAssumingRightPool(depth, options, entries);
  }
  return RetrieveOptionsAssumingRightPool(depth, *resolved, entries);
}

// Writes each entry as an option statement on its own line, for use inside a body or at file
// level. The result tells whether anything was written, so callers can decide on a blank line or
// on braces.
bool FormatLineOptions(int depth, const Message& options, const DescriptorPool* pool,
                       std::string* output) {
  std::vector<std::string> entries;
  RetrieveOptions(depth, options, pool, &entries);
  for (const std::string& entry : entries) {
    *output += Prefix(depth) + "option " + entry + ";\n";
  }
  return !entries.empty();
}

// Joins the entries with commas but leaves the brackets to the caller, since a field's default and
// JSON name may share the same pair.
bool FormatBracketedOptions(int depth, const Message& options, const DescriptorPool* pool,
                            std::string* output) {
  std::vector<std::string> entries;
  RetrieveOptions(depth, options, pool, &entries);
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) *output += ", ";
    *output += entries[i];
  }
  return !entries.empty();
}

// A fixed ASCII set, independent of the locale and well defined for negative char values, which
// std::isspace is not.
bool IsAsciiSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Comment text as "//" lines.
std::string FormatComment(std::string_view text, const std::string& prefix, bool verbatim) {
  // Verbatim text loses only one final newline, which would otherwise give an extra empty comment
  // line. Other text is trimmed at both ends, though spacing inside it, including the indent of
  // later lines, stays.
  if (verbatim) {
    if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  } else {
    while (!text.empty() && IsAsciiSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsAsciiSpace(text.back())) text.remove_suffix(1);
  }
  std::string out;
  // Verbatim text still has whatever spacing followed the original marker, so no space is added
  // for it.
  const std::string marker = verbatim ? "//" : "// ";
  size_t start = 0;
  // For "a\nb" the first pass finds the newline at 1 and writes "a", then start becomes 2 and the
  // second pass writes "b" and stops. Empty text still gives one line holding just the marker.
  while (true) {
    const size_t end = text.find('\n', start);
    // On the last line end is npos, so the length is very large and substr cuts it at the end of
    // the text.
    out += prefix + marker + std::string(text.substr(start, end - start)) + "\n";
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return out;
}

// Looks up an element's source comments once, on construction, then writes them around it:
// AddPreComment goes before the declaration and AddPostComment after it. Without a location both
// do nothing, so callers need no test of their own. The prefix should be that of the element, so
// that comments line up with it.
class SourceLocationCommentPrinter {
 public:
  template <typename DescriptorT>
  SourceLocationCommentPrinter(const DescriptorT* descriptor, const std::string& prefix,
                               const DebugStringOptions& options)
      : options_(options), prefix_(prefix) {
    // The option is tested first, so no location is looked up when comments are not wanted.
    have_source_location_ = options.with_comments && descriptor->GetSourceLocation(&location_);
  }
  // For parts of a file that have no descriptor of their own, such as the syntax line or the
  // package. They are found by their path in the file record.
  SourceLocationCommentPrinter(const FileDescriptor* file, const std::vector<int>& path,
                               const std::string& prefix, const DebugStringOptions& options)
      : options_(options), prefix_(prefix) {
    have_source_location_ = options.with_comments && file->GetSourceLocation(path, &location_);
  }

  void AddPreComment(std::string* output) const {
    if (!have_source_location_) return;
    // Each detached comment is followed by an empty line, which keeps it apart from the next
    // comment and from the declaration.
    for (const std::string& detached : location_.leading_detached_comments) {
      *output += FormatComment(detached, prefix_, options_.verbatim_comments) + "\n";
    }
    if (!location_.leading_comments.empty()) {
      *output += FormatComment(location_.leading_comments, prefix_, options_.verbatim_comments);
    }
  }
  // Trailing comments go on lines of their own below the element, not at the end of its last line.
  void AddPostComment(std::string* output) const {
    if (have_source_location_ && !location_.trailing_comments.empty()) {
      *output += FormatComment(location_.trailing_comments, prefix_, options_.verbatim_comments);
    }
  }

 private:
  bool have_source_location_ = false;
  // Filled only when have_source_location_ is true.
  SourceLocation location_;
  DebugStringOptions options_;
  std::string prefix_;
};

void AppendReservedRanges(int count, const std::string& prefix, std::string* contents,
                          const auto& range_text) {
  // Leaving early also protects the trimming below, which relies on at least one separator having
  // been written.
  if (count == 0) return;
  *contents += prefix + "  reserved ";
  for (int i = 0; i < count; ++i) *contents += range_text(i) + ", ";
  // Removes the last ", ". Texts "5" and "7 to 9" thus give "reserved 5, 7 to 9;". How a range's
  // end is read is left to range_text, since messages and enums differ in it.
  contents->resize(contents->size() - 2);
  *contents += ";\n";
}

// Serves messages and enums alike. Proto2 and proto3 write reserved names as quoted strings, while
// editions write them as bare identifiers.
template <typename DescriptorT>
void AppendReservedNames(const DescriptorT* descriptor, const std::string& prefix, bool legacy,
                         std::string* contents) {
  if (descriptor->reserved_name_count() == 0) return;
  *contents += prefix + "  reserved ";
  for (int i = 0; i < descriptor->reserved_name_count(); ++i) {
    const std::string escaped = KVTx_corex::CEscape(descriptor->reserved_name(i));
    *contents += legacy ? "\"" + escaped + "\", " : escaped + ", ";
  }
  contents->resize(contents->size() - 2);
  *contents += ";\n";
}

// Extensions grouped by runs of the same extended message.
void AppendExtensions(int count, const auto& extension_at, int depth, const std::string& prefix,
                      const DebugStringOptions& options, std::string* contents) {
  const Descriptor* containing = nullptr;
  for (int i = 0; i < count; ++i) {
    const FieldDescriptor* extension = extension_at(i);
    // Order is kept rather than sorted, so a message can get more than one block: extensions of A,
    // A, B, A print as three blocks. The first extension opens a block, so for i above 0 there is
    // one to close.
    if (extension->containing_type() != containing) {
      if (i > 0) *contents += prefix + "}\n";
      containing = extension->containing_type();
      *contents += prefix + "extend ." + std::string(containing->full_name()) + " {\n";
    }
    extension->DebugString(depth, contents, options);
  }
  if (count > 0) *contents += prefix + "}\n";
}

}  // namespace
}  // namespace descriptor_text

using descriptor_text::Prefix;

// ---------------------------------------------------------------------------------------------
// Files

std::string FileDescriptor::DebugString() const {
  return DebugStringWithOptions({});
}

std::string FileDescriptor::DebugStringWithOptions(const DebugStringOptions& options) const {
  std::string contents;
  {
    // Paths are made of field numbers in FileDescriptorProto, where 12 is the syntax field.
    // Comments attached to that line are printed around it, apart from those of the file as a
    // whole.
    const descriptor_text::SourceLocationCommentPrinter syntax_comment(this, {12}, "", options);
    syntax_comment.AddPreComment(&contents);
    if (edition() >= EDITION_2023) {
      contents += "edition = \"" + std::string(internal::ShortEditionName(edition())) + "\";\n\n";
    } else if (edition() == EDITION_PROTO3) {
      contents += "syntax = \"proto3\";\n\n";
    } else {
      contents += "syntax = \"proto2\";\n\n";
    }
    syntax_comment.AddPostComment(&contents);
  }
  // The empty path stands for the whole file. Its leading comments are written here and its
  // trailing ones at the very end, so the printer lives through the function.
  const descriptor_text::SourceLocationCommentPrinter file_comment(this, {}, "", options);
  file_comment.AddPreComment(&contents);

  for (int i = 0; i < dependency_count(); ++i) {
    const FileDescriptor* import = dependency(i);
    // Public and weak imports are also listed in the main dependency list, so each import is
    // looked up in both sublists by pointer. Public wins if a file is in both.
    bool is_public = false;
    bool is_weak = false;
    for (int j = 0; j < public_dependency_count(); ++j) is_public |= public_dependency(j) == import;
    for (int j = 0; j < weak_dependency_count(); ++j) is_weak |= weak_dependency(j) == import;
    // A dependency that comes back null still gets an import line, with an empty name.
    const std::string import_name = import != nullptr ? import->name() : std::string();
    if (is_public) {
      contents += "import public \"" + import_name + "\";\n";
    } else if (is_weak) {
      contents += "import weak \"" + import_name + "\";\n";
    } else {
      contents += "import \"" + import_name + "\";\n";
    }
  }
  // Option imports are printed from their stored names, without asking for a file descriptor.
  for (int i = 0; i < option_dependency_count(); ++i) {
    contents += "import option \"" + std::string(option_dependency_name(i)) + "\";\n";
  }

  if (!package().empty()) {
    // Path 2 is the package field of the file record.
    const descriptor_text::SourceLocationCommentPrinter package_comment(this, {2}, "", options);
    package_comment.AddPreComment(&contents);
    contents += "package " + package() + ";\n\n";
    package_comment.AddPostComment(&contents);
  }

  // The separating blank line is added only when there was an option to print.
  if (descriptor_text::FormatLineOptions(0, this->options(), pool(), &contents)) {
    contents += "\n";
  }

  for (int i = 0; i < enum_type_count(); ++i) {
    enum_type(i)->DebugString(0, &contents, options);
    contents += "\n";
  }

  // Group extensions print their type with the field.
  std::vector<const Descriptor*> group_types;
  for (int i = 0; i < extension_count(); ++i) {
    if (descriptor_text::IsLegacyGroup(extension(i))) {
      group_types.push_back(extension(i)->message_type());
    }
  }
  for (int i = 0; i < message_type_count(); ++i) {
    // Skips the messages that will appear as bodies of group extensions further down. Printing
    // them here too would declare the same type twice.
    if (std::find(group_types.begin(), group_types.end(), message_type(i)) != group_types.end()) {
      continue;
    }
    message_type(i)->DebugString(0, &contents, options, true);
    contents += "\n";
  }

  for (int i = 0; i < service_count(); ++i) {
    service(i)->DebugString(&contents, options);
    contents += "\n";
  }

  // Groups by runs as AppendExtensions does, but at file level: members are at depth 1 and a blank
  // line follows each block.
  const Descriptor* containing = nullptr;
  for (int i = 0; i < extension_count(); ++i) {
    if (extension(i)->containing_type() != containing) {
      if (i > 0) contents += "}\n\n";
      containing = extension(i)->containing_type();
      contents += "extend ." + std::string(containing->full_name()) + " {\n";
    }
    extension(i)->DebugString(1, &contents, options);
  }
  if (extension_count() > 0) contents += "}\n\n";

  file_comment.AddPostComment(&contents);
  return contents;
}

// ---------------------------------------------------------------------------------------------
// Messages

namespace descriptor_text {
namespace {

// The file's syntax or edition line for an element printed alone.
void AppendSyntaxHeader(const FileDescriptor* file, std::string* contents) {
  if (file->edition() >= EDITION_2023) {
    *contents +=
        "edition = \"" + std::string(internal::ShortEditionName(file->edition())) + "\";\n";
  } else if (file->edition() == EDITION_PROTO3) {
    *contents += "syntax = \"proto3\";\n";
  } else {
    *contents += "syntax = \"proto2\";\n";
  }
}

}  // namespace
}  // namespace descriptor_text

std::string Descriptor::DebugString() const {
  return DebugStringWithOptions({});
}

std::string Descriptor::DebugStringWithOptions(const DebugStringOptions& options) const {
  std::string contents;
  // The header is written only here, at the outermost call, so nested messages printed by the
  // recursion do not repeat it.
  if (options.with_syntax_header) descriptor_text::AppendSyntaxHeader(file(), &contents);
  DebugString(0, &contents, options, true);
  return contents;
}

void Descriptor::DebugString(int depth, std::string* contents, const DebugStringOptions& options,
                             bool include_opening_clause) const {
  // Map entry messages are generated for map fields, and the field prints as map<key, value>.
  // Printing the entry as well would declare it twice.
  if (this->options().map_entry()) return;
  const std::string prefix = Prefix(depth);
  const descriptor_text::SourceLocationCommentPrinter comments(this, prefix, options);
  comments.AddPreComment(contents);
  // A legacy group field passes false here: it has already written its label, name and number on
  // the line, and this call continues that line with the opening brace and the body.
  if (include_opening_clause) {
    std::string visibility;
    if (visibility_keyword() == VISIBILITY_EXPORT) visibility = "export ";
    if (visibility_keyword() == VISIBILITY_LOCAL) visibility = "local ";
    *contents += prefix + visibility + "message " + std::string(name());
  }
  *contents += " {\n";
  descriptor_text::FormatLineOptions(depth + 1, this->options(), file()->pool(), contents);

  // Group types declared by fields and by nested extensions are both collected first, so the loop
  // over nested types can leave them to the field that prints them.
  std::vector<const Descriptor*> group_types;
  for (int i = 0; i < field_count(); ++i) {
    if (descriptor_text::IsLegacyGroup(field(i))) group_types.push_back(field(i)->message_type());
  }
  for (int i = 0; i < extension_count(); ++i) {
    if (descriptor_text::IsLegacyGroup(extension(i))) {
      group_types.push_back(extension(i)->message_type());
    }
  }
  for (int i = 0; i < nested_type_count(); ++i) {
    if (std::find(group_types.begin(), group_types.end(), nested_type(i)) != group_types.end()) {
      continue;
    }
    nested_type(i)->DebugString(depth + 1, contents, options, true);
  }
  for (int i = 0; i < enum_type_count(); ++i)
    enum_type(i)->DebugString(depth + 1, contents, options);
  for (int i = 0; i < field_count(); ++i) {
    const FieldDescriptor* member = field(i);
    // A oneof is printed whole when its first member comes up, and its other members are passed
    // over. Fields a, b, c, d with b and c in a oneof print as a, the oneof holding b and c, then
    // d. The synthetic oneof of a proto3 optional field is not a real one, so that field prints as
    // a plain member.
    if (member->real_containing_oneof()) {
      const OneofDescriptor* oneof = member->containing_oneof();
      if (oneof->field(0) == member) oneof->DebugString(depth + 1, contents, options);
    } else {
      member->DebugString(depth + 1, contents, options);
    }
  }

  for (int i = 0; i < extension_range_count(); ++i) {
    const ExtensionRange* range = extension_range(i);
    *contents += prefix + "  extensions " + std::to_string(range->start_number());
    // The stored end is exclusive but the printed one is inclusive: 100 and 200 print as "100 to
    // 199", while 100 and 101 print as just "100".
    if (range->end_number() > range->start_number() + 1) {
      *contents += " to " + std::to_string(range->end_number() - 1);
    }
    // Collected separately so that the brackets appear only when the range has options.
    std::string bracketed;
    if (descriptor_text::FormatBracketedOptions(depth, range->options(), file()->pool(),
                                                &bracketed)) {
      *contents += " [" + bracketed + "]";
    }
    *contents += ";\n";
  }

  // The extend block sits one level inside the message, and its fields one level inside the block,
  // hence depth + 2.
  descriptor_text::AppendExtensions(
      extension_count(), [this](int i) { return extension(i); }, depth + 2, prefix + "  ", options,
      contents);

  descriptor_text::AppendReservedRanges(reserved_range_count(), prefix, contents, [this](int i) {
    const ReservedRange* range = reserved_range(i);
    // Ends are exclusive here as well: 5 and 6 print as "5", 5 and 8 as "5 to 7". An end past
    // kMaxNumber means the range reaches the last legal number and prints as "max". The
    // single-number test comes first, so a range holding only kMaxNumber prints as that number.
    if (range->end == range->start + 1) return std::to_string(range->start);
    if (range->end > FieldDescriptor::kMaxNumber) {
      return std::to_string(range->start) + " to max";
    }
    return std::to_string(range->start) + " to " + std::to_string(range->end - 1);
  });
  descriptor_text::AppendReservedNames(this, prefix, descriptor_text::IsLegacyEdition(file()),
                                       contents);
  *contents += prefix + "}\n";
  comments.AddPostComment(contents);
}

// ---------------------------------------------------------------------------------------------
// Fields and oneofs

std::string FieldDescriptor::FieldTypeNameDebugString() const {
  // Message and enum types print by full name with a leading dot, so they resolve from any scope;
  // scalars use their keyword from the table. A group prints its keyword only in the older
  // syntaxes and its message name under editions.
  switch (type()) {
  case TYPE_MESSAGE:
    return "." + std::string(message_type()->full_name());
  case TYPE_ENUM:
    return "." + std::string(enum_type()->full_name());
  case TYPE_GROUP:
    if (descriptor_text::IsLegacyGroup(this)) return kTypeToName[type()];
    return "." + std::string(message_type()->full_name());
  default:
    return kTypeToName[type()];
  }
}

std::string FieldDescriptor::DebugString() const {
  return DebugStringWithOptions({});
}

std::string FieldDescriptor::DebugStringWithOptions(const DebugStringOptions& options) const {
  std::string contents;
  int depth = 0;
  // An extension has no meaning without the message it extends, so one printed alone is wrapped in
  // its own extend block and moved one level in.
  if (is_extension()) {
    contents += "extend ." + std::string(containing_type()->full_name()) + " {\n";
    depth = 1;
  }
  DebugString(depth, &contents, options);
  if (is_extension()) contents += "}\n";
  return contents;
}

void FieldDescriptor::DebugString(int depth, std::string* contents,
                                  const DebugStringOptions& options) const {
  const std::string prefix = Prefix(depth);
  std::string field_type;
  // In a map entry field 0 is the key and field 1 the value, so this gives text such as
  // "map<int32, .pkg.Item>".
  if (is_map()) {
    field_type = "map<" + message_type()->field(0)->FieldTypeNameDebugString() + ", " +
                 message_type()->field(1)->FieldTypeNameDebugString() + ">";
  } else {
    field_type = FieldTypeNameDebugString();
  }
  std::string label;
  // Map fields and members of real oneofs cannot carry a label in schema text. Otherwise repeated
  // is always printed, while required and optional are printed only up to proto3, since editions
  // express presence through features. A proto3 field without the optional keyword gets no label.
  if (!is_map() && !real_containing_oneof() &&
      (is_repeated() ||
       (file()->edition() <= EDITION_PROTO3 && (is_required() || has_optional_keyword())))) {
    label = std::string(kLabelToName[this->label()]) + " ";
  }
  const bool legacy_group = descriptor_text::IsLegacyGroup(this);
  // A legacy group is declared by its type name, from which the field name is derived in lower
  // case: a field named "result" is written as group "Result".
  const std::string field_name =
      legacy_group ? std::string(message_type()->name()) : std::string(name());

  const descriptor_text::SourceLocationCommentPrinter comments(this, prefix, options);
  comments.AddPreComment(contents);
  *contents += prefix + label + field_type + " " + field_name + " = " + std::to_string(number());

  // Default, JSON name and options share one pair of brackets. The flag picks the opening bracket
  // for the first part and a comma for later ones, so a default of 5 and one option print as
  // "[default = 5, deprecated = true]".
  bool bracket_open = false;
  if (has_default_value()) {
    bracket_open = true;
    *contents += " [default = " + DefaultValueAsString(true);
  }
  if (has_json_name()) {
    *contents += bracket_open ? ", " : " [";
    bracket_open = true;
    *contents += "json_name = \"" + KVTx_corex::CEscape(json_name()) + "\"";
  }
  std::string formatted;
  if (descriptor_text::FormatBracketedOptions(depth, this->options(), file()->pool(), &formatted)) {
    *contents += bracket_open ? ", " : " [";
    bracket_open = true;
    *contents += formatted;
  }
  if (bracket_open) *contents += "]";

  if (legacy_group) {
    if (options.collapse_group_bodies) {
      *contents += " { ... };\n";
    } else {
      // The same depth is passed because the body belongs to this line: its members go one level
      // in and its closing brace lines up with the field. The body ends itself, so no semicolon
      // follows.
      message_type()->DebugString(depth, contents, options, false);
    }
  } else {
    *contents += ";\n";
  }
  comments.AddPostComment(contents);
}

std::string OneofDescriptor::DebugString() const {
  return DebugStringWithOptions({});
}

std::string OneofDescriptor::DebugStringWithOptions(const DebugStringOptions& options) const {
  std::string contents;
  DebugString(0, &contents, options);
  return contents;
}

void OneofDescriptor::DebugString(int depth, std::string* contents,
                                  const DebugStringOptions& options) const {
  const std::string prefix = Prefix(depth);
  const descriptor_text::SourceLocationCommentPrinter comments(this, prefix, options);
  comments.AddPreComment(contents);
  *contents += prefix + "oneof " + std::string(name()) + " {";
  const DescriptorPool* pool = containing_type()->file()->pool();
  // Held back in a buffer because the line break after the opening brace depends on what follows
  // it: options bring their own, members without options need one, and a collapsed body without
  // options stays on the same line.
  std::string option_lines;
  if (descriptor_text::FormatLineOptions(depth + 1, this->options(), pool, &option_lines)) {
    *contents += "\n" + option_lines;
  }
  if (options.collapse_oneof_bodies) {
    *contents += " ... }\n";
  } else {
    if (option_lines.empty()) *contents += "\n";
    // Members print themselves, and leave out their label because they belong to a real oneof.
    for (int i = 0; i < field_count(); ++i) field(i)->DebugString(depth + 1, contents, options);
    *contents += prefix + "}\n";
  }
  comments.AddPostComment(contents);
}

// ---------------------------------------------------------------------------------------------
// Enums

std::string EnumDescriptor::DebugString() const {
  return DebugStringWithOptions({});
}

std::string EnumDescriptor::DebugStringWithOptions(const DebugStringOptions& options) const {
  std::string contents;
  if (options.with_syntax_header) descriptor_text::AppendSyntaxHeader(file(), &contents);
  DebugString(0, &contents, options);
  return contents;
}

void EnumDescriptor::DebugString(int depth, std::string* contents,
                                 const DebugStringOptions& options) const {
  const std::string prefix = Prefix(depth);
  const descriptor_text::SourceLocationCommentPrinter comments(this, prefix, options);
  comments.AddPreComment(contents);
  std::string visibility;
  if (visibility_keyword() == VISIBILITY_EXPORT) visibility = "export ";
  if (visibility_keyword() == VISIBILITY_LOCAL) visibility = "local ";
  *contents += prefix + visibility + "enum " + std::string(name()) + " {\n";
  descriptor_text::FormatLineOptions(depth + 1, this->options(), file()->pool(), contents);
  for (int i = 0; i < value_count(); ++i) value(i)->DebugString(depth + 1, contents, options);
  // Enum ranges store an inclusive end, unlike those of messages: 5 and 5 print as "5", 10 and 12
  // as "10 to 12". Carrying over the message rule would lose the last number. The largest 32-bit
  // integer prints as "max", since enum numbers use the whole int range.
  descriptor_text::AppendReservedRanges(reserved_range_count(), prefix, contents, [this](int i) {
    const ReservedRange* range = reserved_range(i);
    if (range->start == range->end) return std::to_string(range->start);
    if (range->end == 2147483647) return std::to_string(range->start) + " to max";
    return std::to_string(range->start) + " to " + std::to_string(range->end);
  });
  descriptor_text::AppendReservedNames(this, prefix, descriptor_text::IsLegacyEdition(file()),
                                       contents);
  *contents += prefix + "}\n";
  comments.AddPostComment(contents);
}

std::string EnumValueDescriptor::DebugString() const {
  return DebugStringWithOptions({});
}

std::string EnumValueDescriptor::DebugStringWithOptions(const DebugStringOptions& options) const {
  std::string contents;
  DebugString(0, &contents, options);
  return contents;
}

void EnumValueDescriptor::DebugString(int depth, std::string* contents,
                                      const DebugStringOptions& options) const {
  const std::string prefix = Prefix(depth);
  const descriptor_text::SourceLocationCommentPrinter comments(this, prefix, options);
  comments.AddPreComment(contents);
  *contents += prefix + name() + " = " + std::to_string(number());
  std::string formatted;
  // A value reaches its pool through the enum that holds it. As with fields, options go in
  // brackets before the semicolon.
  if (descriptor_text::FormatBracketedOptions(depth, this->options(), type()->file()->pool(),
                                              &formatted)) {
    *contents += " [" + formatted + "]";
  }
  *contents += ";\n";
  comments.AddPostComment(contents);
}

// ---------------------------------------------------------------------------------------------
// Services

std::string ServiceDescriptor::DebugString() const {
  return DebugStringWithOptions({});
}

std::string ServiceDescriptor::DebugStringWithOptions(const DebugStringOptions& options) const {
  std::string contents;
  DebugString(&contents, options);
  return contents;
}

// Takes no depth because services are declared only at file level; their options and methods are
// therefore at depth 1.
void ServiceDescriptor::DebugString(std::string* contents,
                                    const DebugStringOptions& options) const {
  const descriptor_text::SourceLocationCommentPrinter comments(this, "", options);
  comments.AddPreComment(contents);
  *contents += "service " + std::string(name()) + " {\n";
  descriptor_text::FormatLineOptions(1, this->options(), file()->pool(), contents);
  for (int i = 0; i < method_count(); ++i) method(i)->DebugString(1, contents, options);
  *contents += "}\n";
  comments.AddPostComment(contents);
}

std::string MethodDescriptor::DebugString() const {
  return DebugStringWithOptions({});
}

std::string MethodDescriptor::DebugStringWithOptions(const DebugStringOptions& options) const {
  std::string contents;
  DebugString(0, &contents, options);
  return contents;
}

void MethodDescriptor::DebugString(int depth, std::string* contents,
                                   const DebugStringOptions& options) const {
  const std::string prefix = Prefix(depth);
  const descriptor_text::SourceLocationCommentPrinter comments(this, prefix, options);
  comments.AddPreComment(contents);
  *contents += prefix + "rpc " + std::string(name()) + "(" + (client_streaming() ? "stream " : "") +
               "." + std::string(input_type()->full_name()) + ") returns (" +
               (server_streaming() ? "stream " : "") + "." +
               std::string(output_type()->full_name()) + ")";
  // The options decide how the declaration ends: with none it closes with a semicolon, otherwise
  // the option lines go into a braced body whose closing brace lines up with the rpc keyword.
  std::string option_lines;
  if (descriptor_text::FormatLineOptions(depth + 1, this->options(), service()->file()->pool(),
                                         &option_lines)) {
    *contents += " {\n" + option_lines + prefix + "}\n";
  } else {
    *contents += ";\n";
  }
  // Written after the semicolon or closing brace, so the comment follows the complete declaration.
  comments.AddPostComment(contents);
}

}  // namespace KVTx_proto2
