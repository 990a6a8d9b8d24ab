"""Error reporting shared by every stage.

Every problem is reported as "path:line:column: message", the form editors and build logs turn into a
link. The path is the file as it was opened (import directory joined with the import name), so a build
that passes absolute import directories reports absolute paths.
"""

from dataclasses import dataclass


@dataclass(frozen=True)
class Location:
    path: str
    line: int
    column: int

    def __str__(self):
        return f"{self.path}:{self.line}:{self.column}"


class SchemaError(Exception):
    """One problem in a schema, tied to the place that shows it."""

    def __init__(self, location, message):
        super().__init__(f"{location}: {message}")
        self.location = location
        self.message = message


class ErrorList(Exception):
    """All problems found in one run, in the order of their positions."""

    def __init__(self, errors):
        self.errors = sorted(errors, key=lambda e: (e.location.path, e.location.line, e.location.column))
        super().__init__("\n".join(str(e) for e in self.errors))


class Collector:
    """Gathers errors so that one run reports every independent problem, not just the first."""

    def __init__(self):
        self.errors = []

    def add(self, location, message):
        self.errors.append(SchemaError(location, message))

    def raise_if_any(self):
        if self.errors:
            raise ErrorList(self.errors)
