#!/usr/bin/env python3
"""Writes util/utf8/internal/utf8statetable_tables.cc: the thirteen constant state tables of
the UTF-8 automaton (util/utf8/internal/utf8statetable.h), built from Python's Unicode data.

Scanners (row_shift 8, a row of 256 cells per state) stop at characters they reject:
  utf8acceptinterchange_obj  accepts the interchange-valid code points; rows 1-3 count
                             accepted ASCII bytes and the fourth hands back to the fast skip
  utf8scannotfw_obj, utf8scannotfw_an_obj, utf8scannothwk_obj
                             reject exactly the characters their converter changes
Converters (row_shift 6) see structurally valid text only, so a continuation state needs
cells for the bytes 80-BF alone: the state of value e keeps them in the 64-cell row that
starts at cell (e + 2) * 64, and the rows after it hold the bytes of its substitutions and the
indexes of its remap entries. The start row spans cells 0-255; cells 256-511 and 512-767 are
its rows "after".

Each table is a trie of the UTF-8 encodings of all code points with an action per code point,
with equal subtrees shared. The script then runs every table over every code point in an
interpreter of the automaton and checks the result against the mapping it was built from,
and checks the documented examples.

Simple case mappings (one code point to one) are not all exposed by Python: str.upper()
gives the full mapping; where that is several code points, the simple mapping is the code
point whose simple lowercase is this one, if any (ß excepted: ẞ lowercases to ß, but ß has no
simple uppercase).

Run once; the output is committed. Python's Unicode version decides the data."""

import _sre
import sys
import unicodedata

OUT = 'util/utf8/internal/utf8statetable_tables.cc'

EXIT_NO_ROOM = 239
EXIT_ILL_FORMED = 240
EXIT_DONE = 241
EXIT_REJECTED = 242
EXIT_SUBST1, EXIT_SUBST2, EXIT_SUBST3 = 243, 244, 245
EXIT_SHRINK21, EXIT_SHRINK31, EXIT_SHRINK32 = 246, 247, 248
EXIT_REMAP, EXIT_REMAP_WIDE, EXIT_SUBST1_FAR, EXIT_REMAP_KANA, EXIT_DO_AGAIN = (
    249, 250, 251, 252, 253)

ACCEPT = 'accept'
REJECT = 'reject'
UNCHANGED = 'unchanged'


def enc(cp):
    return chr(cp).encode('utf-8', 'surrogatepass')


def scalar_values():
    return [cp for cp in range(0x110000) if not 0xD800 <= cp <= 0xDFFF]


# ----- Unicode mappings ---------------------------------------------------------------------

def simple_lower(cp):
    return _sre.unicode_tolower(cp)


_inverse_lower = None


def inverse_lower():
    global _inverse_lower
    if _inverse_lower is None:
        _inverse_lower = {}
        for cp in scalar_values():
            low = simple_lower(cp)
            if low != cp:
                _inverse_lower.setdefault(low, []).append(cp)
    return _inverse_lower


def simple_from_full(cp, full, preferred_category):
    if len(full) == 1:
        return ord(full)
    if cp == 0xDF:
        return cp
    candidates = inverse_lower().get(cp, [])
    for u in candidates:
        if unicodedata.category(chr(u)) == preferred_category:
            return u
    return candidates[0] if candidates else cp


def simple_upper(cp):
    return simple_from_full(cp, chr(cp).upper(), 'Lu')


def simple_title(cp):
    return simple_from_full(cp, chr(cp).title(), 'Lt')


def is_interchange_valid(cp):
    if cp in (0x09, 0x0A, 0x0C, 0x0D) or 0x20 <= cp <= 0x7E:
        return True
    if 0xA0 <= cp <= 0xD7FF or 0xE000 <= cp <= 0xFDCF:
        return True
    return 0xFDF0 <= cp <= 0x10FFFF and (cp & 0xFFFE) != 0xFFFE


def fullwidth_ascii(cp):
    """The ASCII character of a full-width form U+FF01-U+FF5E."""
    return cp - 0xFEE0 if 0xFF01 <= cp <= 0xFF5E else None


def wide_decomposition(cp):
    """The characters of a <wide> compatibility decomposition, or None."""
    fields = unicodedata.decomposition(chr(cp)).split()
    if not fields or fields[0] != '<wide>':
        return None
    return ''.join(chr(int(f, 16)) for f in fields[1:])


