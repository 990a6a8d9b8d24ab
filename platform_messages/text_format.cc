/*
 * Renders a message as indented, readable text by walking its descriptor. AppendMessage goes
 * through fields and extension ranges in number order and then through unknown fields; AppendField
 * reduces each set value to a TextValue, which AppendValues lays out and AppendScalar formats.
 * Nested messages lead back to AppendMessage with a longer indent. The helpers append to one
 * string owned by the caller and take the message as const.
 */
#include "platform_messages/text_format.h"

#include "platform_messages/dictionary.h"
#include "platform_messages/enum_descriptor.h"
#include "platform_messages/extension_descriptor.h"
#include "platform_messages/format.h"
#include "platform_messages/message.h"
#include "platform_messages/message_extensions.h"
#include "platform_messages/message_fields.h"
#include "platform_messages/object_array.h"
#include "platform_messages/object_dictionary.h"
#include "platform_messages/scalar_array.h"
#include "platform_messages/unknown_fields.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

// The named escapes are tried first, so a tab becomes \t and not \011. Bytes above 0x7E are
// escaped only for bytes fields; in strings they pass through, which keeps UTF-8 readable. The
// pair C3 A9 stays as it is in a string but becomes \303\251 in bytes.
void AppendEscape(std::string* out, unsigned char c, bool bytes) {
  switch (c) {
  case '\t':
    *out += "\\t";
    return;
  case '\n':
    *out += "\\n";
    return;
  case '\r':
    *out += "\\r";
    return;
  case '"':
    *out += "\\\"";
    return;
  case '\'':
    *out += "\\'";
    return;
  case '\\':
    *out += "\\\\";
    return;
  default:
    break;
  }
  // Three octal digits are written every time, so that a digit after the escape is not read as
  // part of it: byte 1 followed by the character 2 gives \0012.
  if (c < 0x20 || (bytes && c > 0x7E)) {
    *out += ZRCFormat("\\%03o", c);
  } else {
    *out += static_cast<char>(c);
  }
}

// Declared early because the printers below and AppendMessage call each other.
void AppendMessage(std::string* out, const KVTx_ZRCMessage& m, const std::string& indent);

// One value as the printers take it: the bits of a number (a 32-bit one in the low half, a
// bool as 0 or 1), or a string, bytes or message object.
struct TextValue {
  uint64_t bits = 0;
  // Borrowed, so a TextValue must be used while the message still holds the object. The field's
  // data type, not a null test, decides which member is read.
  const ZRCObject* object = nullptr;
};

// One value of a field as text (messages and groups are printed by the caller).
void AppendScalar(std::string* out, const KVTx_ZRCFieldDescriptor* f, uint8_t type,
                  const TextValue& value) {
  // The 32-bit cases read only this half, and the signed ones cast it back: 0xFFFFFFFF prints as
  // -1 for int32 and as 4294967295 for uint32.
  const uint32_t low = static_cast<uint32_t>(value.bits);
  switch (type) {
  case ZRCDataTypeInt32:
  case ZRCDataTypeSInt32:
  case ZRCDataTypeSFixed32:
    *out += ZRCFormat("%d", static_cast<int32_t>(low));
    break;
  case ZRCDataTypeUInt32:
  case ZRCDataTypeFixed32:
    *out += ZRCFormat("%u", low);
    break;
  case ZRCDataTypeInt64:
  case ZRCDataTypeSInt64:
  case ZRCDataTypeSFixed64:
    *out += ZRCFormat("%lld", static_cast<long long>(static_cast<int64_t>(value.bits)));
    break;
  case ZRCDataTypeUInt64:
  case ZRCDataTypeFixed64:
    *out += ZRCFormat("%llu", static_cast<unsigned long long>(value.bits));
    break;
  // Six significant digits keep 0.1f as 0.1, but the text is rounded and may not read back as the
  // same value: 1234567 prints as 1.23457e+06.
  case ZRCDataTypeFloat:
    *out += ZRCFormat("%.*g", 6, static_cast<double>(std::bit_cast<float>(low)));
    break;
  // At 15 digits 0.1 prints as 0.1; 17 digits would show 0.10000000000000001.
  case ZRCDataTypeDouble:
    *out += ZRCFormat("%.*lg", 15, std::bit_cast<double>(value.bits));
    break;
  case ZRCDataTypeBool:
    *out += value.bits != 0 ? "true" : "false";
    break;
  case ZRCDataTypeEnum: {
    const int32_t raw = static_cast<int32_t>(low);
    // A number without a name, or a field without an enum descriptor, falls back to decimal.
    const KVTx_ZRCEnumDescriptor* enumDescriptor = f != nullptr ? f->enumDescriptor() : nullptr;
    const std::optional<std::string> name =
        enumDescriptor != nullptr ? enumDescriptor->textFormatNameForValue(raw) : std::nullopt;
    *out += name ? *name : ZRCFormat("%d", raw);
    break;
  }
  case ZRCDataTypeString:
    *out += ZRCEscapeString(static_cast<const ZRCString*>(value.object)->view());
    break;
  case ZRCDataTypeBytes:
    *out += ZRCEscapeBytes(static_cast<const ZRCBytes*>(value.object)->view());
    break;
  default:
    break;
  }
}

