"""The C++ emitter's fields: how the emitter sees one field (its member, C++ types and wire
facts) and the accessors a field gives its class, declared in the class and defined inline
after it (plain values, stored strings, messages, oneof members).
"""

from . import parse_tables as pt
from .cpp_types import (CORD, INTERNAL, RUNTIME, oneof_clear, default_literal, qualified,
                        safe_name, scalar_cpp, string_default_bytes)


class FieldGen:
    """One field as the emitter sees it: its member, C++ types and wire facts."""

    def __init__(self, field, message, schema_set, cls):
        self.f = field
        self.message = message
        self.schema_set = schema_set
        self.cls = cls
        self.name = safe_name(field.name)
        self.member = f"{self.name}_"
        self.number = field.number
        self.repeated = field.cardinality == "repeated"
        self.oneof = field.cardinality == "oneof"
        self.kind = field.kind
        self.is_string = field.kind == "string"
        # 'string', 'inlined', 'cord' or 'piece' for strings; None otherwise.
        self.string_storage = field.string_storage if self.is_string else None
        self.is_message = field.kind == "message"
        # 'lazy' or 'unverified_lazy' for message fields kept as bytes until read.
        self.lazy = field.lazy if self.is_message else None
        self.is_map = field.kind == "map"
        # Set by the file emitter: a full class holds its maps in the reflective map field; a
        # lite class its implicit-weak repeated messages in the weak repeated form.
        self.wrapped_map = False
        self.weak_repeated = False
        if self.is_map:
            entry = schema_set.messages[field.type_name]
            self.key_fg = FieldGen(field.map.key, entry, schema_set, cls)
            self.value_fg = FieldGen(field.map.value, entry, schema_set, cls)
        self.is_group = field.type == "group"
        self.is_enum = field.type == "enum"
        self.is_bytes = field.type == "bytes"
        self.packed = field.kind in ("packed_varint", "packed_fixed")
        self.has_bit = field.has_bit_index if field.cardinality == "optional" else None
        # A repeated field's bit says the field may be non-empty; the container stays the truth.
        self.presence_bit = field.has_bit_index
        self.wire_type = pt.field_wire_type(field)
        tag = (field.number << 3) | self.wire_type
        self.tag_size = 1 if tag < 0x80 else 2 if tag < 0x4000 else 3 if tag < 0x200000 else \
            4 if tag < 0x10000000 else 5
        if self.is_message:
            self.msg_type = (f"{RUNTIME}::KVTx_MessageLite" if field.weak
                             else qualified(field.type_name, schema_set))
        if self.is_enum:
            self.enum_type = qualified(field.type_name, schema_set)
        if field.type in ("string", "bytes", "message", "group"):
            self.value_cpp = None
        else:
            self.value_cpp = scalar_cpp(field.type)

    @property
    def element_cpp(self):
        """The C++ type of a map key or value."""
        if self.is_string:
            return "std::string"
        if self.is_message:
            return self.msg_type
        if self.is_enum:
            return self.enum_type
        return self.value_cpp

    @property
    def map_type(self):
        """The typed map a map field's accessors hand out."""
        return f"{RUNTIME}::Map<{self.key_fg.element_cpp}, {self.value_fg.element_cpp}>"

    def map_view(self, v):
        """The map of the member expression `v` of a map field, for reading."""
        return f"{v}.GetMap()" if self.wrapped_map else v

    @property
    def storage(self):
        """The member's declaration type."""
        if self.is_map:
            if self.wrapped_map:
                return (f"{INTERNAL}::MapField<{self.key_fg.element_cpp}, "
                        f"{self.value_fg.element_cpp}>")
            return self.map_type
        if self.repeated:
            if self.string_storage == "cord":
                return f"{RUNTIME}::RepeatedField<{CORD}>"
            if self.string_storage == "piece":
                return f"{RUNTIME}::RepeatedPtrField<{INTERNAL}::StringPieceField>"
            if self.is_string:
                return f"{RUNTIME}::RepeatedPtrField<std::string>"
            if self.is_message:
                return f"{RUNTIME}::RepeatedPtrField<{self.msg_type}>"
            return f"{RUNTIME}::RepeatedField<{self.value_cpp}>"
        if self.string_storage == "cord":
            return f"{CORD}*" if self.oneof else CORD
        if self.string_storage == "micro":
            return f"{INTERNAL}::MicroString"
        if self.lazy:
            return f"{INTERNAL}::LazyField*" if self.oneof else f"{INTERNAL}::LazyField"
        if self.string_storage == "piece":
            return f"{INTERNAL}::StringPieceField*" if self.oneof else f"{INTERNAL}::StringPieceField"
        if self.string_storage == "inlined":
            return f"{INTERNAL}::InlinedStringField"
        if self.is_string:
            return f"{INTERNAL}::ArenaStringPtr"
        if self.is_message:
            return f"{self.msg_type}*"
        return self.value_cpp

    @property
    def member_type(self):
        """The member's declaration type; accessors hand it out as `storage`."""
        if self.weak_repeated:
            return f"{RUNTIME}::WeakRepeatedPtrField<{self.msg_type}>"
        return self.storage

    @property
    def public_type(self):
        """The value type of accessors."""
        if self.is_enum:
            return self.enum_type
        return self.value_cpp

    def ref(self, obj="this->"):
        if self.oneof:
            return f"{obj}_impl_.{self.oneof_name}_.{self.member}"
        return f"{obj}_impl_.{self.member}"

    @property
    def oneof_name(self):
        return safe_name(self.message.oneofs[self.f.oneof_index].name)

    def has_expr(self, obj="this->"):
        """C++ that tells whether the field is set (singular fields)."""
        if self.oneof:
            return f"{obj}_impl_._oneof_case_[{self.f.oneof_index}] == {self.number}"
        if self.has_bit is not None:
            w, m = divmod(self.has_bit, 32)
            return f"({obj}_impl_._has_bits_[{w}] & 0x{1 << m:08x}u) != 0"
        # Implicit presence: set when not zero.
        v = self.ref(obj)
        if self.is_string:
            return f"!{self.value_expr(v)}.empty()"
        if self.is_message:
            return f"{v} != nullptr"
        if self.value_cpp in ("float", "double"):
            return f"{INTERNAL}::IsNonZeroBits({v})"
        return f"{v} != 0"

    def mark_present(self, obj=""):
        """Sets the field's presence bit, repeated fields included; empty when it has none."""
        if self.presence_bit is None:
            return ""
        w, m = divmod(self.presence_bit, 32)
        return f"{obj}_impl_._has_bits_[{w}] |= 0x{1 << m:08x}u; "

    def set_has(self, obj="this->"):
        if self.has_bit is None:
            return ""
        w, m = divmod(self.has_bit, 32)
        return f"{obj}_impl_._has_bits_[{w}] |= 0x{1 << m:08x}u;"

    def clear_has(self, obj="this->"):
        if self.has_bit is None:
            return ""
        w, m = divmod(self.has_bit, 32)
        return f"{obj}_impl_._has_bits_[{w}] &= ~0x{1 << m:08x}u;"

    def value_expr(self, v):
        """The value of a singular field stored at `v`, as C++ that has size() and, for strings,
        is what the stream writes: a message, a string, a cord or a string view."""
        if self.lazy:
            return f"(*{v})" if self.oneof else v
        if self.is_message:
            return f"(*{v})"
        if self.string_storage == "cord":
            return f"(*{v})" if self.oneof else v
        if self.string_storage == "piece":
            return f"{v}->Get()" if self.oneof else f"{v}.Get()"
        if self.is_string:
            return f"{v}.Get()"
        return v

    @property
    def prototype(self):
        """The default instance of a lazy field's type, for its by-prototype operations."""
        return f"{self.msg_type}::default_instance()"

    def item_expr(self, item):
        """The value of one element of a repeated field, as value_expr gives it."""
        return f"{item}.Get()" if self.string_storage == "piece" else item

    @property
    def string_default(self):
        return string_default_bytes(self.f)

    @property
    def default_symbol(self):
        return f"{self.cls}_{self.name}_default_"

    def has_nonempty_string_default(self):
        return (self.string_storage == "string" and not self.repeated and not self.oneof and
                bool(self.string_default))

    @property
    def owns_memory_on_arena(self):
        """Cords and inlined strings hold heap memory even in a message on an arena."""
        return (self.string_storage == "inlined" or
                (self.string_storage == "cord" and not self.oneof))


