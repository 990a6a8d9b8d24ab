"""The C++ emitter's message classes: the class declaration with its `_impl_` record and
default instance, and the definitions of its class data, constructor, destructor, clearing,
merging and initialization checks.
"""

from . import layout
from . import parse_tables as pt
from .cpp_types import (INTERNAL, RUNTIME, c_string_literal, class_name, oneof_clear,
                        default_literal, enum_value_name, is_zero_default, pascal_case, safe_name)


class MessageEmitter:
    """The declaration and definitions of one message class; a part of FileEmitter."""

    def class_decl(self, w, m):
        cls = self.cls(m)
        fields = self.fields(m)
        w(f"// {m.full_name}")
        w(f"class {cls} final : public {RUNTIME}::{self.base} {{")
        w(" public:")
        w.indent()
        for n in m.nested_messages:
            if not n.is_map_entry:
                w(f"using {n.name} = {self.cls(n)};")
        for e in m.nested_enums:
            en = class_name(e, self.package)
            w(f"using {e.name} = {en};")
            for v in e.values:
                w(f"static constexpr {en} {safe_name(v.name)} = {enum_value_name(e, v, self.package)};")
        for o in m.oneofs:
            w(f"enum {pascal_case(o.name)}Case {{")
            w.indent()
            for f in o.fields:
                w(f"k{pascal_case(f.name)} = {f.number},")
            w(f"{o.name.upper()}_NOT_SET = 0,")
            w.dedent()
            w("};")
        w(f"constexpr {cls}() {{}}")
        if self.needs_arena_destructor(fields):
            w("// On an arena, registers the destructor: some fields own heap memory.")
            w(f"explicit {cls}({RUNTIME}::Arena* arena);")
        else:
            w(f"explicit {cls}({RUNTIME}::Arena* arena) : {self.base}(arena), _impl_(arena) {{}}")
        w(f"{cls}(const {cls}& from) : {cls}() {{ MergeFrom(from); }}")
        w(f"{cls}({RUNTIME}::Arena* arena, const {cls}& from) : {cls}(arena) {{ MergeFrom(from); }}")
        w(f"{cls}& operator=(const {cls}& from) {{")
        w(f"  CopyFrom(from);")
        w(f"  return *this;")
        w(f"}}")
        w(f"~{cls}() override;")
        w()
        w(f"static const {cls}& default_instance();")
        w(f"{cls}* New({RUNTIME}::Arena* arena = nullptr) const {{")
        w(f"  return static_cast<{cls}*>(KVTx_MessageLite::New(arena));")
        w(f"}}")
        w(f"void CopyFrom(const {cls}& from);")
        w(f"void MergeFrom(const {cls}& from);")
        if self.full:
            w("// From any message of this type, a dynamic one say, through reflection.")
            w(f"using {RUNTIME}::Message::CopyFrom;")
            w(f"using {RUNTIME}::Message::MergeFrom;")
        if self.swaps_in_place(m, fields):
            w(f"{cls}({cls}&& from) noexcept : {cls}() {{ *this = std::move(from); }}")
            w(f"{cls}({RUNTIME}::Arena* arena, {cls}&& from) noexcept : {cls}(arena) {{")
            w(f"  *this = std::move(from);")
            w(f"}}")
            w("// Messages on one arena (or both on none) exchange their contents; otherwise the")
            w("// source is copied and keeps what it held.")
            w(f"{cls}& operator=({cls}&& from) noexcept {{")
            w(f"  if (this == &from) return *this;")
            w(f"  if (GetArena() == from.GetArena()) {{")
            w(f"    InternalSwap(&from);")
            w(f"  }} else {{")
            w(f"    CopyFrom(from);")
            w(f"  }}")
            w(f"  return *this;")
            w(f"}}")
            w(f"void Swap({cls}* other) {{")
            w(f"  if (other == this) return;")
            w(f"  if (GetArena() == other->GetArena()) {{")
            w(f"    InternalSwap(other);")
            w(f"  }} else {{")
            w(f"    {INTERNAL}::GenericSwap(this, other);")
            w(f"  }}")
            w(f"}}")
            w("// Exchanges every field, the unknown fields and the arena word: both messages")
            w("// must be on the same arena.")
            w(f"void InternalSwap({cls}* other);")
        else:
            w(f"void Swap({cls}* other) {{ {INTERNAL}::GenericSwap(this, other); }}")
        w()
        w("void Clear() override;")
        w("size_t ByteSizeLong() const override;")
        w(f"const {INTERNAL}::ClassData* GetClassData() const override;")
        w(f"uint8_t* _InternalSerialize(uint8_t* target, {RUNTIME}::io::EpsCopyOutputStream* stream) "
          f"const override;")
        w()
        if self.full:
            w("// The fields this type does not know, as read.")
            w(f"const {self.unknown_type}& unknown_fields() const {{")
            w(f"  return _internal_metadata_.unknown_fields<{self.unknown_type}>("
              f"{self.unknown_type}::default_instance());")
            w("}")
            w(f"static const {RUNTIME}::Descriptor* descriptor();")
        else:
            w("// The wire bytes of fields this type does not know, as read.")
            w("const std::string& unknown_fields() const {")
            w(f"  return _internal_metadata_.unknown_fields<std::string>("
              f"{INTERNAL}::GetEmptyStringAlreadyInited());")
            w("}")
        w(f"{self.unknown_type}* mutable_unknown_fields() {{")
        w(f"  return _internal_metadata_.mutable_unknown_fields<{self.unknown_type}>();")
        w("}")
        w()
        for fg in fields:
            self.accessor_decls(w, fg)
        for o in m.oneofs:
            w(f"{pascal_case(o.name)}Case {safe_name(o.name)}_case() const {{")
            w(f"  return static_cast<{pascal_case(o.name)}Case>(_impl_._oneof_case_[{o.index}]);")
            w("}")
            w(f"void {oneof_clear(o)}();")
        if m.is_extendable:
            self.extension_accessor_decls(w, m)
        self.well_known_decls(w, m)
        for ext in m.extensions:
            w(f"// extension {ext.name} of {ext.extendee}")
            w(f"static constexpr {self.extension_identifier(ext)};")
        w()
        w("// Used by the runtime through the class data and the parse table.")
        w(f"static void MergeImpl({RUNTIME}::KVTx_MessageLite& to, "
          f"const {RUNTIME}::KVTx_MessageLite& from);")
        if m.needs_initialization_check:
            w(f"static bool IsInitializedImpl(const {RUNTIME}::KVTx_MessageLite& msg);")
        if m.has_required_fields:
            w(f"static const char* PostLoopHandler({RUNTIME}::KVTx_MessageLite* msg, const char* ptr, "
              f"{INTERNAL}::ParseContext* ctx);")
        w(f"static {RUNTIME}::KVTx_MessageLite* PlacementNew_(const {RUNTIME}::KVTx_MessageLite* "
          f"prototype, void* mem, {RUNTIME}::Arena* arena);")
        if m.full_name in self.verified:
            w("// Checks serialized bytes of this type without parsing them (lazy fields keep such")
            w("// bytes unparsed).")
            w(f"static const char* InternalVerify(const char* ptr, {INTERNAL}::ParseContext* ctx);")
        w(f"using TableType_ = {self.table_type(m, False)};")
        w("static const TableType_ _table_;")
        if self.mini_tables:
            w("// The same table with every field left to the mini-parse handlers.")
            w(f"using MiniTableType_ = {self.table_type(m, True)};")
            w("static const MiniTableType_ _mini_table_;")
        w()
        self.impl_decl(w, m, fields)
        w("Impl_ _impl_;")
        w.dedent()
        w("};")
        w()
        q = class_name(m, self.package)
        w(f"struct {q}DefaultTypeInternal {{")
        w(f"  constexpr {q}DefaultTypeInternal() : _instance() {{}}")
        w(f"  ~{q}DefaultTypeInternal() {{}}")
        w(f"  union {{")
        w(f"    {q} _instance;")
        w(f"  }};")
        w(f"}};")
        w(f"extern constinit {q}DefaultTypeInternal _{q}_default_instance_;")
        if self.full:
            # Written once, by the file's descriptor assignment.
            w(f"extern {INTERNAL}::ClassDataFull {q}_class_data_;")
        else:
            w(f"extern const {INTERNAL}::ClassDataLite<{len(m.full_name) + 1}> {q}_class_data_;")
        for fg in fields:
            if fg.has_nonempty_string_default():
                w(f"extern {INTERNAL}::LazyString {fg.default_symbol};")
        w()

    @staticmethod
    def well_known_decls(w, m):
        """What the well-known Any type offers beyond its fields."""
        if m.full_name != "orbano.protobuf.Any":
            return
        w("// The full type name that a type URL names: the text after its last \"/\". False,")
        w("// writing nothing, when there is no \"/\" or nothing follows it.")
        w("static bool ParseAnyTypeUrl(std::string_view type_url, std::string* full_type_name) {")
        w(f"  return {INTERNAL}::ParseAnyTypeUrl(type_url, full_type_name);")
        w("}")

    def impl_decl(self, w, m, fields):
        w("struct Impl_ {")
        w.indent()
        w("constexpr Impl_() {}")
        by_field = {id(fg.f): fg for fg in fields}
        in_layout = [by_field[id(f)] for f in layout.layout_order(m)]
        # Containers and string pieces record their arena.
        arena_inits = [f"{fg.member}(arena)" for fg in in_layout
                       if fg.repeated or (fg.string_storage == "piece" and not fg.oneof)]
        if m.is_extendable:
            arena_inits.insert(0, "_extensions_(arena)")
        if arena_inits:
            w(f"explicit Impl_({RUNTIME}::Arena* arena) : {', '.join(arena_inits)} {{}}")
        else:
            w(f"explicit Impl_({RUNTIME}::Arena*) {{}}")
        words = self.has_word_count(m)
        if words:
            w(f"uint32_t _has_bits_[{words}] = {{}};")
        w(f"{INTERNAL}::CachedSize _cached_size_;")
        # The packed runs' byte sizes are four-byte words: kept beside the other words here rather
        # than after each container, where each would cost four bytes of padding.
        for fg in in_layout:
            if fg.repeated and fg.packed:
                w(f"{INTERNAL}::CachedSize _{fg.member}cached_byte_size_;")
        inlined = self.inlined_fields(m)
        if inlined:
            w("// Read through the parse table by the inlined-string readers, which take them for a")
            w("// donation scheme that this runtime does not use: they stay zero.")
            w(f"uint32_t _inlined_string_donated_[{(len(inlined) + 32) // 32}] = {{}};")
        if m.is_extendable:
            w(f"{INTERNAL}::ExtensionSet _extensions_;")
        for fg in in_layout:
            if fg.repeated:
                w(f"{fg.member_type} {fg.member};")
            elif fg.is_string or fg.lazy:
                w(f"{fg.storage} {fg.member};")
            elif fg.is_message:
                w(f"{fg.storage} {fg.member} = nullptr;")
            else:
                w(f"{fg.storage} {fg.member} = {default_literal(fg.f)};")
        for o in m.oneofs:
            on = safe_name(o.name)
            w(f"union {pascal_case(o.name)}Union {{")
            w.indent()
            w(f"constexpr {pascal_case(o.name)}Union() : _unset_{{}} {{}}")
            w("char _unset_;")
            for f in o.fields:
                fg = next(x for x in fields if x.f is f)
                w(f"{fg.storage} {fg.member};")
            w.dedent()
            w(f"}} {on}_;")
        if m.oneofs:
            w(f"uint32_t _oneof_case_[{len(m.oneofs)}] = {{}};")
        w.dedent()
        w("};")

    @staticmethod
    def swaps_word_for_word(fg):
        """Whether the field's storage is exchanged by swapping its words: scalars, pointers, a
        string's tagged pointer, and the containers' headers."""
        if fg.weak_repeated or fg.wrapped_map:
            return False
        if fg.repeated or fg.is_map:
            return True
        if fg.oneof:
            # Members of a union: a string's tagged pointer, or a pointer to what it holds.
            return fg.string_storage not in ("micro", "inlined")
        if fg.lazy or fg.string_storage in ("cord", "piece", "micro", "inlined"):
            return False
        return True

    def swaps_in_place(self, m, fields):
        return all(self.swaps_word_for_word(fg) for fg in fields)

    def internal_swap_def(self, w, m, fields):
        cls = self.cls(m)
        w(f"void {cls}::InternalSwap({cls}* other) {{")
        w.indent()
        w("using std::swap;")
        w("swap(_internal_metadata_.ptr_, other->_internal_metadata_.ptr_);")
        if m.is_extendable:
            w("_impl_._extensions_.InternalSwap(&other->_impl_._extensions_);")
        if self.has_word_count(m):
            w("swap(_impl_._has_bits_, other->_impl_._has_bits_);")
        for fg in fields:
            if fg.oneof:
                continue
            a, b = f"_impl_.{fg.member}", f"other->_impl_.{fg.member}"
            if fg.repeated or fg.is_map:
                w(f"{a}.InternalSwap(&{b});")
            elif fg.is_string:
                w(f"swap({a}.tagged_ptr_, {b}.tagged_ptr_);")
            else:
                w(f"swap({a}, {b});")
        for o in m.oneofs:
            on = safe_name(o.name)
            w(f"swap(_impl_.{on}_, other->_impl_.{on}_);")
        if m.oneofs:
            w("swap(_impl_._oneof_case_, other->_impl_._oneof_case_);")
        w.dedent()
        w("}")
        w()

    @staticmethod
    def needs_arena_destructor(fields):
        return any(fg.owns_memory_on_arena for fg in fields)

    def needs_copy_prototype(self, message):
        """A default instance with a non-zero word after the first two is copied; otherwise new
        objects are zero-filled."""
        for f in message.fields:
            if f.kind == "map":
                return True  # the empty map points at the shared empty table
            if f.cardinality in ("repeated", "oneof"):
                continue
            if f.kind == "string" and f.string_storage == "string":
                return True  # points at the shared empty string
            if f.kind != "message" and not is_zero_default(f):
                return True
        return False

    def class_defs(self, w, m):
        cls = self.cls(m)
        fields = self.fields(m)
        by_number = sorted(fields, key=lambda fg: fg.number)
        for fg in fields:
            if fg.has_nonempty_string_default():
                data = fg.string_default
                w(f"constinit {INTERNAL}::LazyString {fg.default_symbol}{{{c_string_literal(data)}, "
                  f"{len(data)}}};")
            if fg.is_message and fg.f.weak:
                w(f"// The field's type is not linked in: its bytes are kept as they came.")
                w(f"constinit const {RUNTIME}::KVTx_MessageLite* const "
                  f"{cls}_{fg.name}_weak_default_ = &{INTERNAL}::implicit_weak_message_default_instance;")
        w(f"constinit {cls}DefaultTypeInternal _{cls}_default_instance_;")
        w(f"const {cls}* const _{cls}_default_instance_ptr_ = &_{cls}_default_instance_._instance;")
        w()
        if m.has_bit_count:
            w(f"static_assert(offsetof({cls}, _impl_._has_bits_) == {pt.HAS_BITS_OFFSET});")
        # Class data.
        kind = "kCopyPrototype" if self.needs_copy_prototype(m) else "kZeroFill"
        arena_words = []
        if m.is_extendable:
            arena_words.append(f"offsetof({cls}, _impl_._extensions_)")
        for fg in fields:
            if fg.repeated:
                # Where each container keeps its arena.
                if fg.wrapped_map:
                    # The state word (the arena until reflection adds its payload), then the
                    # map's own arena after the entry prototype.
                    arena_words.append(f"offsetof({cls}, _impl_.{fg.member}) + 0")
                    extra = "40"
                elif fg.is_map:
                    extra = "24"
                elif fg.is_message or (fg.is_string and fg.string_storage != "cord"):
                    extra = "16"
                else:
                    extra = "0"
                arena_words.append(f"offsetof({cls}, _impl_.{fg.member}) + {extra}")
            elif fg.string_storage == "piece" and not fg.oneof:
                # A string piece records its arena in its last word.
                arena_words.append(f"offsetof({cls}, _impl_.{fg.member}) + 32")
        if self.full:
            w(f"constinit {INTERNAL}::ClassDataFull {cls}_class_data_ = {{")
        else:
            w(f"constinit const {INTERNAL}::ClassDataLite<{len(m.full_name) + 1}> {cls}_class_data_ = {{")
        w("    {")
        w(f"        &_{cls}_default_instance_._instance,")
        w(f"        &{cls}::_table_.header,")
        w("        nullptr,")
        w(f"        {'&' + cls + '::IsInitializedImpl' if m.needs_initialization_check else 'nullptr'},")
        w(f"        &{cls}::MergeImpl,")
        if self.needs_arena_destructor(fields):
            # Created through the constructor, which registers the destructor on an arena.
            w(f"        {INTERNAL}::MessageCreator(&{cls}::PlacementNew_, sizeof({cls})),")
        else:
            w(f"        {INTERNAL}::MakeMessageCreator({INTERNAL}::MessageCreator::{kind}, "
              f"sizeof({cls}),")
            w(f"                                   {{{', '.join(arena_words)}}}, "
              f"&{cls}::PlacementNew_),")
        w(f"        offsetof({cls}, _impl_._cached_size_),")
        w(f"        {'false' if self.full else 'true'},")
        w("        false,")
        w("        0,")
        w("    },")
        if self.full:
            # Reflection and descriptor stay null until the file's descriptors are assigned.
            w("    nullptr,")
            w("    nullptr,")
            w(f"    &{self.table_name},")
            w(f"    &{RUNTIME}::Message::kDescriptorMethods,")
            w("    nullptr,")
        else:
            w(f"    {c_string_literal(m.full_name.encode())},")
        w("};")
        w()
        self.table_def(w, m, False)
        if self.mini_tables:
            self.table_def(w, m, True)
        # Virtual operations and the rest.
        if self.needs_arena_destructor(fields):
            w(f"{cls}::{cls}({RUNTIME}::Arena* arena) : {self.base}(arena), _impl_(arena) {{")
            w(f"  if (arena != nullptr) {INTERNAL}::RegisterArenaDestructor(arena, this);")
            w("}")
            w()
        w(f"{cls}::~{cls}() {{")
        w("  // On an arena the arena owns every part of the message; the members' own")
        w("  // destructors free what they hold on the heap (cords, inlined strings).")
        w("  if (GetArena() != nullptr) return;")
        w(f"  _internal_metadata_.Delete<{self.unknown_type}>();")
        for fg in fields:
            if fg.oneof or fg.repeated:
                continue
            if fg.string_storage in ("string", "micro") or fg.lazy:
                w(f"  _impl_.{fg.member}.Destroy();")
            elif fg.is_message:
                w(f"  delete _impl_.{fg.member};")
        for o in m.oneofs:
            w(f"  {oneof_clear(o)}();")
        w("}")
        w()
        w(f"const {INTERNAL}::ClassData* {cls}::GetClassData() const {{ return &{cls}_class_data_.header; }}")
        w()
        if self.full:
            w(f"const {RUNTIME}::Descriptor* {cls}::descriptor() {{")
            w(f"  return default_instance().GetDescriptor();")
            w("}")
            w()
        w(f"{RUNTIME}::KVTx_MessageLite* {cls}::PlacementNew_(const {RUNTIME}::KVTx_MessageLite*, "
          f"void* mem, {RUNTIME}::Arena* arena) {{")
        w(f"  return ::new (mem) {cls}(arena);")
        w("}")
        w()
        for o in m.oneofs:
            self.clear_oneof_def(w, m, o, fields)
        self.clear_def(w, m, fields)
        self.merge_defs(w, m, fields)
        if self.swaps_in_place(m, fields):
            self.internal_swap_def(w, m, fields)
        if m.needs_initialization_check:
            self.is_initialized_def(w, m, fields)
        if m.has_required_fields:
            self.post_loop_def(w, m, fields)
        self.byte_size_def(w, m, by_number)
        self.serialize_def(w, m, by_number)
        if m.full_name in self.verified:
            self.verify_def(w, m)

    def clear_oneof_def(self, w, m, o, fields):
        cls = self.cls(m)
        w(f"void {cls}::{oneof_clear(o)}() {{")
        w(f"  switch (_impl_._oneof_case_[{o.index}]) {{")
        for f in o.fields:
            fg = next(x for x in fields if x.f is f)
            if fg.string_storage in ("cord", "piece"):
                w(f"  case {f.number}:")
                w(f"    if (GetArena() == nullptr) delete {fg.ref()};")
                w("    break;")
            elif fg.string_storage == "micro":
                w(f"  case {f.number}:")
                w(f"    if (GetArena() == nullptr) {fg.ref()}.Destroy();")
                w("    break;")
            elif fg.lazy:
                w(f"  case {f.number}:")
                w(f"    if (GetArena() == nullptr) {INTERNAL}::LazyField::DeleteForOneof({fg.ref()});")
                w("    break;")
            elif fg.is_string:
                w(f"  case {f.number}:")
                w(f"    {fg.ref()}.Destroy();")
                w("    break;")
            elif fg.is_message:
                w(f"  case {f.number}:")
                w(f"    if (GetArena() == nullptr) delete {fg.ref()};")
                w("    break;")
        w("  default:")
        w("    break;")
        w("  }")
        w(f"  _impl_._oneof_case_[{o.index}] = 0;")
        w("}")
        w()

    def clear_def(self, w, m, fields):
        cls = self.cls(m)
        w(f"void {cls}::Clear() {{")
        w.indent()
        if m.is_extendable:
            w("_impl_._extensions_.Clear();")
        for fg in fields:
            if fg.oneof:
                continue
            v = fg.ref()
            if fg.wrapped_map:
                w(f"{v}.Clear();")
            elif fg.is_map:
                w(f"{v}.clear();")
            elif fg.repeated:
                w(f"{v}.Clear();")
            elif fg.lazy:
                w(f"{v}.Clear();")
            elif fg.string_storage in ("inlined", "cord", "piece", "micro"):
                clear = (f"{self.inlined_mutable(m, fg)}->clear();"
                         if fg.string_storage == "inlined" else f"{v}.Clear();")
                if fg.has_bit is not None:
                    w(f"if ({fg.has_expr()}) {clear}")
                else:
                    w(clear)
            elif fg.is_string:
                if fg.has_nonempty_string_default():
                    w(f"if ({fg.has_expr()}) {v}.ClearToDefault({fg.default_symbol}, GetArena());")
                elif fg.has_bit is not None:
                    w(f"if ({fg.has_expr()}) {v}.ClearToEmpty();")
                else:
                    w(f"{v}.ClearToEmpty();")
            elif fg.is_message:
                w(f"if ({v} != nullptr) {v}->Clear();")
            else:
                w(f"{v} = {default_literal(fg.f)};")
        for o in m.oneofs:
            w(f"{oneof_clear(o)}();")
        if m.has_bit_count:
            w("for (uint32_t& word : _impl_._has_bits_) word = 0;")
        w(f"_internal_metadata_.Clear<{self.unknown_type}>();")
        w.dedent()
        w("}")
        w()

    def merge_defs(self, w, m, fields):
        cls = self.cls(m)
        w(f"void {cls}::MergeImpl({RUNTIME}::KVTx_MessageLite& to_msg, "
          f"const {RUNTIME}::KVTx_MessageLite& from_msg) {{")
        w.indent()
        w(f"auto* const _this = static_cast<{cls}*>(&to_msg);")
        w(f"const auto& from = static_cast<const {cls}&>(from_msg);")
        w(f"{RUNTIME}::Arena* const arena = _this->GetArena();")
        w("(void)arena;")
        for fg in fields:
            if fg.oneof:
                continue
            src = fg.ref("from.")
            dst = fg.ref("_this->")
            if fg.repeated:
                w(f"{dst}.MergeFrom({src});")
                continue
            w(f"if ({fg.has_expr('from.')}) {{")
            w.indent()
            if fg.string_storage == "inlined":
                w(f"{self.inlined_mutable(m, fg, '_this')}->assign({src}.Get());")
            elif fg.string_storage == "cord":
                w(f"{dst} = {src};")
            elif fg.string_storage == "piece":
                w(f"{dst}.CopyFrom({src}.Get());")
            elif fg.string_storage == "micro":
                w(f"{dst}.SetFromOtherSlow({src}, arena, {INTERNAL}::MicroString::kInlineCapacity);")
            elif fg.lazy:
                w(f"{dst}.MergeFrom(&{fg.prototype}, {src}, arena, from.GetArena());")
            elif fg.is_string:
                w(f"{dst}.Set({src}.Get(), arena);")
            elif fg.is_message:
                w(f"if ({dst} == nullptr) {dst} = {self.new_message(fg, 'arena')};")
                if fg.f.weak:
                    w(f"{dst}->CheckTypeAndMergeFrom(*{src});")
                else:
                    w(f"{fg.msg_type}::MergeImpl(*{dst}, *{src});")
            else:
                w(f"{dst} = {src};")
            w.dedent()
            w("}")
        for i in range(self.has_word_count(m)):
            w(f"_this->_impl_._has_bits_[{i}] |= from._impl_._has_bits_[{i}];")
        if m.is_extendable:
            w("_this->_impl_._extensions_.MergeFrom(&default_instance(), from._impl_._extensions_);")
        for o in m.oneofs:
            w(f"switch (from._impl_._oneof_case_[{o.index}]) {{")
            for f in o.fields:
                fg = next(x for x in fields if x.f is f)
                w(f"case {f.number}:")
                w.indent()
                if fg.is_string:
                    w(f"_this->set_{fg.name}(from.{fg.name}());")
                elif fg.is_message and fg.f.weak:
                    w(f"_this->mutable_{fg.name}()->CheckTypeAndMergeFrom(from.{fg.name}());")
                elif fg.is_message:
                    w(f"{fg.msg_type}::MergeImpl(*_this->mutable_{fg.name}(), from.{fg.name}());")
                else:
                    w(f"_this->set_{fg.name}(from.{fg.name}());")
                w("break;")
                w.dedent()
            w("default:")
            w("  break;")
            w("}")
        w(f"_this->_internal_metadata_.MergeFrom<{self.unknown_type}>(from._internal_metadata_);")
        w.dedent()
        w("}")
        w()
        w(f"void {cls}::MergeFrom(const {cls}& from) {{")
        w(f"  KVTX_PROTO_CHECK(&from != this, \"merging a message into itself\");")
        w("  MergeImpl(*this, from);")
        w("}")
        w()
        w(f"void {cls}::CopyFrom(const {cls}& from) {{")
        w("  if (&from == this) return;")
        w("  Clear();")
        w("  MergeImpl(*this, from);")
        w("}")
        w()

    def is_initialized_def(self, w, m, fields):
        cls = self.cls(m)
        w(f"bool {cls}::IsInitializedImpl(const {RUNTIME}::KVTx_MessageLite& msg) {{")
        w.indent()
        w(f"const auto& m = static_cast<const {cls}&>(msg);")
        for word, mask in self.required_masks(fields):
            w(f"if ((m._impl_._has_bits_[{word}] & 0x{mask:08x}u) != 0x{mask:08x}u) return false;")
        if m.is_extendable:
            w("if (!m._impl_._extensions_.IsInitialized(&default_instance())) return false;")
        for fg in fields:
            if fg.is_map and fg.value_fg.is_message:
                sub = self.schema_set.messages[fg.value_fg.f.type_name]
                if sub.needs_initialization_check:
                    w(f"for (const auto& [key, value] : {fg.map_view(fg.ref('m.'))}) {{")
                    w("  if (!value.IsInitialized()) return false;")
                    w("}")
                continue
            if not fg.is_message or fg.f.weak:
                continue
            sub = self.schema_set.messages[fg.f.type_name]
            if not sub.needs_initialization_check:
                continue
            v = fg.ref("m.")
            if fg.weak_repeated:
                w(f"if (!{INTERNAL}::AllAreInitializedWeak({v})) return false;")
            elif fg.repeated:
                w(f"for (const auto& item : {v}) {{")
                w("  if (!item.IsInitialized()) return false;")
                w("}")
            elif fg.lazy:
                field = f"{v}." if not fg.oneof else f"{v}->"
                w(f"if ({fg.has_expr('m.')} && !{field}IsInitialized(&{fg.prototype}, "
                  f"m.GetArena())) return false;")
            else:
                w(f"if ({fg.has_expr('m.')} && {v} != nullptr && !{v}->IsInitialized()) return false;")
        w("return true;")
        w.dedent()
        w("}")
        w()

    def required_masks(self, fields):
        masks = {}
        for fg in fields:
            if fg.f.required:
                word, bit = divmod(fg.has_bit, 32)
                masks[word] = masks.get(word, 0) | (1 << bit)
        return sorted(masks.items())

    def post_loop_def(self, w, m, fields):
        cls = self.cls(m)
        w("// Records a missing required field; the parse entry decides what it means.")
        w(f"const char* {cls}::PostLoopHandler({RUNTIME}::KVTx_MessageLite* msg, const char* ptr, "
          f"{INTERNAL}::ParseContext* ctx) {{")
        w(f"  const auto* const m = static_cast<const {cls}*>(msg);")
        for word, mask in self.required_masks(fields):
            w(f"  if ((m->_impl_._has_bits_[{word}] & 0x{mask:08x}u) != 0x{mask:08x}u) "
              f"ctx->SetMissingRequired();")
        w("  return ptr;")
        w("}")
        w()
