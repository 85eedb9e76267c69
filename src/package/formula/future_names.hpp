// Function and parameter names as a file stores them. Functions added after the original
// function set are stored with the prefix `_xlfn.` (SORT and FILTER with `_xlfn._xlws.`), and
// the names LAMBDA takes and LET binds with `_xlpm.`; an application that finds the bare name
// reads an unknown function. The caller's text holds the bare names.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace belvo::package {

// The formula text with each call of a newer function and each LAMBDA parameter or LET name
// (inside that call) prefixed as stored. String literals, quoted sheet names and table
// references are never touched; names already prefixed stay. Nullopt when nothing changes
// or the text is no token stream (it is then written as given).
std::optional<std::string> add_storage_prefixes(std::string_view formula);

// The formula as stored: a view of `buffer` holding the prefixed text, or of `formula` itself
// when nothing changes.
std::string_view with_storage_prefixes(std::string_view formula, std::string& buffer);

// The stored text as the caller writes it: `_xlfn.SINGLE(x)` as `@x`, and every other
// function and parameter name without its storage prefix. Nullopt when nothing changes.
std::optional<std::string> without_storage_prefixes(std::string_view stored);

// A function or parameter name without its storage prefix (`_xlfn.`, `_xlfn._xlws.`,
// `_xlws.`, `_xlpm.`, any case); other names as given.
std::string_view without_storage_prefix(std::string_view name);

// A name without `_xlpm.` (any case): a LAMBDA parameter or LET name as the caller wrote it.
std::string_view without_parameter_prefix(std::string_view name);

}  // namespace belvo::package