def fw_mapping(cp):
    """Full-width forms (U+3000, U+FF01-U+FF60, U+FFE0-U+FFE6) to their half-width or ASCII
    forms. Their <wide> decompositions, not NFKC: NFKC decomposes the result again (U+FFE3
    would become U+0020 U+0304 instead of U+00AF)."""
    return wide_decomposition(cp)


def fw_an_mapping(cp):
    if 0xFF10 <= cp <= 0xFF19 or 0xFF21 <= cp <= 0xFF3A or 0xFF41 <= cp <= 0xFF5A:
        return chr(cp - 0xFEE0)
    return None


# HTML entity texts that the full-width conversion writes when its flag is false.
ENTITIES = {0xFF02: '&quot;', 0xFF06: '&amp;', 0xFF07: '&apos;', 0xFF1C: '&lt;', 0xFF1E: '&gt;'}

HALFWIDTH_KANA = range(0xFF61, 0xFFA0)
# Half-width kana whose full-width form takes a following sound mark into itself.
VOICEABLE_KANA = set(range(0xFF76, 0xFF85)) | set(range(0xFF8A, 0xFF8F)) | {0xFF73}

_hwk = None


def hwk_mapping(cp):
    """Full-width katakana (and the kana punctuation) to half-width katakana; a voiced or
    semi-voiced kana becomes its base and the half-width sound mark."""
    global _hwk
    if _hwk is None:
        _hwk = {}
        for h in HALFWIDTH_KANA:
            full = unicodedata.normalize('NFKC', chr(h))
            if len(full) == 1 and ord(full) not in _hwk:
                _hwk[ord(full)] = chr(h)
        marks = {0x3099: '\uFF9E', 0x309A: '\uFF9F'}
        for f in range(0x30A1, 0x3100):
            d = unicodedata.normalize('NFD', chr(f))
            if len(d) == 2 and ord(d[1]) in marks and ord(d[0]) in _hwk:
                _hwk[f] = _hwk[ord(d[0])] + marks[ord(d[1])]
        # The spacing sound marks have half-width forms of their own.
        _hwk[0x309B] = '\uFF9E'
        _hwk[0x309C] = '\uFF9F'
    return _hwk.get(cp)


def lower_orig(cp, japanese):
    a = fullwidth_ascii(cp)
    if a is not None:
        return chr(simple_lower(a))
    if japanese and cp in HALFWIDTH_KANA:
        return unicodedata.normalize('NFKC', chr(cp))
    return chr(simple_lower(cp))


# ----- Table definitions ----------------------------------------------------------------------

class Change:
    def __init__(self, out, alt=None, kana=False):
        self.out = out
        self.alt = alt
        self.kana = kana
        self.src = None  # the character's bytes, set when it joins the trie

    def key(self):
        # The source bytes keep states with changes apart: their exits depend on them.
        return ('C', self.src, self.out, self.alt, self.kana)


def converter_action(mapping):
    def action(cp):
        result = mapping(cp)
        if result is None or result == chr(cp):
            return UNCHANGED
        return Change(result.encode('utf-8'))
    return action


def lowerorigja_action(cp):
    result = lower_orig(cp, True)
    if result == chr(cp):
        return UNCHANGED
    return Change(result.encode('utf-8'), kana=cp in VOICEABLE_KANA)


def fw_action(cp):
    result = fw_mapping(cp)
    if result is None:
        return UNCHANGED
    alt = ENTITIES.get(cp)
    return Change(result.encode('utf-8'), alt=alt.encode() if alt else None)


def scanner_action(rejects):
    return lambda cp: REJECT if rejects(cp) else ACCEPT