// Element `i` of a scalar array's block of `width`-byte elements, as bits.
TextValue ArrayElement(const uint8_t* values, size_t width, uint64_t i) {
  const uint8_t* element = values + i * width;
  TextValue value;
  // Any nonzero byte becomes 1, which keeps the TextValue rule for bools.
  if (width == 1) {
    value.bits = *element != 0 ? 1 : 0;
  } else if (width == 4) {
    // Going through a 32-bit local leaves the upper half zero, and memcpy avoids reading the block
    // through a pointer of another type.
    uint32_t bits;
    std::memcpy(&bits, element, sizeof bits);
    value.bits = bits;
  } else {
    std::memcpy(&value.bits, element, sizeof value.bits);
  }
  return value;
}

// "name: value" lines, or "name {" blocks for messages, one per value.
void AppendValues(std::string* out, const KVTx_ZRCFieldDescriptor* f, const std::string& indent,
                  const std::string& name, std::string lineEnding, uint64_t count,
                  const std::function<TextValue(uint64_t)>& valueAt) {
  const bool message = ZRCDataTypeIsMessage(f->dataType());
  for (uint64_t i = 0; i < count; ++i) {
    *out += indent + name + (message ? " " : ": ");
    if (message) {
      *out += "{" + lineEnding + "\n";
      AppendMessage(out, *static_cast<const KVTx_ZRCMessage*>(valueAt(i).object), indent + "  ");
      *out += indent + "}";
      // The trailing comment belongs on the line with the opening brace; clearing it here keeps it
      // from appearing again after the closing one.
      lineEnding.clear();
    } else {
      AppendScalar(out, f, f->dataType(), valueAt(i));
    }
    *out += lineEnding + "\n";
  }
}

void AppendMap(std::string* out, const KVTx_ZRCFieldDescriptor* f, const ZRCDictionary& map,
               const std::string& indent, const std::string& name, const std::string& lineEnding) {
  const uint8_t valueType = f->dataType();
  const bool messageValues = valueType == ZRCDataTypeMessage;
  // Only the first entry's opening line carries the trailing comment, so the field's name is not
  // repeated for each entry.
  bool first = true;
  map.enumerateForTextFormat([&](const ZRCTextFormatMapEntry& entry) {
    *out += first ? indent + name + " {" + lineEnding + "\n" : indent + name + " {\n";
    first = false;
    *out += indent + "  key: ";
    *out += entry.keyIsString ? ZRCEscapeString(entry.key) : entry.key;
    *out += "\n";
    *out += indent + "  value" + (messageValues ? " " : ": ");
    // An entry brings its value in one of three forms: an object, an enum number that still needs
    // its name looked up, or text that is ready to append.
    if (entry.object != nullptr) {
      if (messageValues) {
        *out += "{\n";
        AppendMessage(out, *static_cast<const KVTx_ZRCMessage*>(entry.object), indent + "    ");
        *out += indent + "  }";
      } else {
        AppendScalar(out, f, valueType, TextValue{0, entry.object});
      }
    } else if (valueType == ZRCDataTypeEnum) {
      // The cast puts the number's 32 bits in the low half with zeros above, so -1 travels as
      // 0xFFFFFFFF and is turned back by AppendScalar.
      AppendScalar(out, f, valueType, TextValue{static_cast<uint32_t>(entry.enumValue)});
    } else {
      *out += entry.value;
    }
    *out += "\n";
    *out += indent + "}\n";
  });
}

