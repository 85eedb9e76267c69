// Shared strings. The texts are kept as given; the part cuts each to the cell limit once
// more, so no entry exceeds it whatever built the table.
#include "write/structural/shared_strings.hpp"

#include <unordered_set>

#include "base/internal_error.hpp"
#include "base/strcat.hpp"
#include "package/vocab/namespaces.hpp"
#include "write/xml/xml_text.hpp"

namespace belvo::write {

StringMode resolve_string_mode(const WorkbookSpec& spec) {
    if (spec.string_mode != StringMode::Auto) return spec.string_mode;
    std::unordered_set<std::string_view> distinct;
    std::uint64_t total = 0;
    for (const SheetSpec& sheet : spec.sheets) {
        for (const RowSpec& row : sheet.rows) {
            for (const SheetCell& cell : row.cells) {
                const auto* text = std::get_if<cell::Text>(&cell.value);
                if (!text) continue;
                ++total;
                distinct.insert(text->text);
            }
        }
    }
    const bool repeats =
        total > 0 &&
        static_cast<double>(distinct.size()) / static_cast<double>(total) < spec.auto_sst_ratio;
    return repeats ? StringMode::Shared : StringMode::Inline;
}

std::uint32_t intern_shared_string(SharedStringTable& table, std::string_view text) {
    ++table.count;
    if (auto it = table.index.find(text); it != table.index.end()) return it->second;
    const auto id = static_cast<std::uint32_t>(table.strings.size());
    table.index.emplace(std::string(text), id);
    table.strings.emplace_back(text);
    return id;
}

std::uint32_t shared_string_index(const SharedStringTable& table, std::string_view text) {
    auto it = table.index.find(text);
    if (it == table.index.end())
        internal_failure("SST lookup: string missing from pre-built table");
    return it->second;
}

namespace {

bool needs_preserve(std::string_view text) {
    auto edge = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; };
    return !text.empty() && (edge(text.front()) || edge(text.back()));
}

}  // namespace

std::string write_shared_strings_xml(const SharedStringTable& table) {
    std::string out;
    out.reserve(32 * table.strings.size() + 128);
    belvo::append(out,
                  "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<sst xmlns=\"",
                  package::xmlns::kSpreadsheetMain, "\" count=\"");
    write_decimal(out, table.count);
    out.append("\" uniqueCount=\"");
    write_decimal(out, table.strings.size());
    out.append("\">");
    for (const std::string& s : table.strings) {
        const std::string_view text = truncate_cell_text(s);
        out.append(needs_preserve(text) ? "<si><t xml:space=\"preserve\">" : "<si><t>");
        escape_cell_text(out, text);
        out.append("</t></si>");
    }
    out.append("</sst>");
    return out;
}

}  // namespace belvo::write