TABLES = [
    # name, kind, action, options
    ('utf8acceptinterchange_obj', 'scan',
     lambda cp: ACCEPT if is_interchange_valid(cp) else REJECT,
     dict(surrogates=True, ascii_rows=4, biases=(0x20, 0x01), tolerant=False)),
    ('utf8scannotfw_obj', 'scan', scanner_action(lambda cp: fw_mapping(cp) is not None),
     dict(surrogates=False, ascii_rows=1, biases=(0x20, 0), tolerant=True)),
    ('utf8scannotfw_an_obj', 'scan', scanner_action(lambda cp: fw_an_mapping(cp) is not None),
     dict(surrogates=False, ascii_rows=1, biases=(0x20, 0), tolerant=True)),
    ('utf8scannothwk_obj', 'scan', scanner_action(lambda cp: hwk_mapping(cp) is not None),
     dict(surrogates=False, ascii_rows=1, biases=(0x20, 0), tolerant=True)),
    ('utf8cvtfw_obj', 'convert', fw_action, dict(ascii_do_again=False, biases=(0x20, 0))),
    ('utf8cvtfw_an_obj', 'convert', converter_action(fw_an_mapping),
     dict(ascii_do_again=False, biases=(0x20, 0))),
    ('utf8cvthwk_obj', 'convert', converter_action(hwk_mapping),
     dict(ascii_do_again=False, biases=(0x20, 0))),
    ('utf8cvtfolded_obj', 'convert', converter_action(lambda cp: chr(cp).casefold()),
     dict(ascii_do_again=True, biases=(0x5B, 0))),
    ('utf8cvtlower_obj', 'convert', converter_action(lambda cp: chr(simple_lower(cp))),
     dict(ascii_do_again=True, biases=(0x5B, 0))),
    ('utf8cvtlowerorig_obj', 'convert', converter_action(lambda cp: lower_orig(cp, False)),
     dict(ascii_do_again=True, biases=(0x5B, 0))),
    ('utf8cvtlowerorigja_obj', 'convert', lowerorigja_action,
     dict(ascii_do_again=True, biases=(0x5B, 0))),
    ('utf8cvtupper_obj', 'convert', converter_action(lambda cp: chr(simple_upper(cp))),
     dict(ascii_do_again=False, biases=(0x20, 0x1F))),
    ('utf8cvttitle_obj', 'convert', converter_action(lambda cp: chr(simple_title(cp))),
     dict(ascii_do_again=False, biases=(0x20, 0x1F))),
]


# ----- Trie ---------------------------------------------------------------------------------

def build_trie(action, surrogates):
    root = {}
    cps = range(0x110000) if surrogates else scalar_values()
    for cp in cps:
        b = enc(cp)
        a = action(cp)
        if isinstance(a, Change):
            a.src = b
        node = root
        for x in b[:-1]:
            node = node.setdefault(x, {})
        node[b[-1]] = a
    return root


def leaf_key(a):
    if isinstance(a, str):
        return a
    return a.key()


def share_subtrees(root):
    """Returns the distinct internal nodes below the root, children first, with every equal
    subtree replaced by one shared object."""
    by_signature = {}
    order = []

    def canon(node):
        items = []
        for byte in sorted(node):
            child = node[byte]
            if isinstance(child, dict):
                child = canon(child)
                node[byte] = child
                items.append((byte, 'N', id(child)))
            else:
                items.append((byte, 'L', leaf_key(child)))
        sig = tuple(items)
        if sig not in by_signature:
            by_signature[sig] = node
            order.append(node)
        return by_signature[sig]

    for byte in sorted(root):
        if isinstance(root[byte], dict):
            root[byte] = canon(root[byte])
    return order


# ----- Layout -------------------------------------------------------------------------------

class Built:
    pass


