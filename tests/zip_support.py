"""Rewriting the entries of a package, shared by the fixture builders of every test folder."""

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
