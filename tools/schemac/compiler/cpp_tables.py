"""The C++ emitter's tables: each class's parse table (entries, fast slots, aux entries, map
info, field names) and, for full classes, the file's descriptor table with the layout records
reflection reads.
"""

from . import file_record
from . import parse_tables as pt
from .cpp_common import default_instance_object, table_name_of
from .cpp_types import INTERNAL, RUNTIME, c_string_literal, class_name, qualified, safe_name


class TableEmitter:
    """Parse tables and descriptor tables; a part of FileEmitter."""

    # ---- parse tables

    def table_params(self, message, mini):
        entries = sorted(message.fields, key=lambda f: f.number)
        fast = [None] if mini else pt.choose_fast_entries(
            message.fields, self.schema_set, pt.group_end_tag(message, self.schema_set))
        log2 = (len(fast) - 1).bit_length()
        aux = self.aux_entries(message, mini)
        names = pt.name_data(message, entries)
        _, lookup = pt.lookup_table([f.number for f in entries])
        return entries, fast, log2, aux, names, lookup

    def aux_entries(self, message, mini):
        """(field number -> aux index) and the aux initialisers."""
        index = {}
        inits = []
        if message.message_set_wire_format:
            # What the message-set handler stores in the context's lazy slot: nothing.
            return index, [f"{INTERNAL}::TcParseTableBase::FieldAux()"]
        inlined = self.inlined_fields(message)
        if inlined:
            # Aux entry 0 of a type with inlined strings: where its donation words lie.
            inits.append(f"{INTERNAL}::TcParseTableBase::FieldAux(static_cast<uint32_t>("
                         f"offsetof({self.cls(message)}, _impl_._inlined_string_donated_)))")
        for f in sorted(message.fields, key=lambda f: f.number):
            init = None
            if f.kind == "string" and f.string_storage == "inlined":
                # The field's donation mask.
                init = f"{INTERNAL}::TcParseTableBase::FieldAux(" \
                       f"uint32_t{{0x{1 << (self.donation_index(message, f) % 32):x}u}})"
            elif f.kind == "map":
                index[f.number] = len(inits)
                inits += self.map_aux(f, mini)
                continue
            if f.kind == "message" and f.lazy is not None:
                index[f.number] = len(inits)
                sub = qualified(f.type_name, self.schema_set)
                inits.append(f"{INTERNAL}::TcParseTableBase::FieldAux("
                             f"static_cast<const {RUNTIME}::KVTx_MessageLite*>("
                             f"&{default_instance_object(sub)}))")
                inits.append(f"{INTERNAL}::TcParseTableBase::FieldAux(&{sub}::InternalVerify)"
                             if f.lazy == "lazy" else f"{INTERNAL}::TcParseTableBase::FieldAux()")
                continue
            if f.kind == "message":
                if f.weak:
                    init = f"{INTERNAL}::TcParseTableBase::FieldAux(static_cast<const void*>(" \
                           f"&{self.cls(message)}_{safe_name(f.name)}_weak_default_))"
                else:
                    table = "_mini_table_" if mini else "_table_"
                    init = f"{INTERNAL}::TcParseTableBase::FieldAux(" \
                           f"&{qualified(f.type_name, self.schema_set)}::{table}.header)"
            elif f.transform == "enum_validated":
                init = f"{INTERNAL}::TcParseTableBase::FieldAux(" \
                       f"{qualified(f.type_name, self.schema_set)}_internal_data_)"
            elif f.transform == "enum_range":
                first, last = pt.enum_range(f, self.schema_set)
                init = f"{INTERNAL}::TcParseTableBase::FieldAux(int32_t{{{first}}}, " \
                       f"int32_t{{{last}}})"
            if init is not None:
                index[f.number] = len(inits)
                inits.append(init)
        return index, inits

    @staticmethod
    def inlined_fields(message):
        """The inlined string fields in declaration order."""
        return [f for f in message.fields if f.kind == "string" and f.string_storage == "inlined"]

    def donation_index(self, message, field):
        """The field's bit in the donation words: bit 0 of word 0 stays the message's own flag,
        so the k-th inlined field takes bit k + 1."""
        return self.inlined_fields(message).index(field) + 1

    def map_aux(self, f, mini):
        """The map info entry of a map field and the entry after it: the value's parse table, a
        closed enum value's validation data, or nothing."""
        key, value = f.map.key, f.map.value

        def flags(part):
            bits = 0
            if part.type in ("int32", "int64", "sint32", "sint64", "sfixed32", "sfixed64"):
                bits |= 1
            if part.transform == "zigzag":
                bits |= 2
            if part.transform == "utf8":
                bits |= 4
            return bits

        # Supported; a lite class's field is the map itself, a full class's the map field.
        map_flags = 1 if self.full else 1 | 2
        if key.transform == "utf8" or value.transform == "utf8":
            map_flags |= 4
        second = f"{INTERNAL}::TcParseTableBase::FieldAux()"
        if value.kind == "message":
            table = "_mini_table_" if mini else "_table_"
            second = f"{INTERNAL}::TcParseTableBase::FieldAux(" \
                     f"&{qualified(value.type_name, self.schema_set)}::{table}.header)"
        elif value.type == "enum" and value.closed_enum:
            map_flags |= 8
            second = f"{INTERNAL}::TcParseTableBase::FieldAux(" \
                     f"{qualified(value.type_name, self.schema_set)}_internal_data_)"
        key_tag = (1 << 3) | pt.field_wire_type(key)
        value_tag = (2 << 3) | pt.field_wire_type(value)
        info = (f"{INTERNAL}::TcParseTableBase::FieldAux({INTERNAL}::TcParseTableBase::MapAuxInfo{{"
                f"0x{key_tag:02x}, {flags(key)}, 0x{value_tag:02x}, {flags(value)}, {map_flags}, {{}}}})")
        return [info, second]

    def table_type(self, message, mini):
        entries, fast, log2, (_, aux), names, lookup = self.table_params(message, mini)
        return (f"{INTERNAL}::TcParseTable<{log2}, {len(entries)}, {len(aux)}, {len(names)}, "
                f"{len(lookup)}>")

    def table_def(self, w, m, mini):
        cls = self.cls(m)
        entries, fast, log2, (aux_index, aux), names, lookup = self.table_params(m, mini)
        skipmap, _ = pt.lookup_table([f.number for f in entries])
        fg_of = {fg.f.number: fg for fg in self.fields(m)}
        ttype = "MiniTableType_" if mini else "TableType_"
        tname = "_mini_table_" if mini else "_table_"
        T = f"{cls}::{ttype}"
        w(f"constinit const {T} {cls}::{tname} = {{")
        w("    {")
        w(f"        {pt.HAS_BITS_OFFSET if m.has_bit_count else 0},  // has-bits offset")
        if m.is_extendable:
            w(f"        offsetof({cls}, _impl_._extensions_),  // extension offset")
        else:
            w("        0,  // not extendable")
        w(f"        {entries[-1].number if entries else 0},  // max field number")
        w(f"        {(len(fast) - 1) * 8},  // fast mask")
        w(f"        {1 if m.has_required_fields else 0},  // table flags")
        w(f"        offsetof({T}, field_lookup_table),")
        w(f"        0x{skipmap:08x}u,  // low skip map")
        w(f"        offsetof({T}, field_entries),")
        w(f"        {len(entries)},")
        w(f"        {len(aux)},")
        w(f"        offsetof({T}, {'aux_entries' if aux else 'field_names'}),")
        w("        0,")
        w(f"        &{cls}_class_data_.header,")
        w(f"        {'&' + cls + '::PostLoopHandler' if m.has_required_fields else 'nullptr'},")
        w(f"        &{INTERNAL}::TcParser::{'GenericFallback' if self.full else 'GenericFallbackLite'},")
        w("    },")
        w("    {{")
        for slot in fast:
            if m.message_set_wire_format:
                # Every tag reaches the one entry, which hands the body to the extension set; a
                # full class keeps unknown items in its unknown-field set, so it needs the full
                # loop.
                loop = ("MessageSetWireFormatParseLoop" if self.full
                        else "MessageSetWireFormatParseLoopLite")
                w(f"        {{&{INTERNAL}::TcParser::{loop}, {INTERNAL}::TcFieldData()}},")
                continue
            if slot is None:
                w(f"        {{&{INTERNAL}::TcParser::MiniParse, {INTERNAL}::TcFieldData()}},")
                continue
            f = slot.field
            if f is None:
                # The end-group entry carries its end tag in bits 16-31.
                end_tag = pt.group_end_tag(m, self.schema_set)
                w(f"        {{&{INTERNAL}::TcParser::{slot.handler}, {INTERNAL}::TcFieldData("
                  f"uint64_t{{0x{(end_tag << 16) | slot.tag:x}}})}},")
                continue
            fg = fg_of[f.number]
            hasbit = fg.presence_bit if fg.presence_bit is not None else pt.NO_FAST_HASBIT
            aux_word = aux_index.get(f.number, 0)
            if slot.handler.startswith(("FastEr0", "FastEr1")):
                aux_word = pt.enum_range(f, self.schema_set)[1]  # the largest valid value
            elif slot.handler.startswith(("FastBi", "FastUi")):
                aux_word = self.donation_index(m, f)
            w(f"        {{&{INTERNAL}::TcParser::{slot.handler}, {INTERNAL}::TcFieldData(0x{slot.tag:04x}, "
              f"{hasbit}, {aux_word}, offsetof({cls}, _impl_.{fg.member}))}},")
        w("    }},")
        w("    {{" + ", ".join(f"0x{x:04x}" for x in lookup) + "}},")
        if entries:
            w("    {{")
            for f in entries:
                fg = fg_of[f.number]
                if fg.oneof:
                    has = f"static_cast<int32_t>(offsetof({cls}, _impl_._oneof_case_) + {4 * f.oneof_index})"
                    offset = f"offsetof({cls}, _impl_.{fg.oneof_name}_)"
                else:
                    has = (str(8 * pt.HAS_BITS_OFFSET + fg.presence_bit)
                           if fg.presence_bit is not None else "-1")
                    offset = f"offsetof({cls}, _impl_.{fg.member})"
                card = pt.type_card(f, self.schema_set)
                w(f"        {{{offset}, {has}, {aux_index.get(f.number, 0)}, 0x{card:04x}}},")
            w("    }},")
        else:
            w("    {},")
        if aux:
            w("    {{")
            for a in aux:
                w(f"        {a},")
            w("    }},")
        else:
            w("    {},")
        w("    {{" + ", ".join(f"'\\x{b:02x}'" for b in names) + "}},")
        w("};")
        w()

    # ---- the descriptor table of full classes

    @property
    def table_name(self):
        return table_name_of(self.file.name)

    def classes_in_file_order(self):
        """Every message of the file in the order descriptor assignment walks it: for each
        top-level message, its nested messages (recursively), then itself. Map entries are
        there too, without a class."""
        out = []

        def visit(m):
            for n in m.nested_messages:
                visit(n)
            out.append(m)

        for m in self.file.messages:
            visit(m)
        return out

    def enums_in_file_order(self):
        """The file's enums in the order of its enum table: each message's own enums after
        those of its nested messages, then the file's top-level enums."""
        out = [e for m in self.classes_in_file_order() for e in m.nested_enums]
        return out + list(self.file.enums)

    def reflection_record(self, m):
        """The words that describe one class's layout to reflection: a presence word, the
        parts it marks, a word per field (its offset) and a has-bit index per field."""
        cls = self.qualified_cls(m)
        fields = self.fields(m)
        parts = []
        presence = 0
        if m.has_bit_count:
            presence |= 1 << 0
            parts.append(f"offsetof({cls}, _impl_._has_bits_)")
        if m.is_extendable:
            presence |= 1 << 1
            parts.append(f"offsetof({cls}, _impl_._extensions_)")
        if m.oneofs:
            presence |= 1 << 2
            parts.append(f"offsetof({cls}, _impl_._oneof_case_)")
        inlined = self.inlined_fields(m)
        if inlined:
            presence |= 1 << 4
            parts.append(f"offsetof({cls}, _impl_._inlined_string_donated_)")
        # The lists follow the field offsets: has-bit indexes, then donation indexes.
        lists = int(m.has_bit_count > 0) + int(bool(inlined))
        after_offsets = 1 + len(parts) + lists + len(fields)
        if m.has_bit_count:
            presence |= 1 << 7
            parts.append(str(after_offsets))
            after_offsets += len(fields)
        if inlined:
            presence |= 1 << 8
            parts.append(str(after_offsets))
        words = [f"0x{presence:x}u"] + parts
        for fg in fields:
            member = f"{fg.oneof_name}_" if fg.oneof else fg.member
            # The low bits of a string's or message's offset word (offsets are 8-aligned) give
            # its storage: bit 0 an inlined string or a lazy field verified as it is kept,
            # bit 1 a compact string.
            flag = ""
            if fg.string_storage == "inlined" or fg.lazy == "lazy":
                flag = " | 1u"
            elif fg.string_storage == "micro":
                flag = " | 2u"
            words.append(f"offsetof({cls}, _impl_.{member}){flag}")
        if m.has_bit_count:
            for fg in fields:
                words.append(str(fg.presence_bit) if fg.presence_bit is not None else "0xFFFFFFFFu")
        if inlined:
            for fg in fields:
                words.append(str(self.donation_index(m, fg.f)) if fg.f in inlined else "0")
        return words

    def file_table_defs(self, w):
        tag = self.table_name
        classes = self.classes_in_file_order()
        enums = self.enums_in_file_order()
        record = file_record.encode(self.schema_set, self.file)
        w("namespace {")
        w(f"constinit const uint32_t {tag}_offsets[] = {{")
        schemas = []
        at = 0
        for m in classes:
            if m.is_map_entry:
                schemas.append("{0, 0}")
                continue
            words = self.reflection_record(m)
            w(f"    {', '.join(words)},")
            schemas.append(f"{{{at}, sizeof({self.qualified_cls(m)})}}")
            at += len(words)
        if at == 0:
            w("    0,")
        w("};")
        w(f"constinit const {INTERNAL}::MigrationSchema {tag}_schemas[] = {{")
        for entry in schemas:
            w(f"    {entry},")
        if not schemas:
            w("    {0, 0},")
        w("};")
        w(f"constinit const {RUNTIME}::Message* const {tag}_default_instances[] = {{")
        for m in classes:
            if m.is_map_entry:
                w("    nullptr,")
            else:
                w(f"    &{default_instance_object(self.qualified_cls(m))},")
        if not classes:
            w("    nullptr,")
        w("};")
        w(f"const {RUNTIME}::EnumDescriptor* {tag}_enums[{max(len(enums), 1)}] = {{}};")
        deps = [table_name_of(imp) if not self.schema_set.files[imp].lite else None
                for imp in self.file.imports]
        if deps:
            w(f"constinit const {INTERNAL}::DescriptorTable* const {tag}_deps[] = {{")
            for d in deps:
                w(f"    {'&' + d if d else 'nullptr'},")
            w("};")
        w(f"constinit const char {tag}_record[] = {c_string_literal(record)};")
        w(f"KVTx_corex::once_flag {tag}_once;")
        w("}  // namespace")
        w()
        w(f"constinit const {INTERNAL}::DescriptorTable {tag} = {{")
        w("    false,")
        w("    false,")
        w(f"    {len(record)},")
        w(f"    {tag}_record,")
        w(f"    {c_string_literal(self.file.record_name.encode())},")
        w(f"    &{tag}_once,")
        w(f"    {f'{tag}_deps' if deps else 'nullptr'},")
        w(f"    {len(deps)},")
        w(f"    {len(classes)},")
        w(f"    {tag}_schemas,")
        w(f"    {tag}_default_instances,")
        w(f"    {tag}_offsets,")
        w(f"    {tag}_enums,")
        w("    nullptr,")
        w("};")
        w()
        w("namespace {")
        w(f"const {INTERNAL}::AddDescriptorsRunner {tag}_registered(&{tag});")
        w("}  // namespace")
        w()
        self.open_ns(w)
        for i, e in enumerate(enums):
            name = class_name(e, self.package)
            w(f"const {RUNTIME}::EnumDescriptor* {name}_descriptor() {{")
            w(f"  {INTERNAL}::AssignDescriptors(&{tag});")
            w(f"  return {tag}_enums[{i}];")
            w("}")
        self.close_ns(w)
        w()
