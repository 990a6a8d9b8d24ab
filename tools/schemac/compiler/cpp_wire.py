"""The C++ emitter's wire code: writing and sizing one value, and each class's byte size,
serializer and eager-verify function.
"""

from . import parse_tables as pt
from .cpp_types import INTERNAL, RUNTIME, qualified


def _varint_expr(fg, v):
    """The value to write as a varint, as an unsigned expression."""
    t = fg.f.type
    if t in ("int32", "enum"):
        return f"static_cast<uint64_t>(static_cast<int64_t>({v}))"
    if t == "int64":
        return f"static_cast<uint64_t>({v})"
    if t in ("uint32", "uint64"):
        return v
    if t == "sint32":
        return f"{INTERNAL}::WireFormatLite::ZigZagEncode32({v})"
    if t == "sint64":
        return f"{INTERNAL}::WireFormatLite::ZigZagEncode64({v})"
    if t == "bool":
        return f"static_cast<uint32_t>({v})"
    raise ValueError(t)


def _varint_size(fg, v):
    t = fg.f.type
    return {
        "int32": f"{INTERNAL}::WireSize::Int32({v})",
        "enum": f"{INTERNAL}::WireSize::Int32({v})",
        "int64": f"{INTERNAL}::WireSize::Int64({v})",
        "uint32": f"{INTERNAL}::WireSize::UInt32({v})",
        "uint64": f"{INTERNAL}::WireSize::UInt64({v})",
        "sint32": f"{INTERNAL}::WireSize::SInt32({v})",
        "sint64": f"{INTERNAL}::WireSize::SInt64({v})",
        "bool": "1",
    }[t]


def _fixed_bits(fg, v):
    if fg.value_cpp in ("float", "double", "int32_t", "int64_t"):
        bits = "uint64_t" if fg.f.value_bits == 64 else "uint32_t"
        return f"std::bit_cast<{bits}>({v})"
    return v


def _write_value(w, fg, v):
    """Writes tag and value of one element at `target`, making room for it first."""
    n = fg.number
    if fg.is_string:
        # An empty name keeps the report quiet; the failure is still counted.
        name = fg.f.full_name if fg.f.utf8_reported else ""
        if fg.f.transform == "utf8" and fg.string_storage == "cord":
            w(f"{INTERNAL}::WireFormatLite::VerifyUtf8Cord({v}, "
              f"{INTERNAL}::WireFormatLite::SERIALIZE, \"{name}\");")
        elif fg.f.transform == "utf8":
            w(f"{INTERNAL}::WireFormatLite::VerifyUtf8String({v}.data(), "
              f"static_cast<int>({v}.size()), {INTERNAL}::WireFormatLite::SERIALIZE, "
              f"\"{name}\");")
        w(f"target = stream->WriteString({n}, {v}, target);")
        return
    if fg.lazy:
        # The stored bytes while they are the value, else the message.
        w(f"target = {v}.InternalWrite(&{fg.prototype}, {n}, target, stream);")
        return
    if fg.is_message:
        if fg.is_group:
            w(f"target = {INTERNAL}::WireFormatLite::InternalWriteGroup({n}, {v}, target, stream);")
        elif fg.msg_type.endswith("::KVTx_MessageLite"):
            w(f"target = {INTERNAL}::WireFormatLite::InternalWriteMessage({n}, {v}, "
              f"{v}.GetCachedSize(), target, stream);")
        else:
            # A generated class: its size cached by the size pass is read in place and its
            # writer called directly, without a trip through the base class per sub-message.
            w("target = stream->EnsureSpace(target);")
            w(f"target = Stream::WriteTagToArray({n}, 2, target);")
            w(f"target = Stream::UnsafeVarint(static_cast<uint32_t>("
              f"{v}._impl_._cached_size_.Get()), target);")
            w(f"target = {v}._InternalSerialize(target, stream);")
        return
    if fg.kind in ("varint", "packed_varint"):
        t = fg.f.type
        # These writers make their own room.
        if n <= 15 and t in ("int32", "enum"):
            w(f"target = {INTERNAL}::WireFormatLite::WriteInt32ToArrayWithField<{n}>(stream, {v}, "
              f"target);")
        elif n <= 15 and t == "int64":
            w(f"target = {INTERNAL}::WireFormatLite::WriteInt64ToArrayWithField<{n}>(stream, {v}, "
              f"target);")
        else:
            w("target = stream->EnsureSpace(target);")
            w(f"target = Stream::WriteTagToArray({n}, 0, target);")
            w(f"target = Stream::UnsafeVarint({_varint_expr(fg, v)}, target);")
    else:
        size = 64 if fg.f.value_bits == 64 else 32
        w("target = stream->EnsureSpace(target);")
        w(f"target = Stream::WriteTagToArray({n}, {fg.wire_type}, target);")
        w(f"target = Stream::WriteLittleEndian{size}ToArray({_fixed_bits(fg, v)}, target);")