def layout_scanner(name, root, opts):
    states = share_subtrees(root)
    n_boundary = opts['ascii_rows']
    row_of = {}
    for k, node in enumerate(states):
        row_of[id(node)] = n_boundary + k
    rows = len(states) + n_boundary
    if rows > 240:
        sys.exit('%s: %d rows do not fit' % (name, rows))
    cells = bytearray(rows * 256)

    def leaf_cell(a, return_row):
        if a == REJECT:
            return EXIT_REJECTED
        return return_row

    for k in range(n_boundary):
        base = k * 256
        for byte in range(256):
            child = root.get(byte)
            if child is None:
                tolerated = opts['tolerant'] and 0x80 <= byte <= 0xBF
                cells[base + byte] = k if tolerated else EXIT_ILL_FORMED
            elif isinstance(child, dict):
                cells[base + byte] = row_of[id(child)]
            else:
                if byte < 0x80 and child == ACCEPT and n_boundary > 1:
                    nxt = k + 1 if k + 1 < n_boundary else EXIT_DO_AGAIN
                else:
                    nxt = 0
                cells[base + byte] = leaf_cell(child, nxt)
    for node in states:
        base = row_of[id(node)] * 256
        for byte in range(256):
            child = node.get(byte)
            if child is None:
                cells[base + byte] = EXIT_ILL_FORMED
            elif isinstance(child, dict):
                cells[base + byte] = row_of[id(child)]
            else:
                cells[base + byte] = leaf_cell(child, 0)
    def rejects_below(node):
        return any(rejects_below(c) if isinstance(c, dict) else c == REJECT
                   for c in node.values())

    # A validating scanner must see every byte but the ASCII it accepts; a tolerant one only
    # the lead bytes of characters it rejects (and bytes that are no lead at all).
    fast = bytearray(256)
    for byte in range(256):
        child = root.get(byte)
        if opts['tolerant']:
            if child is None:
                needs = not 0x80 <= byte <= 0xBF
            elif isinstance(child, dict):
                needs = rejects_below(child)
            else:
                needs = child == REJECT
        else:
            needs = child != ACCEPT
        fast[byte] = 1 if needs else 0
    b = Built()
    b.name, b.cells, b.row_shift = name, cells, 8
    b.start_state_size = n_boundary * 256
    b.max_growth = 0
    b.entries, b.texts = [], bytearray()
    b.fast = fast
    b.biases = opts['biases']
    return b


def exit_for(b, change, at_start):
    """The exit code and the bytes of the rows after it (row +1 first) for a changed character
    with UTF-8 bytes b; None for the bytes when the character needs a remap entry."""
    o, n, m = change.out, len(b), len(change.out)
    if change.alt is not None or change.kana:
        return None
    if at_start:
        return (EXIT_SUBST1_FAR, [o[0]]) if m == 1 else None
    if m == n:
        for k in (1, 2, 3):
            if b[:n - k] == o[:n - k]:
                return (EXIT_SUBST1 + k - 1, [o[n - j] for j in range(1, k + 1)])
        return None
    if n == 2 and m == 1:
        return (EXIT_SHRINK21, [o[0]])
    if n == 3 and m == 1:
        return (EXIT_SHRINK31, [o[0]])
    if n == 3 and m == 2:
        return (EXIT_SHRINK32, [o[1], o[0]])
    return None


