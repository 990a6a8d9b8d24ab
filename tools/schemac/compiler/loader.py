"""Finds, reads and parses schema files and everything they import.

A file's identity is its import name: its path relative to the import directory that holds it, with
'/' separators ("schemas/labeler/label.schema"). The same file reached by two routes is read once. The
import directories are searched in the order given, like an include path.
"""

import os

from .errors import Collector, Location, SchemaError
from .parser import parse


class Loader:
    def __init__(self, import_dirs):
        self.import_dirs = list(import_dirs) or ["."]
        self.files = {}        # import name -> syntax tree, dependencies before dependents
        self._active = []      # import names being loaded, for cycle detection
        self._errors = Collector()
        self._failed = set()

    def _display_path(self, directory, name):
        return os.path.normpath(os.path.join(directory, name))

    def _name_for_root(self, path):
        absolute = os.path.abspath(path)
        for directory in self.import_dirs:
            relative = os.path.relpath(absolute, os.path.abspath(directory))
            if not relative.startswith(".."):
                return directory, relative.replace(os.sep, "/")
        return None, None

    def load_root(self, path):
        """Loads a file named on the command line; returns its import name or None on failure."""
        directory, name = self._name_for_root(path)
        if name is None:
            self._errors.add(Location(path, 1, 1),
                             "file is not inside any import directory ("
                             + ", ".join(self.import_dirs) + ")")
            return None
        if not os.path.isfile(path):
            self._errors.add(Location(path, 1, 1), "file not found")
            return None
        self._load(directory, name)
        return name

    def _load(self, directory, name):
        if name in self.files or name in self._failed:
            return
        path = self._display_path(directory, name)
        try:
            with open(path, encoding="utf-8") as f:
                text = f.read()
        except UnicodeDecodeError as e:
            self._errors.add(Location(path, 1, 1), f"file is not valid UTF-8 ({e.reason})")
            self._failed.add(name)
            return
        except OSError as e:
            self._errors.add(Location(path, 1, 1), f"cannot read file: {e.strerror}")
            self._failed.add(name)
            return
        try:
            tree = parse(text, path, name)
        except SchemaError as e:
            self._errors.errors.append(e)
            self._failed.add(name)
            return

        self._active.append(name)
        seen = {}
        for imported in tree.imports:
            if imported.name in seen:
                self._errors.add(imported.location,
                                 f"'{imported.name}' is already imported at line "
                                 f"{seen[imported.name].line}")
                continue
            seen[imported.name] = imported.location
            self._follow(tree, imported)
        self._active.pop()
        self.files[name] = tree

    def _follow(self, tree, imported):
        name = imported.name
        parts = name.split("/")
        if name.startswith("/") or "\\" in name or any(p in ("", ".", "..") for p in parts):
            self._errors.add(imported.location,
                             f"import name '{name}' must be a relative path without '.' or '..' "
                             "parts, using '/' between folders")
            return
        if name in self._active:
            cycle = self._active[self._active.index(name):] + [name]
            self._errors.add(imported.location, "import cycle: " + " -> ".join(cycle))
            return
        for directory in self.import_dirs:
            if os.path.isfile(os.path.join(directory, name)):
                self._load(directory, name)
                return
        self._errors.add(imported.location,
                         f"cannot find '{name}' in the import directories ("
                         + ", ".join(self.import_dirs) + ")")

    def finish(self):
        """Raises the collected errors, if any."""
        self._errors.raise_if_any()
