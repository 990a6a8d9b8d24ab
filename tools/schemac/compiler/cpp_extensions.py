"""The C++ emitter's extensions: extension identifiers, the typed extension accessors of an
extendable class, extension ranges in serialization and the registration of a file's extensions.
"""

from .cpp_common import _all_extensions
from .cpp_types import INTERNAL, default_literal, qualified, safe_name, scalar_cpp


class ExtensionEmitter:
    """Extension identifiers, accessors and registrations; a part of FileEmitter."""

    def extension_identifier(self, ext):
        """The declaration of an extension's identifier (name and initialiser)."""
        extendee = qualified(ext.extendee, self.schema_set)
        if ext.type in ("message", "group"):
            value = qualified(ext.type_name, self.schema_set)
        elif ext.type in ("string", "bytes"):
            value = "std::string"
        elif ext.type == "enum":
            value = qualified(ext.type_name, self.schema_set)
        else:
            value = scalar_cpp(ext.type)
        repeated = "true" if ext.cardinality == "repeated" else "false"
        packed = "true" if ext.packed else "false"
        ident = (f"{INTERNAL}::ExtensionIdentifier<{extendee}, {value}, {ext.type_number}, "
                 f"{repeated}, {packed}>")
        init = str(ext.number)
        if ext.cardinality != "repeated" and ext.type not in ("message", "group", "string", "bytes"):
            default = default_literal(ext)
            if ext.type == "enum":
                default = f"static_cast<{value}>({default})"
            init += f", {default}"
        return f"{ident} {safe_name(ext.name)}{{{init}}}"

    def extension_accessor_decls(self, w, m):
        """Typed access to the extension set, by extension identifier."""
        cls = self.cls(m)
        ns = INTERNAL
        w("// Extensions, by the identifiers that the declaring schemas define.")
        w("template <typename Id>")
        w("static constexpr void CheckExtendee_() {")
        w(f"  static_assert(std::is_same_v<typename Id::extendee_type, {cls}>, "
          f"\"an extension of another message type\");")
        w("}")
        w("template <typename Id>")
        w("bool HasExtension(const Id& id) const {")
        w("  CheckExtendee_<Id>();")
        w("  return _impl_._extensions_.Has(id.number);")
        w("}")
        w("template <typename Id>")
        w("void ClearExtension(const Id& id) {")
        w("  CheckExtendee_<Id>();")
        w("  _impl_._extensions_.ClearExtension(id.number);")
        w("}")
        w("template <typename Id>")
        w("int ExtensionSize(const Id& id) const {")
        w("  CheckExtendee_<Id>();")
        w("  return _impl_._extensions_.ExtensionSize(id.number);")
        w("}")
        w("template <typename Id>")
        w("decltype(auto) GetExtension(const Id& id) const {")
        w("  CheckExtendee_<Id>();")
        w(f"  return {ns}::GetExtensionValue(_impl_._extensions_, id);")
        w("}")
        w("template <typename Id>")
        w("decltype(auto) GetExtension(const Id& id, int index) const {")
        w("  CheckExtendee_<Id>();")
        w(f"  return {ns}::GetRepeatedExtensionValue(_impl_._extensions_, id, index);")
        w("}")
        w("template <typename Id, typename V>")
        w("void SetExtension(const Id& id, V&& value) {")
        w("  CheckExtendee_<Id>();")
        w(f"  {ns}::SetExtensionValue(_impl_._extensions_, id, std::forward<V>(value));")
        w("}")
        w("template <typename Id>")
        w("auto* MutableExtension(const Id& id) {")
        w("  CheckExtendee_<Id>();")
        w(f"  return {ns}::MutableExtensionValue(_impl_._extensions_, id);")
        w("}")
        w("template <typename Id>")
        w("auto* MutableExtension(const Id& id, int index) {")
        w("  CheckExtendee_<Id>();")
        w(f"  return {ns}::MutableRepeatedExtensionValue(_impl_._extensions_, id, index);")
        w("}")
        w("template <typename Id, typename V>")
        w("void AddExtension(const Id& id, V&& value) {")
        w("  CheckExtendee_<Id>();")
        w(f"  {ns}::AddExtensionValue(_impl_._extensions_, id, std::forward<V>(value));")
        w("}")
        w("template <typename Id>")
        w("auto* AddExtension(const Id& id) {")
        w("  CheckExtendee_<Id>();")
        w(f"  return {ns}::AddExtensionValue(_impl_._extensions_, id);")
        w("}")
        w(f"const {ns}::ExtensionSet& _extensions() const {{ return _impl_._extensions_; }}")
        w(f"{ns}::ExtensionSet* _mutable_extensions() {{ return &_impl_._extensions_; }}")

    def extension_range_serialize(self, w, r):
        first, last = r
        w(f"target = _impl_._extensions_._InternalSerialize(&default_instance(), {first}, "
          f"{last + 1}, target, stream);")

    def registrations(self, w):
        """A static initialiser that registers every extension the file declares."""
        exts = list(_all_extensions(self.file))
        if not exts:
            return
        tag = "".join(c if c.isalnum() else "_" for c in self.file.name)
        w("namespace {")
        w(f"[[maybe_unused]] const bool kExtensionsRegistered_{tag} = [] {{")
        w.indent()
        w(f"using {INTERNAL}::ExtensionSet;")
        for ext in exts:
            extendee = f"&{qualified(ext.extendee, self.schema_set)}::default_instance()"
            repeated = "true" if ext.cardinality == "repeated" else "false"
            packed = "true" if ext.packed else "false"
            head = f"{extendee}, {ext.number}, {ext.type_number}, {repeated}, {packed}"
            if ext.type in ("message", "group"):
                proto = f"&{qualified(ext.type_name, self.schema_set)}::default_instance()"
                w(f"ExtensionSet::RegisterMessageExtension({head}, {proto}, nullptr, "
                  f"{INTERNAL}::kUndefined);")
            elif ext.type == "enum":
                data = f"{qualified(ext.type_name, self.schema_set)}_internal_data_"
                w(f"ExtensionSet::RegisterEnumExtension({head}, {data});")
            else:
                w(f"ExtensionSet::RegisterExtension({head});")
        w("return true;")
        w.dedent()
        w("}();")
        w("}  // namespace")
        w()