def layout_converter(name, root, opts):
    states = share_subtrees(root)
    entries = []       # (delete, add_with_flags, offset)
    texts = bytearray()
    text_offset = {}
    entry_of = {}
    max_growth = 0

    def text(t):
        if t not in text_offset:
            text_offset[t] = len(texts)
            texts.extend(t)
        return text_offset[t]

    def entry(b, change):
        key = (len(b), change.key())
        if key in entry_of:
            return entry_of[key]
        index = len(entries)
        if change.alt is not None:
            entries.append((len(b), 0x80 | len(change.out), text(change.out)))
            entries.append((len(b), len(change.alt), text(change.alt)))
        else:
            entries.append((len(b), len(change.out), text(change.out)))
        entry_of[key] = index
        return index

    # Kana remaps read a one-byte index: give them the first entries.
    def walk(node, prefix, visit):
        for byte in sorted(node):
            child = node[byte]
            if isinstance(child, dict):
                walk(child, prefix + bytes([byte]), visit)
            else:
                visit(prefix + bytes([byte]), child)

    def pre_assign(kana_first):
        def visit(b, a):
            if isinstance(a, Change) and a.kana == kana_first and \
                    exit_for(b, a, len(b) == 1) is None:
                entry(b, a)
        walk(root, b'', visit)
    pre_assign(True)
    if len(entries) > 256:
        sys.exit('%s: too many kana entries' % name)
    pre_assign(False)

    def plan(b, a, at_start):
        """(exit code, bytes of the rows after) for one leaf."""
        nonlocal max_growth
        if a == UNCHANGED:
            if at_start and opts['ascii_do_again']:
                return (EXIT_DO_AGAIN, [])
            return (0, [])
        max_growth = max(max_growth, len(a.out) - len(b), len(a.alt or b'') - len(b))
        if at_start and opts['ascii_do_again']:
            return (EXIT_DO_AGAIN, [])
        direct = exit_for(b, a, at_start)
        if direct is not None:
            return direct
        index = entry(b, a)
        if a.kana:
            return (EXIT_REMAP_KANA, [index])
        if index < 256:
            return (EXIT_REMAP, [index])
        return (EXIT_REMAP_WIDE, [index & 0xFF, index >> 8])

    # Physical 64-cell rows: 0-11 the start area, then each state's row and its rows after.
    prefix_of = {}

    def record(node, prefix):
        if id(node) not in prefix_of:
            prefix_of[id(node)] = prefix
            for byte, child in node.items():
                if isinstance(child, dict):
                    record(child, prefix + bytes([byte]))
    for byte, child in root.items():
        if isinstance(child, dict):
            record(child, bytes([byte]))

    plans = {}
    depth = {}
    for node in states:
        prefix = prefix_of[id(node)]
        p = {}
        for byte in range(0x80, 0xC0):
            child = node.get(byte)
            if child is not None and not isinstance(child, dict):
                p[byte] = plan(prefix + bytes([byte]), child, False)
        plans[id(node)] = p
        depth[id(node)] = max([len(v[1]) for v in p.values()] + [0])
    row_of = {}
    next_row = 12
    for node in states:
        row_of[id(node)] = next_row
        next_row += 1 + depth[id(node)]
    cells = bytearray(next_row * 64)
    for node in states:
        if row_of[id(node)] - 2 >= 240:
            sys.exit('%s: %d rows do not fit' % (name, next_row))
    for byte in range(256):
        child = root.get(byte)
        if child is None:
            cells[byte] = EXIT_ILL_FORMED
        elif isinstance(child, dict):
            cells[byte] = row_of[id(child)] - 2
        else:
            code, after = plan(bytes([byte]), child, True)
            cells[byte] = code
            for j, v in enumerate(after):
                cells[byte + 256 * (j + 1)] = v
    for node in states:
        r = row_of[id(node)]
        for byte in range(0x80, 0xC0):
            cell = r * 64 + byte - 0x80
            child = node.get(byte)
            if child is None:
                cells[cell] = EXIT_ILL_FORMED
            elif isinstance(child, dict):
                cells[cell] = row_of[id(child)] - 2
            else:
                code, after = plans[id(node)][byte]
                cells[cell] = code
                for j, v in enumerate(after):
                    cells[cell + 64 * (j + 1)] = v
    if len(texts) > 0xFFFF:
        sys.exit('%s: remap texts too long' % name)
    b = Built()
    b.name, b.cells, b.row_shift = name, cells, 6
    b.start_state_size = 768
    b.max_growth = max_growth
    b.entries, b.texts = entries, texts
    b.fast = bytearray(256)
    b.biases = opts['biases']
    return b


# ----- An interpreter of the automaton, for the checks ------------------------------------

def run_replace(t, src, flag):
    """One pass of the replacer over valid text without room limits: (exit, output)."""
    out = bytearray()
    row = 0
    shift = t.row_shift
    i = 0
    while i < len(src):
        c = src[i]
        i += 1
        out.append(c)
        cell_index = row + c
        e = t.cells[cell_index]
        if e < 240:
            row = e << shift
            continue
        stride = 1 << shift
        at_start = row == 0 and shift == 6
        if EXIT_SUBST1 <= e <= EXIT_SUBST3:
            for j in range(1, e - EXIT_SUBST1 + 2):
                out[-j] = t.cells[cell_index + j * stride]
        elif e == EXIT_SHRINK21:
            out[-2:] = bytes([t.cells[cell_index + stride]])
        elif e == EXIT_SHRINK31:
            out[-3:] = bytes([t.cells[cell_index + stride]])
        elif e == EXIT_SHRINK32:
            out[-3:] = bytes([t.cells[cell_index + 2 * stride], t.cells[cell_index + stride]])
        elif e == EXIT_SUBST1_FAR:
            out[-1] = t.cells[cell_index + 256]
        elif e in (EXIT_REMAP, EXIT_REMAP_WIDE, EXIT_REMAP_KANA):
            low = 256 if at_start else stride
            index = t.cells[cell_index + low]
            if e == EXIT_REMAP_WIDE:
                index |= t.cells[cell_index + 2 * low] << 8
            delete, add, offset = t.entries[index]
            if add & 0x80 and not flag:
                _, add, offset = t.entries[index + 1]
            add &= 0x7F
            del out[len(out) - delete:]
            out.extend(t.texts[offset:offset + add])
            if e == EXIT_REMAP_KANA and src[i:i + 2] == b'\xef\xbe' and len(src) - i >= 3:
                last = src[i - 1]
                if src[i + 2] == 0x9E:
                    if last == 0x80:
                        out[-2:] = b'\x83\x80'
                    elif last == 0xB3:
                        out[-2:] = b'\x83\xb4'
                    else:
                        out[-1] += 1
                    i += 3
                elif src[i + 2] == 0x9F and 0x8A <= last <= 0x8E:
                    out[-1] += 2
                    i += 3
        else:
            out.pop()
            return e, bytes(out)
        row = 0
    return (EXIT_DONE if row < t.start_state_size else EXIT_ILL_FORMED), bytes(out)