class FieldEmitter:
    """The accessors of a class's fields; a part of FileEmitter."""

    def accessor_decls(self, w, fg):
        n = fg.name
        if fg.is_map:
            w(f"// map<{fg.f.map.key.type}, {fg.f.map.value.type_name or fg.f.map.value.type}> "
              f"{fg.f.name} = {fg.number}")
            if fg.wrapped_map:
                # Reflection may hold a newer repeated view of the entries: reads bring the map
                # up to date, writes mark that view stale.
                w(f"int {n}_size() const {{ return static_cast<int>(_impl_.{fg.member}.size()); }}")
                w(f"const {fg.map_type}& {n}() const {{ return _impl_.{fg.member}.GetMap(); }}")
                w(f"{fg.map_type}* mutable_{n}() {{ {fg.mark_present()}"
                  f"return _impl_.{fg.member}.MutableMap(); }}")
                w(f"void clear_{n}() {{ _impl_.{fg.member}.Clear(); }}")
                return
            w(f"int {n}_size() const {{ return static_cast<int>(_impl_.{fg.member}.size()); }}")
            w(f"const {fg.storage}& {n}() const {{ return _impl_.{fg.member}; }}")
            w(f"{fg.storage}* mutable_{n}() {{ {fg.mark_present()}return &_impl_.{fg.member}; }}")
            w(f"void clear_{n}() {{ _impl_.{fg.member}.clear(); }}")
            return
        w(f"// {fg.f.label + ' ' if fg.f.label else ''}{fg.f.type} {fg.f.name} = {fg.number}")
        if fg.repeated:
            mark = fg.mark_present()
            w(f"int {n}_size() const {{ return _impl_.{fg.member}.size(); }}")
            w(f"const {fg.storage}& {n}() const {{ return _impl_.{fg.member}; }}")
            w(f"{fg.storage}* mutable_{n}() {{ {fg.mark_present()}return &_impl_.{fg.member}; }}")
            w(f"void clear_{n}() {{ _impl_.{fg.member}.Clear(); }}")
            if fg.string_storage == "cord":
                w(f"const {CORD}& {n}(int index) const {{ return _impl_.{fg.member}.Get(index); }}")
                w(f"{CORD}* mutable_{n}(int index) {{ return _impl_.{fg.member}.Mutable(index); }}")
                w(f"void add_{n}(std::string_view value) {{ {mark}*_impl_.{fg.member}.Add() = value; }}")
                w(f"{CORD}* add_{n}() {{ {mark}return _impl_.{fg.member}.Add(); }}")
            elif fg.string_storage == "piece":
                w(f"std::string_view {n}(int index) const {{ return _impl_.{fg.member}.Get(index).Get(); }}")
                w(f"{INTERNAL}::StringPieceField* mutable_{n}(int index) {{ "
                  f"return _impl_.{fg.member}.Mutable(index); }}")
                w(f"void add_{n}(std::string_view value) {{ {mark}_impl_.{fg.member}.Add()->CopyFrom(value); }}")
                w(f"{INTERNAL}::StringPieceField* add_{n}() {{ {mark}return _impl_.{fg.member}.Add(); }}")
            elif fg.is_string:
                w(f"const std::string& {n}(int index) const {{ return _impl_.{fg.member}.Get(index); }}")
                w(f"std::string* mutable_{n}(int index) {{ return _impl_.{fg.member}.Mutable(index); }}")
                w(f"void add_{n}(std::string_view value) {{ {mark}_impl_.{fg.member}.Add()->assign("
                  f"value.data(), value.size()); }}")
                w(f"std::string* add_{n}() {{ {mark}return _impl_.{fg.member}.Add(); }}")
            elif fg.is_message:
                w(f"const {fg.msg_type}& {n}(int index) const;")
                w(f"{fg.msg_type}* mutable_{n}(int index);")
                if not fg.f.weak:  # elements of a type not linked in come only from the wire
                    w(f"{fg.msg_type}* add_{n}();")
            else:
                t = fg.public_type
                w(f"{t} {n}(int index) const {{ return static_cast<{t}>(_impl_.{fg.member}.Get(index)); }}")
                w(f"void set_{n}(int index, {t} value) {{ _impl_.{fg.member}.Set(index, value); }}")
                w(f"void add_{n}({t} value) {{ {mark}_impl_.{fg.member}.Add(value); }}")
            return
        w(f"bool has_{n}() const;")
        w(f"void clear_{n}();")
        if fg.string_storage == "cord":
            w(f"const {CORD}& {n}() const;")
            w(f"void set_{n}(std::string_view value);")
            w(f"void set_{n}(const {CORD}& value);")
            w(f"{CORD}* mutable_{n}();")
        elif fg.string_storage == "piece":
            w(f"std::string_view {n}() const;")
            w(f"void set_{n}(std::string_view value);")
            w(f"{INTERNAL}::StringPieceField* mutable_{n}();")
        elif fg.string_storage == "micro":
            w(f"std::string_view {n}() const;")
            w(f"void set_{n}(std::string_view value);")
        elif fg.is_string:
            w(f"const std::string& {n}() const;")
            w(f"void set_{n}(std::string_view value);")
            w(f"std::string* mutable_{n}();")
        elif fg.is_message:
            w(f"const {fg.msg_type}& {n}() const;")
            w(f"{fg.msg_type}* mutable_{n}();")
            if self.takes_allocated(fg):
                w(f"// Takes the message (null: the field is cleared); one on another arena is")
                w(f"// copied, a heap message given to a message on an arena joins that arena.")
                w(f"void set_allocated_{n}({self.allocated_type(fg)}* value);")
                w(f"// Hands the message to the caller and leaves the field absent: null when it is")
                w(f"// absent already; from a message on an arena a heap copy, so that the caller")
                w(f"// owns what it gets either way.")
                w(f"{fg.msg_type}* release_{n}();")
        else:
            w(f"{fg.public_type} {n}() const;")
            w(f"void set_{n}({fg.public_type} value);")

    def inline_defs(self, w, m):
        cls = self.cls(m)
        for fg in self.fields(m):
            n = fg.name
            v = fg.ref()
            if fg.repeated:
                if fg.is_message:
                    w(f"inline const {fg.msg_type}& {cls}::{n}(int index) const {{ return "
                      f"_impl_.{fg.member}.Get(index); }}")
                    w(f"inline {fg.msg_type}* {cls}::mutable_{n}(int index) {{ return "
                      f"_impl_.{fg.member}.Mutable(index); }}")
                    if not fg.f.weak:
                        w(f"inline {fg.msg_type}* {cls}::add_{n}() {{ {fg.mark_present()}"
                          f"return _impl_.{fg.member}.Add(); }}")
                continue
            w(f"inline bool {cls}::has_{n}() const {{ return {fg.has_expr()}; }}")
            if fg.oneof:
                self.oneof_inline_defs(w, m, fg)
                continue
            if fg.string_storage in ("inlined", "cord", "piece", "micro"):
                self.stored_string_inline_defs(w, m, fg)
            elif fg.lazy:
                w(f"inline const {fg.msg_type}& {cls}::{n}() const {{")
                w(f"  return static_cast<const {fg.msg_type}&>({v}.GetByPrototype({fg.prototype}, "
                  f"GetArena()));")
                w("}")
                w(f"inline void {cls}::clear_{n}() {{")
                w(f"  {v}.Clear();")
                w(f"  {fg.clear_has()}")
                w("}")
                w(f"inline {fg.msg_type}* {cls}::mutable_{n}() {{")
                w(f"  {fg.set_has()}")
                w(f"  return static_cast<{fg.msg_type}*>({v}.MutableByPrototype({fg.prototype}, "
                  f"GetArena()));")
                w("}")
            elif fg.is_string:
                if fg.has_nonempty_string_default():
                    w(f"inline const std::string& {cls}::{n}() const {{")
                    w(f"  return {v}.IsDefault() ? {fg.default_symbol}.get() : {v}.Get();")
                    w("}")
                    w(f"inline void {cls}::clear_{n}() {{")
                    w(f"  {v}.ClearToDefault({fg.default_symbol}, GetArena());")
                    w(f"  {fg.clear_has()}")
                    w("}")
                    w(f"inline std::string* {cls}::mutable_{n}() {{")
                    w(f"  {fg.set_has()}")
                    w(f"  return {v}.Mutable({fg.default_symbol}, GetArena());")
                    w("}")
                else:
                    w(f"inline const std::string& {cls}::{n}() const {{ return {v}.Get(); }}")
                    w(f"inline void {cls}::clear_{n}() {{")
                    w(f"  {v}.ClearToEmpty();")
                    if fg.has_bit is not None:
                        w(f"  {fg.clear_has()}")
                    w("}")
                    w(f"inline std::string* {cls}::mutable_{n}() {{")
                    if fg.has_bit is not None:
                        w(f"  {fg.set_has()}")
                    w(f"  return {v}.Mutable(GetArena());")
                    w("}")
                w(f"inline void {cls}::set_{n}(std::string_view value) {{")
                if fg.has_bit is not None:
                    w(f"  {fg.set_has()}")
                w(f"  {v}.Set(value, GetArena());")
                w("}")
            elif fg.is_message:
                default = (f"{INTERNAL}::implicit_weak_message_default_instance" if fg.f.weak
                           else f"{fg.msg_type}::default_instance()")
                w(f"inline const {fg.msg_type}& {cls}::{n}() const {{")
                w(f"  return {v} != nullptr ? *{v} : "
                  f"static_cast<const {fg.msg_type}&>({default});")
                w("}")
                w(f"inline void {cls}::clear_{n}() {{")
                w(f"  if ({v} != nullptr) {v}->Clear();")
                w(f"  {fg.clear_has()}")
                w("}")
                w(f"inline {fg.msg_type}* {cls}::mutable_{n}() {{")
                w(f"  {fg.set_has()}")
                w(f"  if ({v} == nullptr) {v} = {self.new_message(fg, 'GetArena()')};")
                w(f"  return {v};")
                w("}")
                if self.takes_allocated(fg):
                    self.set_allocated_def(w, m, fg)
                    self.release_def(w, m, fg)
            else:
                t = fg.public_type
                w(f"inline {t} {cls}::{n}() const {{ return static_cast<{t}>({v}); }}")
                w(f"inline void {cls}::set_{n}({t} value) {{")
                w(f"  {v} = value;")
                if fg.has_bit is not None:
                    w(f"  {fg.set_has()}")
                w("}")
                w(f"inline void {cls}::clear_{n}() {{")
                w(f"  {v} = {default_literal(fg.f)};")
                if fg.has_bit is not None:
                    w(f"  {fg.clear_has()}")
                w("}")
        w(f"inline const {cls}& {cls}::default_instance() {{ return _{cls}_default_instance_._instance; }}")
        w()

    def inlined_mutable(self, m, fg, obj="this"):
        """The call that gives an inlined field's string in the message `obj` points to, with
        the donation arguments that its operations take."""
        index = self.donation_index(m, fg.f)
        return (f"{obj}->_impl_.{fg.member}.Mutable({obj}->GetArena(), false, "
                f"&{obj}->_impl_._inlined_string_donated_[{index // 32}], "
                f"0x{1 << (index % 32):x}u, {obj})")

    def stored_string_inline_defs(self, w, m, fg):
        """Accessors of singular inlined, cord and piece fields outside oneofs."""
        cls = self.cls(m)
        n = fg.name
        v = fg.ref()
        set_has = f"  {fg.set_has()}" if fg.has_bit is not None else None
        clear_has = f"  {fg.clear_has()}" if fg.has_bit is not None else None

        def body(*lines):
            for line in lines:
                if line is not None:
                    w(line)

        if fg.string_storage == "inlined":
            w(f"inline const std::string& {cls}::{n}() const {{ return {v}.Get(); }}")
            w(f"inline void {cls}::clear_{n}() {{")
            body(f"  {self.inlined_mutable(m, fg)}->clear();", clear_has)
            w("}")
            w(f"inline void {cls}::set_{n}(std::string_view value) {{")
            body(set_has, f"  {self.inlined_mutable(m, fg)}->assign(value.data(), value.size());")
            w("}")
            w(f"inline std::string* {cls}::mutable_{n}() {{")
            body(set_has, f"  return {self.inlined_mutable(m, fg)};")
            w("}")
        elif fg.string_storage == "micro":
            w(f"inline std::string_view {cls}::{n}() const {{ return {v}.Get(); }}")
            w(f"inline void {cls}::clear_{n}() {{")
            body(f"  {v}.Clear();", clear_has)
            w("}")
            w(f"inline void {cls}::set_{n}(std::string_view value) {{")
            body(set_has, f"  {v}.SetImpl(value, GetArena(), {INTERNAL}::MicroString::kInlineCapacity);")
            w("}")
        elif fg.string_storage == "cord":
            w(f"inline const {CORD}& {cls}::{n}() const {{ return {v}; }}")
            w(f"inline void {cls}::clear_{n}() {{")
            body(f"  {v}.Clear();", clear_has)
            w("}")
            for param in ("std::string_view value", f"const {CORD}& value"):
                w(f"inline void {cls}::set_{n}({param}) {{")
                body(set_has, f"  {v} = value;")
                w("}")
            w(f"inline {CORD}* {cls}::mutable_{n}() {{")
            body(set_has, f"  return &{v};")
            w("}")
        else:
            w(f"inline std::string_view {cls}::{n}() const {{ return {v}.Get(); }}")
            w(f"inline void {cls}::clear_{n}() {{")
            body(f"  {v}.Clear();", clear_has)
            w("}")
            w(f"inline void {cls}::set_{n}(std::string_view value) {{")
            body(set_has, f"  {v}.CopyFrom(value);")
            w("}")
            w(f"inline {INTERNAL}::StringPieceField* {cls}::mutable_{n}() {{")
            body(set_has, f"  return &{v};")
            w("}")

    @staticmethod
    def takes_allocated(fg):
        """Whether a field has set_allocated_: singular and oneof message fields held as
        objects (not kept serialised). A weak oneof member has one too, so that a caller can
        switch the oneof to it with kept bytes in hand; singular weak fields are filled only by
        parsing and merging."""
        return (fg.is_message and not fg.repeated and not fg.lazy and
                (not fg.f.weak or fg.oneof))

    @staticmethod
    def allocated_type(fg):
        """What set_allocated_ takes: a weak member's slot holds only the kept-bytes message."""
        return f"{INTERNAL}::ImplicitWeakMessage" if fg.f.weak else fg.msg_type

    def set_allocated_def(self, w, m, fg):
        cls = self.cls(m)
        n = fg.name
        v = fg.ref()
        t = self.allocated_type(fg)
        w(f"inline void {cls}::set_allocated_{n}({t}* value) {{")
        w.indent()
        if fg.oneof:
            w(f"{oneof_clear(m.oneofs[fg.f.oneof_index])}();")
        else:
            w(f"if (GetArena() == nullptr) delete {v};")
        w("if (value != nullptr) {")
        w(f"  {RUNTIME}::Arena* const value_arena = value->GetArena();")
        w(f"  if (GetArena() != value_arena) {{")
        w(f"    value = static_cast<{t}*>({INTERNAL}::GetOwnedMessageInternal(GetArena(), value, "
          f"value_arena));")
        w("  }")
        if fg.oneof:
            w(f"  _impl_._oneof_case_[{fg.f.oneof_index}] = {fg.number};")
            w(f"  {v} = value;")
            w("}")
        else:
            if fg.has_bit is not None:
                w(f"  {fg.set_has()}")
                w("} else {")
                w(f"  {fg.clear_has()}")
            w("}")
            w(f"{v} = value;")
        w.dedent()
        w("}")

    def release_def(self, w, m, fg):
        cls = self.cls(m)
        n = fg.name
        v = fg.ref()
        t = fg.msg_type
        w(f"inline {t}* {cls}::release_{n}() {{")
        w.indent()
        w(f"if (!has_{n}()) return nullptr;")
        if fg.oneof:
            # The member stays alive: only the case forgets it.
            w(f"_impl_._oneof_case_[{fg.f.oneof_index}] = 0;")
        elif fg.has_bit is not None:
            w(f"{fg.clear_has()}")
        w(f"{t}* released = {v};")
        w(f"{v} = nullptr;")
        w("if (released != nullptr && GetArena() != nullptr) {")
        w(f"  released = static_cast<{t}*>({RUNTIME}::KVTx_MessageLite::KVTx_CopyConstruct("
          f"nullptr, *released));")
        w("}")
        w("return released;")
        w.dedent()
        w("}")

    def new_message(self, fg, arena):
        if fg.f.weak:
            return (f"{INTERNAL}::implicit_weak_message_default_instance.GetClassData()->"
                    f"New({arena})")
        sub = qualified(fg.f.type_name, self.schema_set)
        return f"{RUNTIME}::Arena::KVTx_DefaultConstruct<{sub}>({arena})"

    def oneof_inline_defs(self, w, m, fg):
        cls = self.cls(m)
        n = fg.name
        v = fg.ref()
        o = fg.oneof_name
        case = f"_impl_._oneof_case_[{fg.f.oneof_index}]"
        w(f"inline void {cls}::clear_{n}() {{")
        w(f"  if (has_{n}()) {oneof_clear(m.oneofs[fg.f.oneof_index])}();")
        w("}")
        if fg.string_storage in ("cord", "piece"):
            # The member is held by pointer, made when the oneof switches to it.
            cord = fg.string_storage == "cord"
            value_type = f"const {CORD}&" if cord else "std::string_view"
            empty = f"{INTERNAL}::GetEmptyCord()" if cord else "std::string_view()"
            w(f"inline {value_type} {cls}::{n}() const {{")
            value = fg.value_expr(v) if cord else f"std::string_view({fg.value_expr(v)})"
            w(f"  return has_{n}() ? {value} : {empty};")
            w("}")
            make = (f"{INTERNAL}::NewOneofCord(GetArena())" if cord
                    else f"{INTERNAL}::NewOneofStringPiece(GetArena())")
            mutable_type = f"{CORD}*" if cord else f"{INTERNAL}::StringPieceField*"
            setters = [("std::string_view value", "void",
                        f"*{v} = value;" if cord else f"{v}->CopyFrom(value);")]
            if cord:
                setters.append((f"const {CORD}& value", "void", f"*{v} = value;"))
            setters.append(("", mutable_type, f"return {v};"))
            for param, ret, stmt in setters:
                name = f"mutable_{n}()" if not param else f"set_{n}({param})"
                w(f"inline {ret} {cls}::{name} {{")
                w(f"  if (!has_{n}()) {{")
                w(f"    {oneof_clear(m.oneofs[fg.f.oneof_index])}();")
                w(f"    {case} = {fg.number};")
                w(f"    {v} = {make};")
                w("  }")
                w(f"  {stmt}")
                w("}")
        elif fg.string_storage == "micro":
            w(f"inline std::string_view {cls}::{n}() const {{")
            w(f"  return has_{n}() ? {v}.Get() : std::string_view();")
            w("}")
            w(f"inline void {cls}::set_{n}(std::string_view value) {{")
            w(f"  if (!has_{n}()) {{")
            w(f"    {oneof_clear(m.oneofs[fg.f.oneof_index])}();")
            w(f"    {case} = {fg.number};")
            w(f"    ::new (&{v}) {INTERNAL}::MicroString();")
            w("  }")
            w(f"  {v}.SetImpl(value, GetArena(), {INTERNAL}::MicroString::kInlineCapacity);")
            w("}")
        elif fg.lazy:
            w(f"inline const {fg.msg_type}& {cls}::{n}() const {{")
            w(f"  return has_{n}() ? static_cast<const {fg.msg_type}&>({v}->GetByPrototype("
              f"{fg.prototype}, GetArena())) : {fg.prototype};")
            w("}")
            w(f"inline {fg.msg_type}* {cls}::mutable_{n}() {{")
            w(f"  if (!has_{n}()) {{")
            w(f"    {oneof_clear(m.oneofs[fg.f.oneof_index])}();")
            w(f"    {case} = {fg.number};")
            w(f"    {v} = {INTERNAL}::LazyField::NewForOneof(GetArena());")
            w("  }")
            w(f"  return static_cast<{fg.msg_type}*>({v}->MutableByPrototype({fg.prototype}, "
              f"GetArena()));")
            w("}")
        elif fg.is_string:
            w(f"inline const std::string& {cls}::{n}() const {{")
            w(f"  return has_{n}() ? {v}.Get() : {INTERNAL}::GetEmptyStringAlreadyInited();")
            w("}")
            for name, ret, body in (
                    (f"set_{n}(std::string_view value)", "void", f"{v}.Set(value, GetArena());"),
                    (f"mutable_{n}()", "std::string*", f"return {v}.Mutable(GetArena());")):
                w(f"inline {ret} {cls}::{name} {{")
                w(f"  if (!has_{n}()) {{")
                w(f"    {oneof_clear(m.oneofs[fg.f.oneof_index])}();")
                w(f"    {case} = {fg.number};")
                w(f"    ::new (&{v}) {INTERNAL}::ArenaStringPtr();")
                w("  }")
                w(f"  {body}")
                w("}")
        elif fg.is_message:
            default = (f"static_cast<const {fg.msg_type}&>({INTERNAL}::"
                       f"implicit_weak_message_default_instance)" if fg.f.weak
                       else f"{fg.msg_type}::default_instance()")
            w(f"inline const {fg.msg_type}& {cls}::{n}() const {{")
            w(f"  return has_{n}() ? *{v} : {default};")
            w("}")
            w(f"inline {fg.msg_type}* {cls}::mutable_{n}() {{")
            w(f"  if (!has_{n}()) {{")
            w(f"    {oneof_clear(m.oneofs[fg.f.oneof_index])}();")
            w(f"    {case} = {fg.number};")
            w(f"    {v} = {self.new_message(fg, 'GetArena()')};")
            w("  }")
            w(f"  return {v};")
            w("}")
            if self.takes_allocated(fg):
                self.set_allocated_def(w, m, fg)
                self.release_def(w, m, fg)
        else:
            t = fg.public_type
            w(f"inline {t} {cls}::{n}() const {{")
            w(f"  return has_{n}() ? static_cast<{t}>({v}) : static_cast<{t}>({default_literal(fg.f)});")
            w("}")
            w(f"inline void {cls}::set_{n}({t} value) {{")
            w(f"  if (!has_{n}()) {{")
            w(f"    {oneof_clear(m.oneofs[fg.f.oneof_index])}();")
            w(f"    {case} = {fg.number};")
            w("  }")
            w(f"  {v} = value;")
            w("}")
