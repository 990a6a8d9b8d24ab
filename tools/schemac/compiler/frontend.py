"""Entry point of the front end: schema files in, checked model out."""

from . import layers
from .loader import Loader
from .resolver import resolve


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