def run_scan(t, src):
    row = 0
    for i, c in enumerate(src):
        e = t.cells[row + c]
        if e >= 240:
            return e
        row = e << t.row_shift
    return EXIT_DONE if row < t.start_state_size else EXIT_ILL_FORMED


def check(built, action, name):
    if built.row_shift == 8:
        for cp in range(0x110000):
            if 0xD800 <= cp <= 0xDFFF and name != 'utf8acceptinterchange_obj':
                continue
            e = run_scan(built, enc(cp))
            want = EXIT_REJECTED if action(cp) == REJECT else EXIT_DONE
            if e != want and not (e == EXIT_DO_AGAIN and cp < 0x80):
                sys.exit('%s: U+%04X scans as %d' % (name, cp, e))
        return
    for cp in scalar_values():
        a = action(cp)
        b = enc(cp)
        if cp < 0x80 and built.cells[cp] == EXIT_DO_AGAIN:
            continue
        e, out = run_replace(built, b, True)
        want = b if a == UNCHANGED else a.out
        if e != EXIT_DONE or out != want:
            sys.exit('%s: U+%04X gives %d %r, not %r' % (name, cp, e, out, want))
        if a != UNCHANGED and a.alt is not None:
            e, out = run_replace(built, b, False)
            if out != a.alt:
                sys.exit('%s: U+%04X with the flag false gives %r' % (name, cp, out))


def check_width_forms(built):
    """Checks the full-width tables against the Unicode data itself rather than against the
    mapping they were built from: exactly the characters with a <wide> decomposition change,
    each into the characters of that decomposition."""
    scan = built['utf8scannotfw_obj']
    cvt = built['utf8cvtfw_obj']
    for cp in scalar_values():
        fields = unicodedata.decomposition(chr(cp)).split()
        wide = bool(fields) and fields[0] == '<wide>'
        want = ''.join(chr(int(f, 16)) for f in fields[1:]) if wide else chr(cp)
        if (run_scan(scan, enc(cp)) == EXIT_REJECTED) != wide:
            sys.exit('utf8scannotfw_obj: U+%04X is scanned wrongly' % cp)
        if cp < 0x80 and cvt.cells[cp] == EXIT_DO_AGAIN:
            continue
        e, out = run_replace(cvt, enc(cp), True)
        if e != EXIT_DONE or out != want.encode('utf-8'):
            sys.exit('utf8cvtfw_obj: U+%04X gives %d %r, not %r' % (cp, e, out, want))


