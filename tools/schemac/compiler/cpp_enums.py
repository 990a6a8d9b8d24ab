"""The C++ emitter's enums: the enum declaration with its bounds and functions, their
definitions over the runtime's name tables, and the validation data of closed enums.
"""

from .cpp_types import INTERNAL, RUNTIME, c_string_literal, class_name, enum_value_name, int_literal


class EnumEmitter:
    """The declaration and definitions of one enum; a part of FileEmitter."""

    def enum_decl(self, w, e):
        name = class_name(e, self.package)
        w(f"enum {name} : int {{")
        w.indent()
        for v in e.values:
            w(f"{enum_value_name(e, v, self.package)} = {int_literal(v.number, 'enum')},")
        w.dedent()
        w("};")
        values = e.distinct_values
        w(f"inline constexpr {name} {name}_MIN = static_cast<{name}>({int_literal(values[0], 'enum')});")
        w(f"inline constexpr {name} {name}_MAX = static_cast<{name}>({int_literal(values[-1], 'enum')});")
        w(f"bool {name}_IsValid(int value);")
        if e.closed:
            w(f"// Validation data of the closed enum, read by the parser.")
            w(f"extern const uint32_t {name}_internal_data_[];")
        w(f"// The name of a value, or the empty string for a number that is no value of {name}.")
        w(f"const std::string& {e.name_function or name + '_Name'}(int value);")
        w(f"// The value of an exact name: true and *value, or false with *value untouched.")
        w(f"bool {name}_Parse(std::string_view name, {name}* value);")
        if self.full:
            w(f"const {RUNTIME}::EnumDescriptor* {name}_descriptor();")
        w()

    def enum_defs(self, w, e):
        name = class_name(e, self.package)
        w(f"bool {name}_IsValid(int value) {{")
        w("  switch (value) {")
        for number in e.distinct_values:
            w(f"  case {int_literal(number, 'enum')}:")
        w("    return true;")
        w("  default:")
        w("    return false;")
        w("  }")
        w("}")
        if e.closed:
            words = enum_validation_data(e.distinct_values)
            w(f"const uint32_t {name}_internal_data_[] = {{")
            w("    " + ", ".join(f"0x{x:08x}u" for x in words) + ",")
            w("};")
        self.enum_name_table_defs(w, e, name)
        w()

    def enum_name_table_defs(self, w, e, name):
        """The name and parse functions over the runtime's name tables: entries sorted by name,
        one entry index per distinct value in value order, strings made on first use."""
        entries = sorted((v.name.encode(), v.number) for v in e.values)
        offsets, blob = [], b""
        for text, _ in entries:
            offsets.append(len(blob))
            blob += text
        first_by_value = {}
        for index, (_, number) in enumerate(entries):
            first_by_value.setdefault(number, index)
        by_number = [first_by_value[n] for n in sorted(first_by_value)]
        internal = INTERNAL
        w(f"static constexpr char {name}_names_[] =")
        for i in range(0, len(blob), 96):
            w(f"    {c_string_literal(blob[i:i + 96])}")
        if not blob:
            w('    ""')
        w(";")
        w(f"static const {internal}::EnumEntry {name}_entries_[] = {{")
        for (text, number), offset in zip(entries, offsets):
            w(f"    {{{{{name}_names_ + {offset}, {len(text)}}}, {int_literal(number, 'enum')}}},")
        w("};")
        w(f"static const int {name}_entries_by_number_[] = {{")
        for i in range(0, len(by_number), 16):
            w("    " + ", ".join(str(x) for x in by_number[i:i + 16]) + ",")
        w("};")
        w(f"const std::string& {e.name_function or name + '_Name'}(int value) {{")
        w(f"  static {internal}::ExplicitlyConstructed<std::string> strings[{len(by_number)}];")
        w(f"  static const bool built = {internal}::InitializeEnumStrings(")
        w(f"      {name}_entries_, {name}_entries_by_number_, {len(by_number)}, strings);")
        w("  (void)built;")
        w(f"  return {internal}::EnumNameFromTables({name}_entries_, {name}_entries_by_number_, "
          f"{len(by_number)}, strings, value);")
        w("}")
        w(f"bool {name}_Parse(std::string_view name, {name}* value) {{")
        w("  int number;")
        w(f"  if (!{internal}::LookUpEnumValue({name}_entries_, {len(entries)}, name, &number)) "
          f"return false;")
        w(f"  *value = static_cast<{name}>(number);")
        w("  return true;")
        w("}")


def enum_validation_data(values):
    """The words of a closed enum's validation data: a dense run from the smallest value, a
    bitmap after it when that is cheaper than listing values, and the rest as a breadth-first
    search tree."""
    values = sorted(set(values))
    first = values[0]
    if not -32768 <= first <= 32767:
        first, run = 0, 0
    else:
        run = 1
        while run < 0xFFFF and first + run in values:
            run += 1
    rest = [v for v in values if not first <= v < first + run]
    base = first + run
    best = (len(rest), 0)  # (words, bitmap bits)
    for bits in range(32, 32 * 64 + 1, 32):
        covered = [v for v in rest if 0 <= v - base < bits]
        cost = bits // 32 + len(rest) - len(covered)
        if cost <= best[0]:
            best = (cost, bits)
    bitmap_bits = best[1]
    bitmap = [0] * (bitmap_bits // 32)
    sorted_rest = []
    for v in rest:
        d = v - base
        if 0 <= d < bitmap_bits:
            bitmap[d // 32] |= 1 << (d % 32)
        else:
            sorted_rest.append(v)
    tree = [0] * len(sorted_rest)

    def fill(i, it):
        if i < len(sorted_rest):
            fill(2 * i + 1, it)
            tree[i] = next(it)
            fill(2 * i + 2, it)
    fill(0, iter(sorted_rest))
    words = [(first & 0xFFFF) | (run << 16), bitmap_bits | (len(sorted_rest) << 16)]
    words += bitmap
    words += [v & 0xFFFFFFFF for v in tree]
    return words
