// The one opener of a workbook (see workbook_opener.hpp). The answers build on each other
// (the relationships on the workbook part's name, the parts on the relationships), each asking
// for the one below it, so a road that asks only for the workbook part reads nothing else.
#include "package/structural/workbook_opener.hpp"

#include <utility>

#include "package/part_text.hpp"
#include "package/zipmin.hpp"

namespace belvo::package {

namespace {

// A kept answer as a pointer into it.
template <class T>
PackageResult<const T*> kept(const PackageResult<T>& answer) {
    BELVO_CHECK(answer);
    return &*answer;
}

}  // namespace

PackageResult<PartTextRef> shared_part_text(PackageResult<std::optional<std::string>> part) {
    std::optional<std::string> text = BELVO_TRY(std::move(part));
    if (!text) return nullptr;
    return std::make_shared<const std::string>(std::move(*text));
}

PackageResult<PartTextRef> shared_part_text(PackageResult<std::string> part) {
    return std::make_shared<const std::string>(BELVO_TRY(std::move(part)));
}

PartSource archive_parts(std::string_view archive) {
    return {[archive](std::string_view name) {
                return shared_part_text(read_part_text(archive, name));
            },
            archive_holds(archive),
            {},
            [archive](std::string_view name) { return read_names_left_text(archive, name); }};
}

PartSource archive_parts(std::string_view archive, InflateBudget& budget) {
    return {[archive, &budget](std::string_view name) {
                return shared_part_text(read_part_text(archive, name, budget));
            },
            archive_holds(archive),
            {}};
}

WorkbookOpener::WorkbookOpener(PartSource source, WorkbookOpening opening)
    : source_(std::move(source)), opening_(std::move(opening)) {}

std::string WorkbookOpener::stored(std::string_view name) const {
    return source_.stored_name ? source_.stored_name(name) : std::string(name);
}

PackageResult<PartTextRef> WorkbookOpener::read_structure(std::string_view name) {
    auto part = source_.read(name);
    if (!part && opening_.unreadable_structure_absent) return nullptr;
    return part;
}

PackageResult<std::string> WorkbookOpener::workbook_path() {
    return workbook_path_.get([&]() -> PackageResult<std::string> {
        if (opening_.workbook) return *opening_.workbook;
        const PartTextRef root = BELVO_TRY(read_structure(kRootRelationshipsPart));
        return stored(workbook_part_path(root ? std::string_view(*root) : std::string_view(),
                                         opening_.fallback));
    });
}

PackageResult<std::string_view> WorkbookOpener::relationships_text() {
    const auto& text = rels_text_.get([&]() -> PackageResult<PartTextRef> {
        const std::string workbook = BELVO_TRY(workbook_path());
        return read_structure(rels_path_of(workbook));
    });
    BELVO_CHECK(text);
    return *text ? std::string_view(**text) : std::string_view();
}

PackageResult<const RelationshipMap*> WorkbookOpener::relationships() {
    return kept(rels_.get([&]() -> PackageResult<RelationshipMap> {
        return read_relationships(BELVO_TRY(relationships_text()));
    }));
}

PackageResult<const WorkbookParts*> WorkbookOpener::parts() {
    return kept(parts_.get([&]() -> PackageResult<WorkbookParts> {
        const std::string workbook = BELVO_TRY(workbook_path());
        const std::string_view rels = BELVO_TRY(relationships_text());
        WorkbookParts parts = workbook_parts(workbook, rels, source_.holds, opening_.extension);
        if (source_.stored_name) {
            for (std::string* name : {&parts.rels, &parts.shared_strings})
                *name = stored(*name);
            for (std::optional<std::string>* name : {&parts.styles, &parts.cell_metadata})
                if (*name) **name = stored(**name);
        }
        return parts;
    }));
}

PackageResult<PartTextRef> WorkbookOpener::workbook() {
    return workbook_.get([&]() -> PackageResult<PartTextRef> {
        return read_structure(BELVO_TRY(workbook_path()));
    });
}

PackageResult<const WorkbookPartInfo*> WorkbookOpener::workbook_info() {
    return kept(workbook_info_.get([&]() -> PackageResult<WorkbookPartInfo> {
        const PartTextRef book = BELVO_TRY(workbook());
        return read_workbook_sheets(book ? std::string_view(*book) : std::string_view());
    }));
}

PackageResult<const std::vector<WorkbookSheetPart>*> WorkbookOpener::sheets() {
    return kept(sheets_.get([&]() -> PackageResult<std::vector<WorkbookSheetPart>> {
        const WorkbookPartInfo* info = BELVO_TRY(workbook_info());
        const RelationshipMap* rels = BELVO_TRY(relationships());
        const WorkbookParts* parts = BELVO_TRY(this->parts());
        return workbook_sheet_parts(info->sheets, *rels, parts->folder, source_.holds);
    }));
}

PackageResult<std::vector<WorksheetPart>> WorkbookOpener::worksheet_parts(
    std::span<const std::string> entries, WorksheetOrder order) {
    return list_worksheet_parts(*BELVO_TRY(sheets()), entries, order);
}

PackageResult<std::shared_ptr<const SharedStrings>> WorkbookOpener::shared_strings() {
    return shared_strings_.get([&]() -> PackageResult<std::shared_ptr<const SharedStrings>> {
        const WorkbookParts* parts = BELVO_TRY(this->parts());
        if (source_.read_names_left) {
            auto part = BELVO_TRY(source_.read_names_left(parts->shared_strings));
            if (!part) return nullptr;
            return std::make_shared<const SharedStrings>(parse_shared_strings(std::move(*part)));
        }
        const PartTextRef part = BELVO_TRY(source_.read(parts->shared_strings));
        if (!part) return nullptr;
        return std::make_shared<const SharedStrings>(parse_shared_strings(*part));
    });
}

PackageResult<std::shared_ptr<const SharedStrings>> WorkbookOpener::shared_strings_or_empty() {
    auto strings = BELVO_TRY(shared_strings());
    if (!strings) strings = std::make_shared<const SharedStrings>();
    return strings;
}

PackageResult<PartTextRef> WorkbookOpener::styles() {
    return styles_.get([&]() -> PackageResult<PartTextRef> {
        const WorkbookParts* parts = BELVO_TRY(this->parts());
        if (!parts->styles) return nullptr;
        return source_.read(*parts->styles);
    });
}

PackageResult<std::shared_ptr<const IndexedStyles>> WorkbookOpener::styles_index() {
    return styles_index_.get([&]() -> PackageResult<std::shared_ptr<const IndexedStyles>> {
        PartTextRef text = BELVO_TRY(styles());
        if (!text) text = std::make_shared<const std::string>();
        StylesIndex index = index_styles(*text);
        return std::make_shared<const IndexedStyles>(IndexedStyles{text, std::move(index)});
    });
}

PackageResult<std::shared_ptr<const DynamicArrayCells>> WorkbookOpener::dynamic_arrays() {
    return dynamic_arrays_.get([&]() -> PackageResult<std::shared_ptr<const DynamicArrayCells>> {
        const WorkbookParts* parts = BELVO_TRY(this->parts());
        PartTextRef part;
        if (parts->cell_metadata) part = BELVO_TRY(source_.read(*parts->cell_metadata));
        return std::make_shared<const DynamicArrayCells>(
            read_dynamic_array_cells(part ? std::string_view(*part) : std::string_view()));
    });
}

}  // namespace belvo::package