def _fixed_size(fg):
    """The size of one element including its tag when it does not depend on the value, else None."""
    if fg.kind in ("fixed", "packed_fixed"):
        return fg.tag_size + fg.f.value_bits // 8
    if fg.f.type == "bool":
        return fg.tag_size + 1
    return None


def _length_delimited_size(payload):
    """The size of a length prefix and its payload of `payload` bytes."""
    prefix = 1
    while payload >= 1 << (7 * prefix):
        prefix += 1
    return prefix + payload


def _value_size(fg, v):
    """The size of one element including its tag."""
    t = fg.tag_size
    if fg.is_string:
        return f"{t} + {INTERNAL}::WireSize::LengthDelimited({v}.size())"
    if fg.is_message:
        if fg.is_group:
            return f"{2 * t} + {v}.ByteSizeLong()"
        return f"{t} + {INTERNAL}::WireSize::LengthDelimited({v}.ByteSizeLong())"
    if fg.kind in ("fixed", "packed_fixed"):
        return str(t + fg.f.value_bits // 8)
    return f"{t} + {_varint_size(fg, v)}"


class WireEmitter:
    """The byte size, serialization and verification of one class; a part of FileEmitter."""

    def byte_size_def(self, w, m, by_number):
        cls = self.cls(m)
        w(f"size_t {cls}::ByteSizeLong() const {{")
        w.indent()
        w("size_t total = 0;")
        if m.message_set_wire_format:
            w("total += _impl_._extensions_.MessageSetByteSize();")
        elif m.is_extendable:
            w("total += _impl_._extensions_.ByteSize();")
        for fg in by_number:
            v = fg.ref()
            if fg.is_map:
                self.map_size(w, fg, fg.map_view(v))
                continue
            if fg.repeated:
                self.repeated_size(w, fg, v)
                continue
            w(f"if ({fg.has_expr()}) {{")
            w(f"  total += {_value_size(fg, fg.value_expr(v))};")
            w("}")
        if self.full and m.message_set_wire_format:
            # Unknown items are written back as items.
            w("if (_internal_metadata_.have_unknown_fields()) {")
            w(f"  total += {INTERNAL}::WireFormat::ComputeUnknownMessageSetItemsSize("
              "unknown_fields());")
            w("}")
            w(f"_impl_._cached_size_.Set({INTERNAL}::ToCachedSize(total));")
            w("return total;")
        elif self.full:
            w("return MaybeComputeUnknownFieldsSize(total, &_impl_._cached_size_);")
        else:
            w("if (_internal_metadata_.have_unknown_fields()) total += unknown_fields().size();")
            w(f"_impl_._cached_size_.Set({INTERNAL}::ToCachedSize(total));")
            w("return total;")
        w.dedent()
        w("}")
        w()

    def map_entry_size(self, fg, cached):
        """The payload size of one entry (key and value with their tags), as C++."""
        value = _value_size(fg.value_fg, "value")
        if cached and fg.value_fg.is_message:
            value = value.replace("value.ByteSizeLong()", "value.GetCachedSize()")
        return f"{_value_size(fg.key_fg, 'key')} + {value}"

    def map_size(self, w, fg, v):
        key_size = _fixed_size(fg.key_fg)
        value_size = _fixed_size(fg.value_fg)
        if key_size is not None and value_size is not None:
            # Every entry has the same size: no loop, whose key and value would go unused.
            entry = fg.tag_size + _length_delimited_size(key_size + value_size)
            w(f"total += {entry} * static_cast<size_t>({v}.size());")
            return
        w(f"for (const auto& [key, value] : {v}) {{")
        w(f"  total += {fg.tag_size} + {INTERNAL}::WireSize::LengthDelimited("
          f"{self.map_entry_size(fg, False)});")
        w("}")

    def map_serialize(self, w, fg, v):
        # Entries come in table order, which differs between maps; a deterministic stream gets
        # them sorted by key.
        w("{")
        w.indent()
        w("const auto write_entry = [&](const auto& key, const auto& value) {")
        w.indent()
        w(f"const size_t entry_size = {self.map_entry_size(fg, True)};")
        w("target = stream->EnsureSpace(target);")
        w(f"target = Stream::WriteTagToArray({fg.number}, 2, target);")
        w("target = Stream::UnsafeVarint(static_cast<uint32_t>(entry_size), target);")
        _write_value(w, fg.key_fg, "key")
        _write_value(w, fg.value_fg, "value")
        w.dedent()
        w("};")
        w(f"if (stream->IsSerializationDeterministic() && {v}.size() > 1) {{")
        w(f"  for (const auto* entry : {INTERNAL}::SortedMapEntries({v})) "
          f"write_entry(entry->first, entry->second);")
        w("} else {")
        w(f"  for (const auto& [key, value] : {v}) write_entry(key, value);")
        w("}")
        w.dedent()
        w("}")

    def repeated_size(self, w, fg, v):
        if fg.packed:
            cached = f"_impl_._{fg.member}cached_byte_size_"
            t = fg.f.type
            fn = {"int32": "Int32", "enum": "Enum", "uint32": "UInt32", "sint32": "SInt32",
                  "int64": "Int64", "uint64": "UInt64", "sint64": "SInt64"}.get(t)
            if fn in ("UInt32", "SInt32"):
                # The array form: one call into the summing loop.
                w(f"total += {INTERNAL}::WireFormatLite::{fn}SizeWithPackedTagSize({v}.data(), "
                  f"{v}.size(), {fg.tag_size}, {cached});")
            elif fn is not None:
                w(f"total += {INTERNAL}::WireFormatLite::{fn}SizeWithPackedTagSize({v}, "
                  f"{fg.tag_size}, {cached});")
            else:
                width = 1 if t == "bool" else fg.f.value_bits // 8
                w("{")
                w(f"  const size_t payload = {width} * static_cast<size_t>({v}.size());")
                w(f"  {cached}.Set({INTERNAL}::ToCachedSize(payload));")
                w(f"  if (payload != 0) total += {fg.tag_size} + "
                  f"{INTERNAL}::WireSize::Int32(static_cast<int32_t>(payload)) + payload;")
                w("}")
            return
        if fg.kind == "fixed" or fg.f.type == "bool":
            width = 1 if fg.f.type == "bool" else fg.f.value_bits // 8
            w(f"total += {fg.tag_size + width} * static_cast<size_t>({v}.size());")
            return
        w(f"for (const auto& item : {v}) total += {_value_size(fg, fg.item_expr('item'))};")

    def serialize_def(self, w, m, by_number):
        cls = self.cls(m)
        w(f"uint8_t* {cls}::_InternalSerialize(uint8_t* target, "
          f"{RUNTIME}::io::EpsCopyOutputStream* stream) const {{")
        w.indent()
        w(f"using Stream = {RUNTIME}::io::EpsCopyOutputStream;")
        w("(void)sizeof(Stream);")
        if m.message_set_wire_format:
            w("target = _impl_._extensions_.InternalSerializeMessageSetWithCachedSizesToArray("
              "&default_instance(), target, stream);")
        # Extension ranges are written at their place in number order among the fields.
        ranges = [] if m.message_set_wire_format else sorted(m.extension_ranges)
        for fg in by_number:
            while ranges and ranges[0][0] < fg.number:
                self.extension_range_serialize(w, ranges.pop(0))
            v = fg.ref()
            if fg.is_map:
                self.map_serialize(w, fg, fg.map_view(v))
                continue
            if fg.repeated:
                self.repeated_serialize(w, fg, v)
                continue
            w(f"if ({fg.has_expr()}) {{")
            w.indent()
            _write_value(w, fg, fg.value_expr(v))
            w.dedent()
            w("}")
        for r in ranges:
            self.extension_range_serialize(w, r)
        w("if (_internal_metadata_.have_unknown_fields()) {")
        if self.full and m.message_set_wire_format:
            w(f"  target = {INTERNAL}::WireFormat::InternalSerializeUnknownMessageSetItemsToArray("
              "unknown_fields(), target, stream);")
        elif self.full:
            w(f"  target = {INTERNAL}::WireFormat::InternalSerializeUnknownFieldsToArray("
              "unknown_fields(), target, stream);")
        else:
            w("  const std::string& unknown = unknown_fields();")
            w("  target = stream->WriteRaw(unknown.data(), static_cast<int>(unknown.size()), target);")
        w("}")
        w("return target;")
        w.dedent()
        w("}")
        w()

    def repeated_serialize(self, w, fg, v):
        n = fg.number
        if fg.packed:
            w(f"if (!{v}.empty()) {{")
            w.indent()
            w(f"const int byte_size = _impl_._{fg.member}cached_byte_size_.Get();")
            w("target = stream->EnsureSpace(target);")
            w(f"target = Stream::WriteTagToArray({n}, 2, target);")
            w("target = Stream::UnsafeVarint(static_cast<uint32_t>(byte_size), target);")
            if fg.kind == "packed_fixed":
                w(f"target = stream->WriteRaw({v}.data(), byte_size, target);")
            elif fg.f.type == "uint32":
                w(f"target = stream->WriteVarint32Run({v}.data(), {v}.size(), {v}.Capacity(), "
                  f"byte_size, target);")
            else:
                # The payload's size is known: when it fits, no room check per element.
                w("if (stream->HasSpace(target, byte_size)) {")
                w(f"  for (const auto item : {v}) target = Stream::UnsafeVarint("
                  f"{_varint_expr(fg, 'item')}, target);")
                w("} else {")
                w(f"  for (const auto item : {v}) {{")
                w("    target = stream->EnsureSpace(target);")
                w(f"    target = Stream::UnsafeVarint({_varint_expr(fg, 'item')}, target);")
                w("  }")
                w("}")
            w.dedent()
            w("}")
            return
        w(f"for (const auto& item : {v}) {{")
        w.indent()
        _write_value(w, fg, fg.item_expr("item"))
        w.dedent()
        w("}")

    def verify_def(self, w, m):
        """The type's eager-verify function: its policies as data and one verification body.
        Varint fields of type int32 are checked as int32; messages, groups, packed runs and
        UTF-8 checked strings are descended into; required fields are tracked."""
        cls = self.cls(m)
        v = INTERNAL
        w(f"const char* {cls}::InternalVerify(const char* ptr, {v}::ParseContext* ctx) {{")
        w.indent()
        if m.message_set_wire_format:
            w(f"return {v}::WireFormatVerifyMessageSet(&default_instance(), ptr, ctx);")
            w.dedent()
            w("}")
            w()
            return
        int32_mask, int32_high, entries, required = 0, [], [], []
        for f in sorted(m.fields, key=lambda f: f.number):
            if f.kind == "map":
                continue  # map entries are checked for syntax only
            if f.type == "int32" and f.kind == "varint":
                if f.number <= 64:
                    int32_mask |= 1 << (f.number % 64)
                else:
                    int32_high.append(f.number)
            tag = (f.number << 3) | pt.field_wire_type(f)
            fn = None
            if f.kind == "message" and not f.weak and f.type_name in self.verified:
                fn = f"&{qualified(f.type_name, self.schema_set)}::InternalVerify"
            elif f.kind == "packed_varint":
                fn = f"&{v}::VerifyPackedVarint{'Int32' if f.type == 'int32' else 'Other'}"
            elif f.kind == "packed_fixed":
                fn = f"&{v}::VerifyPackedFixed{f.value_bits}"
            elif f.kind == "string" and f.transform == "utf8":
                fn = f"&{v}::VerifyUtf8String"
            if fn is not None:
                entries.append((tag, fn))
            if f.required:
                required.append(tag)
        # Int32 policy.
        if int32_high:
            w(f"static constexpr uint32_t numbers[] = {{{', '.join(map(str, int32_high))}}};")
            int32 = (f"{v}::VerifyInt32FilteredLookup{{0x{int32_mask:x}ull, numbers, "
                     f"{len(int32_high)}}}")
        elif int32_mask:
            int32 = f"{v}::VerifyInt32Bitmask{{0x{int32_mask:x}ull}}"
        else:
            int32 = f"{v}::VerifyInt32NoOp{{}}"
        # Length-delimited policy.
        if entries and (len(entries) > 1 or m.is_extendable):
            w(f"static constexpr {v}::VerifyLengthDelimitedEntry table[] = {{")
            for tag, fn in entries:
                w(f"    {{{tag}, {fn}}},")
            w("};")
        if m.is_extendable:
            ranges = ", ".join(f"{{{first}, {last + 1}}}" for first, last in
                               sorted(m.extension_ranges))
            w(f"static constexpr {v}::VerifyExtensionRange ranges[] = {{{ranges}}};")
            with_table = "true" if entries else "false"
            table = "table" if entries else "nullptr"
            w(f"const {v}::VerifyLengthDelimitedExtension<{with_table}> vops_length_delimited{{"
              f"{table}, {len(entries)}, ranges, {len(m.extension_ranges)}, &default_instance()}};")
            delimited = "vops_length_delimited"
        elif len(entries) == 1:
            delimited = f"{v}::VerifyLengthDelimitedOneTag{{{entries[0][0]}, {entries[0][1]}}}"
        elif entries:
            delimited = f"{v}::VerifyLengthDelimitedSubMessage{{table, {len(entries)}}}"
        else:
            delimited = f"{v}::VerifyLengthDelimitedNoOp{{}}"
        # Required policy: by bit for numbers up to 64, else by a copy of the tags that the body
        # may reorder (not offered with extension ranges: such fields go unchecked there).
        tags = ", ".join(map(str, sorted(required)))
        if not required or (m.is_extendable and any(t >> 3 > 64 for t in required)):
            req = f"{v}::VerifyRequiredNoOp{{}}"
        elif all(t >> 3 <= 64 for t in required):
            mask = 0
            for t in required:
                mask |= 1 << ((t >> 3) % 64)
            w(f"static constexpr uint32_t required_tags[] = {{{tags}}};")
            req = (f"{v}::VerifyRequiredFilteredLookupImpl<{v}::VerifyClosedEnumNoOp>{{{{}}, "
                   f"0x{mask:x}ull, required_tags, {len(required)}}}")
        else:
            w(f"uint32_t required_tags[] = {{{tags}}};")
            req = (f"{v}::VerifyRequiredAlwaysLookupImpl<{v}::VerifyClosedEnumNoOp>{{{{}}, "
                   f"required_tags, required_tags + {len(required)}}}")
        w(f"return {v}::WireFormatVerifyBody(ptr, ctx, {int32}, {delimited}, {req});")
        w.dedent()
        w("}")
        w()
