"""Small trees of files for the Python checks' own tests."""

import os


def write_files(root, files):
    """Writes each {relative path: text} under `root`, making the folders on the way."""
    for path, text in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w") as f:
            f.write(text)
