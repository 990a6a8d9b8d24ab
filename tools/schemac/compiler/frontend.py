"""Entry point of the front end: schema files in, checked model out."""

import re

from . import layers
from .loader import Loader
from .resolver import resolve, unused_imports


def compile_files(paths, import_dirs, layer=None, other_layer_roots=False):
    """Loads the files named by `paths` and everything they import, checks them and returns the
    model (model.SchemaSet). With a layer (layers.ENGINE or layers.PLATFORM) the files are seen
    as that layer's compile sees them, and the engine's compile takes the engine's names; with
    none, every declaration counts; other_layer_roots lets files of the other layer be named,
    and leaves them out. Raises errors.ErrorList listing every problem found."""
    loader = Loader(import_dirs)
    roots = [loader.load_root(path) for path in paths]
    loader.finish()
    roots = [root for root in roots if root]
    if layer is not None:
        files = layers.filter_files(loader.files, roots, layer, strict=not other_layer_roots)
        roots = [root for root in roots if root in files]
    else:
        files = loader.files
    schema_set = resolve(files, roots)
    if layer == layers.ENGINE:
        layers.apply_engine_names(schema_set)
    return schema_set


def remove_unused_imports(paths, import_dirs):
    """Drops from each named file the import statements it does not use, rewriting the file;
    returns {path: [names dropped]}. Raises errors.ErrorList when the files do not check."""
    loader = Loader(import_dirs)
    roots = [loader.load_root(path) for path in paths]
    loader.finish()
    roots = [root for root in roots if root]
    dropped = {}
    for root, names in unused_imports(loader.files, roots).items():
        path = loader.files[root].path
        with open(path, encoding="utf-8") as f:
            text = f.read()
        for name in names:
            # The statement on a line of its own, as the files are written; any other form is
            # left alone.
            statement = re.compile(r'^[ \t]*import[ \t]+"' + re.escape(name) +
                                   r'"[ \t]*;[ \t]*\n', re.MULTILINE)
            text, count = statement.subn("", text, count=1)
            if count:
                dropped.setdefault(path, []).append(name)
        if path in dropped:
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
    return dropped
