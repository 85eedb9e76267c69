// Structured references to deleted table columns (see structured_refs.hpp).
#include "edit/fixup/structured_refs.hpp"

#include <algorithm>

#include "base/text.hpp"
#include "package/formula/tokens.hpp"
#include "package/structural/tables.hpp"

namespace belvo::edit {

namespace {

constexpr std::size_t npos = std::string_view::npos;

bool name_start(char c) {
    return is_ascii_letter(c) || c == '_' || c == '\\' || static_cast<unsigned char>(c) >= 0x80;
}

bool name_char(char c) {
    return name_start(c) || is_ascii_digit(c) || c == '.';
}

// End (exclusive) of the bracketed specifier opening at `open`: nested brackets counted, a
// '\'' taking the next character literally (a column named "a]b" is written `[a']b]`).
std::size_t specifier_end(std::string_view text, std::size_t open) {
    std::size_t depth = 0;
    for (std::size_t k = open; k < text.size(); ++k) {
        const char c = text[k];
        if (c == '\'') {
            ++k;
        } else if (c == '[') {
            ++depth;
        } else if (c == ']' && --depth == 0) {
            return k + 1;
        }
    }
    return npos;
}

std::string unescape(std::string_view item) {
    std::string out;
    for (std::size_t k = 0; k < item.size(); ++k) {
        if (item[k] == '\'' && k + 1 < item.size()) ++k;
        out.push_back(item[k]);
    }
    return out;
}

// The column names of a specifier's content (between its outer brackets): `Qty`, `@Qty`,
// `@[Qty]`, `[#This Row],[Qty]`, `[Qty]:[Price]`. Special items (`#All`, `#This Row`) are
// no columns. A name is taken as written, its spaces included ("Qty " is no "Qty"); only
// white space between bracketed items is no part of one.
std::vector<std::string> named_columns(std::string_view content) {
    std::vector<std::string> out;
    const auto item = [&](std::string_view text) {
        if (!text.empty() && text.front() != '#') out.push_back(unescape(text));
    };
    std::string_view rest = content;
    if (const std::string_view trimmed = trim_white_space(rest); trimmed.starts_with('@'))
        rest = trimmed.substr(1);
    if (!trim_white_space(rest).starts_with('[')) {
        item(rest);
        return out;
    }
    rest = trim_white_space(rest);
    for (std::size_t k = 0; k < rest.size();) {
        if (rest[k] != '[') {
            ++k;
            continue;
        }
        const std::size_t end = specifier_end(rest, k);
        if (end == npos) break;
        item(rest.substr(k + 1, end - k - 2));
        k = end;
    }
    return out;
}

const DeletedColumns* table_named(const std::vector<DeletedColumns>& deleted,
                                  std::string_view name) {
    for (const DeletedColumns& d : deleted)
        for (const std::string& n : d.table_names)
            if (!n.empty() && equals_ignoring_case(n, name)) return &d;
    return nullptr;
}

bool names_deleted(const DeletedColumns& table, std::string_view content) {
    const std::vector<std::string> named = named_columns(content);
    return std::any_of(named.begin(), named.end(), [&](const std::string& column) {
        return std::any_of(table.columns.begin(), table.columns.end(),
                           [&](const std::string& c) { return equals_ignoring_case(c, column); });
    });
}

}  // namespace

std::vector<package::ByteEdit> deleted_column_edits(std::string_view formula,
                                                    const std::vector<DeletedColumns>& deleted,
                                                    std::string_view own_table) {
    std::vector<package::ByteEdit> out;
    if (deleted.empty() || formula.find('[') == npos) return out;
    // Text the lexer cannot read is refused by the shift that follows, or was read already.
    const auto tokens = package::tokenize_formula(formula);
    if (!tokens) return out;
    const DeletedColumns* own = own_table.empty() ? nullptr : table_named(deleted, own_table);
    // A structured reference is one name token: `[spec]` alone (the formula's own table), or
    // a table name and `[spec]`. Anything else holding '[' names another workbook
    // (`[1]Sheet1!A1`, `[1]!Table1[Qty]`).
    for (const package::FormulaToken& token : *tokens) {
        if (token.kind != package::FormulaTokenKind::Name) continue;
        const std::string_view text = token.text(formula);
        std::size_t open = 0;
        while (open < text.size() && (open == 0 ? name_start(text[open]) : name_char(text[open])))
            ++open;
        if (open == text.size() || text[open] != '[' || specifier_end(text, open) != text.size())
            continue;
        const DeletedColumns* table = open == 0 ? own : table_named(deleted, text.substr(0, open));
        if (table && names_deleted(*table, text.substr(open + 1, text.size() - open - 2)))
            out.push_back({token.start, text.size(), "#REF!"});
    }
    return out;
}

std::optional<DeletedColumns> deleted_columns(const SheetTable& table, std::uint32_t from,
                                              std::uint64_t count) {
    const package::TableDef& def = table.def;
    const std::uint32_t first = table.range.first_col;
    const std::uint32_t last = table.range.last_col;
    if (def.columns.size() != std::uint64_t{last} - first + 1) return std::nullopt;
    DeletedColumns out{{def.display_name, def.name}, {}};
    for (std::uint32_t c = first; c <= last; ++c)
        if (c >= from && c - from < count) out.columns.push_back(def.columns[c - first].name);
    if (out.columns.empty()) return std::nullopt;
    return out;
}

}  // namespace belvo::edit
