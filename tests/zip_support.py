"""Rewriting the entries of a package, shared by the fixture builders of every test folder, and
the byte surgery of its ZIP records by which the tests damage one field."""

import io
import struct
import zipfile


def rewrite_zip(path, change, add=(), *, to=None, keep_info=False,
                compression=zipfile.ZIP_DEFLATED):
    """Rewrites the package at `path`, in place or into `to` (a path or a binary file):
    `change(name, bytes)` gives each entry's new bytes, None to drop it, (new name, bytes) to
    store it under another name, or a list of (name, bytes) to store several entries in its
    place; `add` is a list of (name, bytes) appended after them. Entries are written with
    `compression`; with `keep_info`, an entry stored under its own name keeps its ZipInfo as
    the source has it (compression, flags, times)."""
    with zipfile.ZipFile(path) as z:
        entries = [(i, z.read(i)) for i in z.infolist()]
    with zipfile.ZipFile(path if to is None else to, "w", compression) as z:
        for info, data in entries:
            data = change(info.filename, data)
            if data is None:
                continue
            if isinstance(data, tuple):
                data = [data]
            elif not isinstance(data, list):
                data = [(info.filename, data)]
            for name, body in data:
                z.writestr(info if keep_info and name == info.filename else name, body)
        for name, data in add:
            z.writestr(name, data)


def replace_once(replacements):
    """A `change` for rewrite_zip: in each entry named in `replacements` (name: {old: new}),
    every old text, which must stand there exactly once, replaced by its new one."""
    def change(name, data):
        if name not in replacements:
            return data
        text = data.decode()
        for old, new in replacements[name].items():
            assert text.count(old) == 1, (name, old)
            text = text.replace(old, new)
        return text.encode()
    return change


class _Unseekable(io.RawIOBase):
    """A sink zipfile cannot seek back in, as a writer streaming to a pipe has."""

    def __init__(self, out):
        self.out = out

    def writable(self):
        return True

    def write(self, b):
        self.out.write(b)
        return len(b)


def with_descriptors(path, to):
    """Writes the package at `path` to `to` with each entry's CRC-32 and sizes in a data
    descriptor after its data (flag bit 3), as a writer that cannot seek back writes them."""
    with zipfile.ZipFile(path) as z:
        entries = [(info.filename, z.read(info)) for info in z.infolist()]
    out = io.BytesIO()
    with zipfile.ZipFile(_Unseekable(out), "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in entries:
            z.writestr(name, data)
    with open(to, "wb") as f:
        f.write(out.getvalue())
    return to


def end_record(data):
    """Where the end of central directory record begins."""
    return data.rfind(b"PK\x05\x06")


def central_record(data, name):
    """Where the central record of entry `name` begins."""
    at = data.find(b"PK\x01\x02")
    while data[at + 46:at + 46 + struct.unpack_from("<H", data, at + 28)[0]] != name.encode():
        at = data.find(b"PK\x01\x02", at + 4)
    return at


def patch(data, at, fmt, change):
    """Sets the field of format `fmt` at `at` of the bytearray `data` to `change(value)`; gives
    (old value, new value)."""
    old = struct.unpack_from(fmt, data, at)[0]
    new = change(old)
    struct.pack_into(fmt, data, at, new)
    return old, new