void AppendField(std::string* out, const KVTx_ZRCMessage& m, const KVTx_ZRCFieldDescriptor* f,
                 const std::string& indent) {
  // One count covers both kinds of field: presence gives 0 or 1 for a singular field, and the
  // number of elements serves for arrays and maps. Unset fields and empty containers therefore
  // print nothing.
  uint64_t count = 0;
  if (f->fieldType() == ZRCFieldType::kSingle) {
    count = KVTx_ZRCMessageHasFieldSet(&m, f) ? 1 : 0;
  } else {
    count = ZRCGetMessageFieldCount(&m, f);
  }
  if (count == 0) return;
  std::string name = f->textFormatName();
  std::string lineEnding;
  // Without a text name the field number becomes the label and the real name moves into a comment:
  // on its own line above several values, or at the end of the line for one. A single value 7 of
  // field 2 named tags gives "2: 7  # tags".
  if (name.empty()) {
    name = ZRCFormat("%u", f->number());
    if (count > 1) {
      *out += indent + "# " + std::string(f->name()) + "\n";
    } else {
      lineEnding = "  # " + std::string(f->name());
    }
  }
  // Only containers and object values have an object slot to read.
  const bool objectSlot =
      f->fieldType() != ZRCFieldType::kSingle || ZRCDataTypeIsObject(f->dataType());
  // The lookup that does not create objects is needed because printing must leave the message
  // unchanged.
  const ZRCObject* held = objectSlot ? ZRCGetObjectIvarWithFieldNoAutocreate(&m, f) : nullptr;
  // Maps must be handled first: a map's data type is that of its values, so the code below would
  // cast the dictionary to an array or a plain object.
  if (f->isMap()) {
    AppendMap(out, f, *static_cast<const ZRCDictionary*>(held), indent, name, lineEnding);
    return;
  }
  const uint8_t type = f->dataType();
  if (f->isRepeated()) {
    if (ZRCDataTypeIsObject(type)) {
      const auto* array = static_cast<const ZRCObjectArray*>(held);
      AppendValues(out, f, indent, name, lineEnding, count, [&](uint64_t i) {
        return TextValue{0, array->objects()[i].get()};
      });
    } else {
      // Scalar arrays hold their values contiguously; a bool array one byte each.
      const auto* array = static_cast<const ZRCScalarArrayBase*>(held);
      // Four bytes fit the remaining types, enums included. Width sets the step: element 3 of an
      // int64 array starts at byte 24, and a wrong width would mix neighbouring values.
      size_t width = 4;
      switch (type) {
      case ZRCDataTypeBool:
        width = 1;
        break;
      case ZRCDataTypeFixed64:
      case ZRCDataTypeSFixed64:
      case ZRCDataTypeDouble:
      case ZRCDataTypeInt64:
      case ZRCDataTypeSInt64:
      case ZRCDataTypeUInt64:
        width = 8;
        break;
      default:
        break;
      }
      const uint8_t* values = array->rawValues();
      AppendValues(out, f, indent, name, lineEnding, count,
                   [&](uint64_t i) { return ArrayElement(values, width, i); });
    }
    return;
  }
  if (ZRCDataTypeIsObject(type)) {
    AppendValues(out, f, indent, name, lineEnding, 1, [&](uint64_t) { return TextValue{0, held}; });
    return;
  }
  // Only the width matters for this read; AppendScalar restores sign and floating meaning from the
  // type. A float of 1.5 comes through the 32-bit getter as 0x3FC00000.
  uint64_t bits = 0;
  switch (type) {
  case ZRCDataTypeBool:
    bits = ZRCGetMessageBoolField(&m, f) ? 1 : 0;
    break;
  case ZRCDataTypeFixed64:
  case ZRCDataTypeSFixed64:
  case ZRCDataTypeDouble:
  case ZRCDataTypeInt64:
  case ZRCDataTypeSInt64:
  case ZRCDataTypeUInt64:
    bits = ZRCGetMessageUInt64Field(&m, f);
    break;
  default:
    bits = ZRCGetMessageUInt32Field(&m, f);
    break;
  }
  AppendValues(out, f, indent, name, lineEnding, 1, [&](uint64_t) { return TextValue{bits}; });
}