def check_examples(built):
    def conv(name, text, flag=True):
        t = built[name]
        out = bytearray()
        for ch in text:
            if ord(ch) < 0x80 and t.cells[ord(ch)] == EXIT_DO_AGAIN:
                out.extend(ch.lower().encode())
                continue
            out.extend(run_replace(t, ch.encode(), flag)[1])
        return out.decode()

    def conv_whole(name, text):
        return run_replace(built[name], text.encode(), True)[1].decode()

    examples = [
        ('utf8cvtlower_obj', 'AbcÀÉΣΟΣİIẞǅＡ', 'abcàéσοσiißǆａ'),
        ('utf8cvtlowerorig_obj', 'ＡＢＣａ１', 'abca1'),
        ('utf8cvtfolded_obj', 'ßẞİﬁςǅ', 'ssssi\u0307fiσǆ'),
        ('utf8cvtupper_obj', 'àσςßǆﬁıÿａ', 'ÀΣΣßǄﬁIŸＡ'),
        ('utf8cvttitle_obj', 'ǆ', 'ǅ'),
        ('utf8cvtfw_obj', 'ＡＢＣ１２３！\u3000', 'ABC123! '),
        ('utf8cvtfw_obj', '￣￠｟', '\u00AF\u00A2\u2985'),
        ('utf8cvtfw_an_obj', 'Ａ１！\u3000', 'A1！\u3000'),
        ('utf8cvthwk_obj', 'カガ', 'ｶｶﾞ'),
    ]
    for name, text, want in examples:
        got = conv(name, text)
        if got != want:
            sys.exit('%s: %r gives %r, not %r' % (name, text, got, want))
    got = conv_whole('utf8cvtlowerorigja_obj', 'ｶﾞｳﾞﾀﾞﾊﾟｱ')
    if got != 'ガヴダパア':
        sys.exit('lowerorigja: %r' % got)
    got = ''.join(run_replace(built['utf8cvtfw_obj'], c.encode(), False)[1].decode()
                  for c in '＂＆＇＜＞')
    if got != '&quot;&amp;&apos;&lt;&gt;':
        sys.exit('fw entities: %r' % got)


# ----- Output ------------------------------------------------------------------------------

def c_bytes(data, indent='    '):
    lines = []
    for i in range(0, len(data), 16):
        lines.append(indent + ', '.join('%d' % x for x in data[i:i + 16]) + ',')
    return '\n'.join(lines)


def emit(built_list):
    out = []
    out.append('// Generated by tools/gen_utf8_state_tables.py from Python %s\'s Unicode %s data.'
               % (sys.version.split()[0], unicodedata.unidata_version))
    out.append('// Do not edit; run the script again.')
    out.append('')
    out.append('#include "util/utf8/internal/utf8statetable.h"')
    out.append('')
    out.append('// clang-format off')
    out.append('namespace {')
    out.append('')
    out.append('const uint8_t kNoFastTable[256] = {};')
    out.append('')
    for b in built_list:
        out.append('const uint8_t %s_cells[%d] = {' % (b.name, len(b.cells)))
        out.append(c_bytes(b.cells))
        out.append('};')
        if b.entries:
            out.append('const RemapEntry %s_entries[%d] = {' % (b.name, len(b.entries)))
            for d, a, off in b.entries:
                out.append('    {%d, %d, %d, %d},' % (d, a, off & 0xFF, off >> 8))
            out.append('};')
            out.append('const uint8_t %s_texts[%d] = {' % (b.name, len(b.texts)))
            out.append(c_bytes(b.texts))
            out.append('};')
        if any(b.fast):
            out.append('const uint8_t %s_fast[256] = {' % b.name)
            out.append(c_bytes(b.fast))
            out.append('};')
        out.append('')
    out.append('}  // namespace')
    out.append('')
    for b in built_list:
        low, high = b.biases
        out.append('const UTF8StateMachineObj %s = {' % b.name)
        out.append('    0, %d, %d, %d, %d, 1, 0x%08X, 0x%08X,' % (
            b.start_state_size, len(b.cells), b.max_growth, b.row_shift,
            low * 0x01010101, high * 0x01010101))
        out.append('    %s_cells,' % b.name)
        out.append('    %s,' % ('%s_entries' % b.name if b.entries else 'nullptr'))
        out.append('    %s,' % ('%s_texts' % b.name if b.entries else 'nullptr'))
        out.append('    %s,' % ('%s_fast' % b.name if any(b.fast) else 'kNoFastTable'))
        out.append('};')
    out.append('// clang-format on')
    out.append('')
    return '\n'.join(out)


def main():
    built = {}
    order = []
    for name, kind, action, opts in TABLES:
        root = build_trie(action, opts.get('surrogates', False))
        b = layout_scanner(name, root, opts) if kind == 'scan' else layout_converter(name, root, opts)
        check(b, action, name)
        built[name] = b
        order.append(b)
        print('%-26s %6d cells, %4d remap entries, %5d text bytes' % (
            name, len(b.cells), len(b.entries), len(b.texts)), file=sys.stderr)
    check_width_forms(built)
    check_examples(built)
    with open(OUT, 'w') as f:
        f.write(emit(order))


if __name__ == '__main__':
    main()
