// The external-link parts of a package: referenced workbooks and their cached values.
#include "features/inventory/external_links.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "base/expected.hpp"
#include "package/decode/element.hpp"
#include "package/decode/numbers.hpp"
#include "package/decode/tag_walk.hpp"
#include "package/decode/xml.hpp"
#include "package/inflate_budget.hpp"
#include "package/part_text.hpp"
#include "package/structural/relationships.hpp"
#include "package/vocab/relationship_types.hpp"
#include "package/zipmin.hpp"

namespace belvo::features {

namespace {

using package::PackageError;
using package::PackageResult;

constexpr std::string_view kFolder = "xl/externalLinks/";

// Leading decimal digits, saturating at the 32-bit maximum; 0 without any.
std::uint32_t leading_number(std::string_view text) {
    std::uint64_t n = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') break;
        n = std::min<std::uint64_t>(n * 10 + static_cast<std::uint64_t>(c - '0'),
                                    std::numeric_limits<std::uint32_t>::max());
    }
    return static_cast<std::uint32_t>(n);
}

void scan_part(std::string_view part, ExternalBook& book) {
    std::string scratch;
    std::uint32_t sheet_id = 0;
    package::TagWalk walk(part);
    while (const auto walked = walk.next()) {
        const std::string_view name = walked->local;
        if (walked->close || walked->cut ||
            (name != "sheetName" && name != "definedName" && name != "sheetData" && name != "cell"))
            continue;
        const std::string_view tag = walked->bytes(part);
        const bool self_closing = walked->self_closing(part);

        if (name == "sheetName") {
            if (auto val = package::attr_text(tag, "val"))
                book.sheet_names.push_back(std::move(*val));
        } else if (name == "definedName") {
            ExternalDefinedName defined;
            defined.name = package::attr_text(tag, "name").value_or("");
            if (auto refers = package::attr_text(tag, "refersTo"); refers && !refers->empty()) {
                defined.refers_to = std::move(*refers);
            } else if (!self_closing) {
                const package::Element element = package::element_from(part, walked->lt);
                const std::string_view content = element.content(part);
                if (element.closed)
                    defined.refers_to = package::character_data_text(content, 0, content.size());
            }
            book.defined_names.push_back(std::move(defined));
        } else if (name == "sheetData") {
            // An id past 32 bits names no sheet: it reads as the largest; one that does not
            // read as 0.
            if (const auto id = package::find_attr_value(tag, "sheetId"))
                sheet_id =
                    package::read_table_index(*id, scratch).value_or(package::TableIndex{}).value;
        } else {
            ExternalCachedCell cell;
            cell.sheet_id = sheet_id;
            cell.cell = package::attr_text(tag, "r").value_or("");
            cell.kind = package::attr_text(tag, "t");
            const package::Element element = package::element_from(part, walked->lt);
            if (!self_closing && element.closed) {
                const std::string_view inner = element.content(part);
                const auto v = package::chosen_element(inner, 0, "v");
                if (v && v->closed && !v->self_closing) {
                    const std::string_view text = v->content(inner);
                    cell.value = package::character_data_text(text, 0, text.size());
                }
            }
            book.cached.push_back(std::move(cell));
        }
    }
}

// The Target of the first relationship to the linked workbook's path.
std::optional<std::string> link_target(std::string_view rels) {
    namespace relationship_type = package::relationship_type;
    for (package::RelationshipTag& rel : package::relationship_tags(rels))
        if (relationship_type::is(rel.type, relationship_type::kExternalLinkPath))
            return rel.has_target ? std::optional(std::move(rel.target)) : std::nullopt;
    return std::nullopt;
}

}  // namespace

PackageResult<std::vector<ExternalBook>> load_external_books(std::string_view archive) {
    auto index = BELVO_TRY(package::index_entries(archive));
    std::vector<ExternalBook> books;
    package::InflateBudget budget(archive);
    for (const auto& entry : index.entries) {
        const std::string_view name = entry.name;
        if (name.size() < kFolder.size() || !name.starts_with(kFolder) || !name.ends_with(".xml"))
            continue;
        std::string_view rest = name.substr(kFolder.size());
        const std::string_view file = rest;
        if (rest.starts_with("externalLink")) rest.remove_prefix(12);

        auto raw = BELVO_TRY(package::find_entry(archive, name));
        if (!raw) continue;
        const std::string part = BELVO_TRY(package::inflate_part_text(*raw, budget));
        if (part.find('<') == std::string::npos)
            return std::unexpected(PackageError::format("external link part is not XML"));

        ExternalBook book;
        book.index = leading_number(rest);
        scan_part(part, book);
        const std::string rels_name = std::string(kFolder) + "_rels/" + std::string(file) + ".rels";
        if (auto rels = BELVO_TRY(package::read_part_text(archive, rels_name, budget)))
            book.target = link_target(*rels);
        books.push_back(std::move(book));
    }
    return books;
}

PackageResult<PartList> list_external_link_parts(std::string_view archive) {
    auto index = BELVO_TRY(package::index_entries(archive));
    PartList names;
    for (auto& entry : index.entries) {
        if (entry.name.starts_with(kFolder)) names.push_back(std::move(entry.name));
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace belvo::features
