"""What the C++ emitter's parts share: the walks over a file's classes, extensions and enums,
and the global names of default instances and descriptor tables.
"""


def _all_messages(messages):
    """The message types that get classes: map entries are the map containers' business."""
    for m in messages:
        if m.is_map_entry:
            continue
        yield m
        yield from _all_messages(m.nested_messages)


def _all_extensions(file):
    yield from file.extensions
    for m in _all_messages(file.messages):
        yield from m.extensions


def _all_enums(file):
    yield from file.enums
    for m in _all_messages(file.messages):
        yield from m.nested_enums


def default_instance_object(qualified_class):
    """The default instance object of a generated class, as a constant expression."""
    prefix, _, name = qualified_class.rpartition("::")
    return f"{prefix}::_{name}_default_instance_._instance"


def table_name_of(file_name):
    """The global name of a file's descriptor table: the import name with every character
    other than a letter or digit written as _ and its code in hex."""
    return "descriptor_table_" + "".join(c if c.isalnum() else f"_{ord(c):x}" for c in file_name)
