"""Entry point of the front end: schema files in, checked model out."""

from .loader import Loader
from .resolver import resolve


def compile_files(paths, import_dirs):
    """Loads the files named by `paths` and everything they import, checks them and returns the
    model (model.SchemaSet). Raises errors.ErrorList listing every problem found."""
    loader = Loader(import_dirs)
    roots = [loader.load_root(path) for path in paths]
    loader.finish()
    return resolve(loader.files, [root for root in roots if root])
