"""The two layers that share schema files, and the engine's names.

A family schema file serves both the platform layer's message classes (--platform-out) and the
engine's (--cpp-out). Where the two forms of a class differ, a declaration says which layer it
belongs to with the option layer = "engine" or layer = "platform" (on a file, a message, an
enumeration or a field, extensions included). A compile for one layer never sees the other
layer's declarations: they are dropped from the syntax trees before any name is resolved, so a
number, a name or a type may be declared once per layer, and a file of one layer may import a
file of the other (the import counts only where both exist). A oneof left without members in a
layer is dropped with them.

Engine names: the classes of a file with a class prefix (a family file) take the platform
layer's accessor names as written. The engine's classes use snake_case instead: "_p" endings
and, on repeated fields, "Array" endings are dropped, and words are split at case changes
("styleTransformTagArray" is style_transform_tag, "iconURLPrefixIndex" icon_url_prefix_index).
A field may name its engine form itself (engine_name = "..."); an enumeration whose engine
values take the platform's text-format names says engine_names_from_text = true.
"""

import dataclasses

from . import syntax_tree as st
from .errors import Collector, Location

ENGINE, PLATFORM = "engine", "platform"
LAYERS = (ENGINE, PLATFORM)


def _layer_option(options, errors):
    """The layer that options name, or None when they name none."""
    for option in options:
        if option.name != "layer":
            continue
        value = option.value
        text = value.value.decode("ascii", "replace") if value.kind == "string" else None
        if text not in LAYERS:
            errors.add(value.location, f"layer must be \"engine\" or \"platform\", not {value.text}")
            return None
        return text
    return None


def _kept(node, layer, errors):
    named = _layer_option(node.options, errors)
    return named is None or named == layer


def _filter_fields(fields, layer, errors):
    kept, dropped_groups = [], set()
    for f in fields:
        if _kept(f, layer, errors):
            kept.append(f)
        elif f.group is not None:
            dropped_groups.add(f.group.name)
    return kept, dropped_groups


def _filter_message(message, layer, errors):
    fields, dropped_groups = _filter_fields(message.fields, layer, errors)
    # Oneofs keep their order; one whose members all belong to the other layer goes.
    used = sorted({f.oneof for f in fields if f.oneof is not None})
    index = {old: new for new, old in enumerate(used)}
    fields = [dataclasses.replace(f, oneof=index[f.oneof]) if f.oneof is not None else f
              for f in fields]
    extends = []
    for extend in message.extends:
        ext_fields, ext_groups = _filter_fields(extend.fields, layer, errors)
        dropped_groups |= ext_groups
        if ext_fields:
            extends.append(dataclasses.replace(
                extend, fields=ext_fields,
                group_bodies=[b for b in extend.group_bodies if b.name not in ext_groups]))
    messages = [_filter_message(m, layer, errors) for m in message.messages
                if _kept(m, layer, errors) and not (m.is_group and m.name in dropped_groups)]
    return dataclasses.replace(
        message, fields=fields, oneofs=[message.oneofs[i] for i in used], messages=messages,
        enums=[e for e in message.enums if _kept(e, layer, errors)], extends=extends)


def filter_files(files, roots, layer, strict=True):
    """The syntax trees as a compile for `layer` sees them: {import name: st.File}, dependencies
    first. Files of the other layer are left out, and so are imports of them. Raises
    errors.ErrorList for a bad layer option or, when strict, a root file of the other layer."""
    errors = Collector()
    dropped = {name for name, f in files.items() if not _kept(f, layer, errors)}
    for name in roots:
        if name in dropped and strict:
            errors.add(Location(files[name].path, 1, 1),
                       f"'{name}' belongs to the {_other(layer)} layer only")
    out = {}
    for name, f in files.items():
        if name in dropped:
            continue
        top = _filter_message(st.Message("", None, messages=f.messages, enums=f.enums,
                                          extends=f.extends), layer, errors)
        out[name] = dataclasses.replace(
            f, imports=[i for i in f.imports if i.name not in dropped],
            messages=top.messages, enums=top.enums, extends=top.extends)
    errors.raise_if_any()
    return out


def _other(layer):
    return PLATFORM if layer == ENGINE else ENGINE


# Engine names -----------------------------------------------------------------------------------

def snake_case(name, repeated):
    """The engine's form of a platform accessor name."""
    if name.endswith("_p"):
        name = name[:-2]
    if repeated and name.endswith("Array") and len(name) > len("Array"):
        name = name[:-len("Array")]
    out = []
    for i, c in enumerate(name):
        if c.isupper() and i > 0:
            before = name[i - 1]
            after = name[i + 1] if i + 1 < len(name) else ""
            # A new word starts after a lower-case letter or digit, and at the last capital of
            # a run that a lower-case letter follows ("URLTable": URL, Table).
            if before.islower() or before.isdigit() or (before.isupper() and after.islower()):
                if out and out[-1] != "_":
                    out.append("_")
        out.append(c.lower())
    return "".join(out)


def text_form(name):
    """The platform's derived text-format name of an enumeration value ("LegendStyleHome" is
    LEGEND_STYLE_HOME)."""
    out = []
    for i, c in enumerate(name):
        if "A" <= c <= "Z" and i > 0:
            out.append("_")
        out.append(c.upper() if "a" <= c <= "z" else c)
    return "".join(out)


def apply_engine_names(schema_set):
    """Renames, in place, the fields, oneofs and extensions of family files to the engine's
    names, and the values of enumerations that take their text-format names."""
    for file in schema_set.files.values():
        family = file.class_prefix is not None
        for message in _messages(file.messages):
            for field in message.fields:
                _rename_field(field, family)
            for oneof in message.oneofs:
                if family:
                    oneof.name = snake_case(oneof.name, False)
            for ext in message.extensions:
                _rename_field(ext, family)
        for ext in file.extensions:
            _rename_field(ext, family)
        for enum in _enums(file):
            if enum.engine_names_from_text:
                for value in enum.values:
                    value.name = value.text_name or text_form(value.name)
    # Defaults of enumeration fields name their value: the new name where it changed.
    for file in schema_set.files.values():
        fields = [f for m in _messages(file.messages) for f in m.fields + m.extensions]
        for field in fields + list(file.extensions):
            if field.default_enum_value is not None:
                enum = schema_set.enums[field.type_name]
                field.default_enum_value = next(v.name for v in enum.values
                                                if v.number == field.default)


def _rename_field(field, family):
    if field.engine_name is not None:
        field.name = field.engine_name
    elif family:
        field.name = snake_case(field.name, field.cardinality == "repeated" and field.map is None)
    scope = field.full_name.rsplit(".", 1)[0] if "." in field.full_name else ""
    field.full_name = f"{scope}.{field.name}" if scope else field.name


def _messages(messages):
    from .cpp_emitter import _all_messages
    return _all_messages(messages)


def _enums(file):
    from .cpp_emitter import _all_enums
    return _all_enums(file)
