"""Rewriting the entries of a package, shared by the fixture builders of every test folder."""

import zipfile


def rewrite_zip(path, change, add=()):
    """Rewrites the package at `path`: `change(name, bytes)` gives each entry's new bytes, None
    to drop it, or (new name, bytes) to store it under another name; `add` is a list of
    (name, bytes) appended after them."""
    with zipfile.ZipFile(path) as z:
        entries = [(i.filename, z.read(i.filename)) for i in z.infolist()]
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in entries:
            data = change(name, data)
            if isinstance(data, tuple):
                name, data = data
            if data is not None:
                z.writestr(name, data)
        for name, data in add:
            z.writestr(name, data)