// A boxed extension value as the field printer takes it.
void AppendExtensionValue(std::string* out, const KVTx_ZRCExtensionDescriptor* x,
                          const ZRCExtensionValue& v, const std::string& indent,
                          std::string lineEnding) {
  // Extensions are labelled by number, and the caller supplies the name as a comment.
  const bool message = ZRCDataTypeIsMessage(x->dataType());
  *out += indent + ZRCFormat("%d", x->fieldNumber()) + (message ? " " : ": ");
  if (message) {
    *out += "{" + lineEnding + "\n";
    AppendMessage(out, *v.objectAs<KVTx_ZRCMessage>(), indent + "  ");
    *out += indent + "}";
    lineEnding.clear();
  } else if (x->dataType() == ZRCDataTypeEnum) {
    *out += ZRCFormat("%d", v.int32Value());
  } else if (ZRCDataTypeIsObject(x->dataType())) {
    // A null field descriptor is fine here, since AppendScalar uses it only for enums and those
    // were printed as numbers above.
    AppendScalar(out, nullptr, x->dataType(), TextValue{0, v.object()});
  } else {
    // Boxed numbers keep their bits as AppendScalar takes them (a 32-bit one in the low half).
    AppendScalar(out, nullptr, x->dataType(), TextValue{v.bits()});
  }
  *out += lineEnding + "\n";
}

// The range is half open: with start 100 and end 200, extension 199 prints and 200 does not.
void AppendExtensions(std::string* out, const KVTx_ZRCMessage& m, uint32_t start, uint32_t end,
                      const std::string& indent) {
  ZRCForEachExtension(m, [&](const KVTx_ZRCExtensionDescriptor* x, const ZRCExtensionValue* value,
                             const std::vector<ZRCExtensionValue>* values) {
    const uint32_t number = static_cast<uint32_t>(x->fieldNumber());
    if (number < start || number >= end) return;
    const std::string name(x->singletonName());
    // One repeated value prints like a singular one, with its name at the end of the line. An
    // empty list must also take this branch, because front() below needs an element; it prints
    // just the heading.
    if (values != nullptr && values->size() != 1) {
      *out += indent + "# [" + name + "]\n";
      for (const ZRCExtensionValue& v : *values) AppendExtensionValue(out, x, v, indent, "");
      return;
    }
    AppendExtensionValue(out, x, value != nullptr ? *value : values->front(), indent,
                         "  # [" + name + "]");
  });
}

