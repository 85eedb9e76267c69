// The names of a part as a namespace-aware XML parser reads them. The scanners of this floor
// know an element by its local name and the prefix it is written with: a prefix writers bind
// to a namespace the readers know (`xmlns::is_format_prefix`) names that namespace, an
// unprefixed name the part's own, and any other prefix a foreign namespace, whose elements no
// reader takes for the format's. That holds as written for nearly every part: each declaration
// binds its prefix as writers do. A part that binds prefixes otherwise (SpreadsheetML under
// `ns0:`, a foreign namespace under `x14:` or as the default inside the part) is respelled once,
// when it is read as text, into a part of the same infoset whose prefixes are bound that way.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "package/decode/xml.hpp"

namespace belvo::package {

// Whether every namespace declaration in `text` binds its prefix as writers bind it: a known
// namespace under one of its prefixes or as the default, a foreign one under a prefix no known
// namespace takes. One search for "xmlns" over the part, and a look at each declaration.
bool names_read_as_written(std::string_view text);

// The same of the declarations that start in [from, to) of `text`: for a road that reads the
// rest of the part tag by tag and looks at the declarations there itself (declares_otherwise;
// part_text.hpp's NamesCheck), so that the bulk of a large part is not searched once more on
// its own.
bool names_read_as_written(std::string_view text, std::size_t from, std::size_t to);

// Whether the declaration of `prefix` (empty: the default) whose value is `uri` as written binds
// otherwise than writers bind it.
bool binds_otherwise(std::string_view prefix, RawText uri);

// Whether an attribute a walk read, its name and its value as written, is a declaration that
// binds otherwise than writers bind it: false for every attribute that declares nothing. Inline:
// a walk asks it of every attribute of the tags it reads whole, and nearly none is a declaration.
inline bool declares_otherwise(std::string_view name, RawText value) {
    if (name.size() < 5 || name[0] != 'x' || name.compare(0, 5, "xmlns") != 0) return false;
    if (name.size() == 5) return binds_otherwise({}, value);
    return name[5] == ':' && binds_otherwise(name.substr(6), value);
}

// `text` with the same infoset, its prefixes bound as writers bind them: every namespace the
// readers know under its prefix (the root's as the default), every foreign one under its own
// prefix unless a known namespace takes that (then `ns1`, `ns2`, …), all declared on the root;
// the lists of prefixes Markup Compatibility reads (`mc:Ignorable`, a branch's `Requires`, …)
// follow. Every other byte stays as written: text, comments, instructions, attribute values.
// None when the part is not namespace-well-formed XML (a tag XML refuses, a prefix declared
// nowhere, elements that do not nest, a document type declaration), which is then read as
// written.
std::optional<std::string> respell_names(std::string_view text);

}  // namespace belvo::package
