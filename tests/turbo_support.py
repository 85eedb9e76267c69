"""Packages for the turbo reader's tests, written from literal XML.

A test controls every byte of the markup it reads, so nothing here fills in parts on its own:
`workbook_parts` gives the workbook, its relationships and the sheet parts, plus a styles or
shared-string part only when asked; a test drops or adds parts on the dictionary before
`zip_bytes` or `write_package` packs it.
"""

import io
import itertools
import struct
import zipfile
from xml.sax.saxutils import quoteattr

NS = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"'
RNS = 'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"'
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
_PACKAGE_RELS = "http://schemas.openxmlformats.org/package/2006/relationships"

# A <sheetData> with one text cell, so that the sheet has a header and a column.
HEADER_CELLS = '<sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>h</t></is></c></row></sheetData>'


def rel(rid, kind, target):
    """One relationship; `kind` is an officeDocument relationship name ("worksheet") or a whole type."""
    rel_type = kind if ":" in kind else REL + kind
    return f'<Relationship Id="{rid}" Type="{rel_type}" Target="{target}"/>'


def rels(*items):
    """A relationships part from (id, kind, target) triples, in their order."""
    return f'<Relationships xmlns="{_PACKAGE_RELS}">' + "".join(rel(*item) for item in items) + "</Relationships>"


def workbook_parts(sheets, *, shared=None, styles=None, workbook_pr="", defined_names=""):
    """The workbook, its relationships and a part for each sheet.

    `sheets` maps a sheet name to its worksheet XML, or to ("chartsheet", XML) for a chartsheet;
    sheets of each kind are numbered from 1 in their order. `shared` lists the shared-string
    texts (literal XML) and `styles` is the body of a <styleSheet>. The styles part gets the
    workbook's relationship after the sheets' (without one a workbook has no styles part); the
    shared strings get none, so the reader finds them at their usual name.
    """
    entries, relations, parts, numbers = [], [], {}, {}
    for i, (name, xml) in enumerate(sheets.items(), start=1):
        kind, xml = xml if isinstance(xml, tuple) else ("worksheet", xml)
        numbers[kind] = numbers.get(kind, 0) + 1
        target = f"{kind}s/sheet{numbers[kind]}.xml"
        entries.append(f'<sheet name={quoteattr(name)} sheetId="{i}" r:id="rId{i}"/>')
        relations.append((f"rId{i}", kind, target))
        parts[f"xl/{target}"] = xml
    workbook = (
        f"<workbook {NS} {RNS}>{workbook_pr}<sheets>{''.join(entries)}</sheets>"
        + (f"<definedNames>{defined_names}</definedNames>" if defined_names else "")
        + "</workbook>"
    )
    if styles is not None:
        relations.append((f"rId{len(relations) + 1}", "styles", "styles.xml"))
    parts = {"xl/workbook.xml": workbook, "xl/_rels/workbook.xml.rels": rels(*relations), **parts}
    if shared is not None:
        parts["xl/sharedStrings.xml"] = f"<sst {NS}>" + "".join(f"<si><t>{t}</t></si>" for t in shared) + "</sst>"
    if styles is not None:
        parts["xl/styles.xml"] = f"<styleSheet {NS}>{styles}</styleSheet>"
    return parts


def zip_bytes(parts, *, drop=()):
    """The package holding `parts` (name to text or bytes), deflated, less the parts named in `drop`."""
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in parts.items():
            if name not in drop:
                z.writestr(name, data)
    return out.getvalue()


def write_package(path, parts):
    """Writes the package holding `parts` to `path`; returns the path as text."""
    with open(path, "wb") as f:
        f.write(zip_bytes(parts))
    return str(path)


def file_writer(tmp_path):
    """A function that writes bytes to a new file below `tmp_path` and returns its path."""
    counter = itertools.count()

    def write(data, suffix=".xlsx"):
        path = tmp_path / f"w{next(counter)}{suffix}"
        path.write_bytes(data)
        return str(path)

    return write


def cfb(stream_names):
    """A minimal OLE compound file (one FAT sector, one directory sector) naming empty streams."""
    end, free, fat_sector, none = 0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFD, 0xFFFFFFFF
    header = bytearray(512)
    header[0:8] = bytes.fromhex("D0CF11E0A1B11AE1")
    struct.pack_into("<HHHHH", header, 24, 0x3E, 3, 0xFFFE, 9, 6)
    struct.pack_into("<IIIIIIIII", header, 40, 0, 1, 1, 0, 4096, end, 0, end, 0)
    struct.pack_into("<I", header, 76, 0)
    for i in range(1, 109):
        struct.pack_into("<I", header, 76 + 4 * i, free)
    fat = bytearray(b"\xff" * 512)
    struct.pack_into("<II", fat, 0, fat_sector, end)

    def entry(name, kind, child=none, right=none):
        e = bytearray(128)
        raw = name.encode("utf-16-le") + b"\0\0"
        e[0 : len(raw)] = raw
        struct.pack_into("<HBB", e, 64, len(raw), kind, 1)
        struct.pack_into("<III", e, 68, none, right, child)
        struct.pack_into("<IQ", e, 116, end, 0)
        return e

    entries = [entry("Root Entry", 5, child=1)]
    for i, n in enumerate(stream_names):
        entries.append(entry(n, 2, right=i + 2 if i + 1 < len(stream_names) else none))
    return bytes(header) + bytes(fat) + b"".join(entries).ljust(512, b"\0")