void AppendUnknownFields(std::string* out, const KVTx_ZRCUnknownFields& set,
                         const std::string& indent) {
  std::vector<KVTx_ZRCUnknownField*> fields;
  for (const ZRCRef<KVTx_ZRCUnknownField>& field : set.fieldsInOrder())
    fields.push_back(field.get());
  // Stability matters for repeated numbers: 5, 3, 5 becomes 3, 5, 5 with the two fives still in
  // their original order.
  std::stable_sort(fields.begin(), fields.end(),
                   [](const KVTx_ZRCUnknownField* a, const KVTx_ZRCUnknownField* b) {
                     return a->number() < b->number();
                   });
  for (const KVTx_ZRCUnknownField* field : fields) {
    const int32_t n = field->number();
    switch (field->type()) {
    // The declared type is unknown, so the raw value prints as unsigned: an int64 of -1 shows as
    // 18446744073709551615.
    case ZRCUnknownFieldType::kVarint:
      *out += indent + ZRCFormat("%d: %llu\n", n, static_cast<unsigned long long>(field->varint()));
      break;
    // Hexadecimal shows the bits without choosing between integer and float.
    case ZRCUnknownFieldType::kFixed32:
      *out += indent + ZRCFormat("%d: 0x%X\n", n, field->fixed32());
      break;
    case ZRCUnknownFieldType::kFixed64:
      *out +=
          indent + ZRCFormat("%d: 0x%llX\n", n, static_cast<unsigned long long>(field->fixed64()));
      break;
    // This could be text, bytes, a nested message or packed numbers, so it prints as escaped bytes
    // and is not parsed further.
    case ZRCUnknownFieldType::kLengthDelimited:
      *out +=
          indent + ZRCFormat("%d: ", n) + ZRCEscapeBytes(field->lengthDelimited().view()) + "\n";
      break;
    case ZRCUnknownFieldType::kGroup:
      if (field->group()->empty()) {
        *out += indent + ZRCFormat("%d: {}\n", n);
      } else {
        *out += indent + ZRCFormat("%d: {\n", n);
        AppendUnknownFields(out, *field->group(), indent + "  ");
        *out += indent + "}\n";
      }
      break;
    }
  }
}

void AppendMessage(std::string* out, const KVTx_ZRCMessage& m, const std::string& indent) {
  const auto fields = m.descriptor()->fields();
  const auto ranges = m.descriptor()->extensionRanges();
  // For such a message set, all extensions print in a single pass and the declared fields are
  // skipped.
  if (m.descriptor()->isWireFormat()) {
    AppendExtensions(out, m, 0, UINT32_MAX, indent);
  } else {
    // Merges two lists by number, which works only if fields and ranges are both ascending. With
    // fields 1 and 5 and a range from 2 to 5, field 1 comes first, then the range, then field 5.
    // The test for i at the end must come before fields[i] is read.
    size_t i = 0, j = 0;
    while (i < fields.size() || j < ranges.size()) {
      if (j < ranges.size() && (i == fields.size() || fields[i].number() >= ranges[j].start)) {
        AppendExtensions(out, m, ranges[j].start, ranges[j].end, indent);
        ++j;
      } else {
        AppendField(out, m, &fields[i], indent);
        ++i;
      }
    }
  }
  if (m.unknownFieldData() != nullptr) {
    ZRCRef<KVTx_ZRCUnknownFields> unknown = KVTx_ZRCUnknownFields::init();
    // Data that fails to decode, or decodes to nothing, adds no heading and no lines.
    if (unknown->decode(*m.unknownFieldData()) && !unknown->empty()) {
      *out += indent + "# --- Unknown fields ---\n";
      AppendUnknownFields(out, *unknown, indent);
    }
  }
}

}  // namespace

// The result includes the surrounding quotes. The loop covers the view's full length, so an
// embedded zero byte appears as \000 and does not end the text.
std::string ZRCEscapeString(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) AppendEscape(&out, static_cast<unsigned char>(c), false);
  return out + "\"";
}

std::string ZRCEscapeBytes(std::string_view bytes) {
  std::string out = "\"";
  for (const char c : bytes) AppendEscape(&out, static_cast<unsigned char>(c), true);
  return out + "\"";
}

// A null message gives an empty string. The indent starts every line, and no outer braces are
// added.
std::string ZRCTextFormatForMessage(const KVTx_ZRCMessage* message, std::string_view indent) {
  if (message == nullptr) return {};
  std::string out;
  AppendMessage(&out, *message, std::string(indent));
  return out;
}

// The address tells apart objects with equal content, and also makes the text differ between runs,
// so it does not suit exact comparison.
std::string KVTx_ZRCMessage::description() const {
  return ZRCFormat("<%s %p>: {\n", messageClass()->name, static_cast<const void*>(this)) +
         ZRCTextFormatForMessage(this, "    ") + "}";
}
