"""Paths and helpers shared by the schema compiler's tests."""

import functools
import os
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SCHEMAC_DIR = os.path.dirname(HERE)
REPO = os.path.dirname(os.path.dirname(SCHEMAC_DIR))
TEST_SCHEMAS = os.path.join(REPO, "messages", "testdata")
ERROR_FIXTURES = os.path.join(SCHEMAC_DIR, "testdata", "errors")

if SCHEMAC_DIR not in sys.path:
    sys.path.insert(0, SCHEMAC_DIR)

from compiler.errors import ErrorList  # noqa: E402
from compiler.frontend import compile_files  # noqa: E402


@functools.lru_cache(maxsize=None)
def test_schema_set():
    """The model of the test schemas, built once for all tests that only read it."""
    return compile_files([os.path.join(TEST_SCHEMAS, "proto2_kinds.schema"),
                          os.path.join(TEST_SCHEMAS, "proto2_maps_extensions.schema"),
                          os.path.join(TEST_SCHEMAS, "proto3_kinds.schema")], [REPO])


def errors_of(text, name="t.schema"):
    """The error lines for a one-file schema, with the path shown as just `name`."""
    with tempfile.TemporaryDirectory() as directory:
        with open(os.path.join(directory, name), "w", encoding="utf-8") as f:
            f.write(text)
        try:
            compile_files([os.path.join(directory, name)], [directory])
        except ErrorList as e:
            prefix = directory + os.sep
            return [str(error).replace(prefix, "") for error in e.errors]
    return []


def compile_text(text, name="t.schema"):
    with tempfile.TemporaryDirectory() as directory:
        with open(os.path.join(directory, name), "w", encoding="utf-8") as f:
            f.write(text)
        return compile_files([os.path.join(directory, name)], [directory])
