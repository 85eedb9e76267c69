// The byte-preserving save (see save.hpp): sheets are visited in workbook order, parts are
// read from the package only when a step needs them, and the archive is assembled from the
// carried entries' stored bytes and the rewritten parts.
#include "edit/save/save.hpp"

#include <algorithm>
#include <deque>
#include <map>
#include <set>
#include <unordered_map>
#include <utility>

#include "base/grid.hpp"
#include "base/strcat.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"
#include "edit/fixup/move_fixups.hpp"
#include "edit/fixup/pivots.hpp"
#include "edit/fixup/workbook_fixups.hpp"
#include "edit/mutate/move_range.hpp"
#include "edit/mutate/sheet_shift.hpp"
#include "edit/mutate/shift_parts.hpp"
#include "edit/overlay/cell_splice.hpp"
#include "edit/overlay/style_merge.hpp"
#include "edit/refusals.hpp"
#include "edit/save/formula_forms.hpp"
#include "edit/save/metadata_part.hpp"
#include "edit/save/new_sheet_part.hpp"
#include "edit/save/package_parts.hpp"
#include "edit/save/stale_results.hpp"
#include "edit/save/styles_part.hpp"
#include "package/decode/xml.hpp"
#include "package/part_names.hpp"
#include "package/scan/a1.hpp"
#include "package/scan/sheet_spans.hpp"
#include "package/structural/relationships.hpp"
#include "package/structural/tables.hpp"
#include "package/structural/workbook.hpp"
#include "package/structural/worksheets.hpp"
#include "package/zip_writer.hpp"
#include "package/zipmin.hpp"
#include "write/writer/file_output.hpp"

namespace belvo::edit {

namespace {

using package::PackageError;
using package::PackageResult;

// One sheet of the workbook as the save sees it.
struct SheetPlan {
    std::string name;
    std::string part;
    const SheetEditState* state = nullptr;  // null when nothing was recorded for it
    bool values = false;                    // its cell overlay is not empty
    bool shifted = false;                   // rows or columns of it are inserted or deleted
    bool overlay() const { return state && (!state->cells.empty() || !state->styles.empty()); }
    bool edited() const { return shifted || overlay(); }
};

// What the formulas of a sheet part read.
struct FormulaCollector {
    FormulaReads* reads;
    bool row(const package::RowSpan&) { return true; }
    bool row_close(std::size_t, std::size_t) { return true; }
    bool cell(const package::CellSpan& c) {
        if (!c.has_formula) return true;
        const package::FormulaHead head = c.formula_head();
        if (!head.holds_formula()) return true;
        // Text of its own that a group's member holds is read too: it may only add a read.
        const std::string_view text = head.text;
        if (!text.empty()) {
            std::string scratch;
            reads->add_formula(package::decode_xml_text(package::RawText(text), scratch));
        }
        return true;
    }
};

class Save {
  public:
    explicit Save(const EditModel& model)
        : model_(model),
          zip_(*model.package.package),
          store_(model.package) {}

    PackageResult<std::string> run();

  private:
    // A part's current bytes (as a step put them, else as stored); null when it is missing.
    PackageResult<const std::string*> part(std::string_view name) const { return store_.get(name); }
    // The same, copied.
    PackageResult<std::optional<std::string>> read(std::string_view name) const;
    // Replays the queued inserts and deletes in call order: each edited sheet's part and
    // every part the edit reaches.
    PackageResult<void> replay();
    // The text the cell edits write into cell `cell` of `sheet` as the queued edit `after`
    // leaves it, when they set a value there that shows as its text wherever it is formatted.
    std::optional<std::string> written_text(std::string_view sheet, std::size_t after,
                                            CellCoord cell) const;
    PackageResult<std::vector<TableHeader>> tables_of(const SheetPlan& sheet) const;
    PackageResult<WorkbookReads> workbook_reads(const std::vector<SheetPlan>& sheets,
                                                const std::vector<bool>& edited);
    PackageResult<std::string> assemble() const;
    // The save's steps, in the order run takes them.
    std::vector<SheetPlan> plan_sheets() const;
    PackageResult<void> refuse_unsaved_edits() const;
    PackageResult<void> mark_stale_caches(const std::vector<SheetPlan>& sheets);
    // The styles part the edited cells intern their formats in, when any is styled or a date.
    PackageResult<void> open_styles(const std::vector<SheetPlan>& sheets,
                                    std::optional<StyleMerge>& styles);
    std::vector<SheetEdits> cell_edits(const std::vector<SheetPlan>& sheets,
                                       std::optional<StyleMerge>& styles) const;
    // Each formula the edits write that the application would read otherwise than the engine
    // computes it, written as a dynamic-array formula over its own cell, with the cell
    // metadata its `cm` names.
    PackageResult<void> choose_forms(const std::vector<SheetPlan>& sheets,
                                     std::vector<SheetEdits>& edits);
    PackageResult<std::vector<bool>> stale_results(const std::vector<SheetPlan>& sheets,
                                                   bool values);
    PackageResult<std::vector<std::string>> write_sheets(const std::vector<SheetPlan>& sheets,
                                                         const std::vector<SheetEdits>& edits,
                                                         const std::vector<bool>& stale,
                                                         std::optional<StyleMerge>& styles);
    PackageResult<bool> finish_styles(std::optional<StyleMerge>& styles);
    // The roles of the package's parts, read when first asked for.
    PackageResult<const package::PartRoles*> part_roles();
    // Whether the workbook relates the sheet's part as a worksheet.
    bool worksheet_related(std::string_view sheet) const;
    void put(std::string_view name, std::string bytes) { store_.put(name, std::move(bytes)); }
    // Which cells' `cm` marks a dynamic-array formula.
    const package::DynamicArrayCells& dynamic_arrays() const {
        static const package::DynamicArrayCells kNone;
        return model_.package.dynamic_arrays ? *model_.package.dynamic_arrays : kNone;
    }

    const EditModel& model_;
    std::string_view zip_;
    // Every part read and rewritten: the save's steps, and the fix-ups of the queued edits,
    // each read what the one before put.
    mutable PartStore store_;
    std::set<std::string, std::less<>> dropped_;
    std::optional<StylesPlace> styles_place_;  // where the edited styles go, when any
    std::optional<package::PartRoles> roles_;
    // The formulas written as dynamic-array formulas, which the cell edits point at, and the
    // cell metadata they name, when any is.
    std::deque<write::CellInput> formed_;
    std::optional<MetadataPlace> metadata_;
};

PackageResult<std::optional<std::string>> Save::read(std::string_view name) const {
    auto bytes = BELVO_TRY(part(name));
    if (!bytes) return std::nullopt;
    return std::optional<std::string>(*bytes);
}

PackageResult<std::vector<TableHeader>> Save::tables_of(const SheetPlan& sheet) const {
    std::vector<TableHeader> out;
    auto tables = BELVO_TRY(store_.tables(sheet.part));
    for (const SheetTable& table : *tables) {
        TableHeader header{table.part, table.range, table.def.header_row_count, {}};
        for (const auto& column : table.def.columns)
            header.names.push_back(column.name);
        out.push_back(std::move(header));
    }
    return out;
}

PackageResult<WorkbookReads> Save::workbook_reads(const std::vector<SheetPlan>& sheets,
                                                  const std::vector<bool>& edited) {
    WorkbookReads reads;
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        reads.sheets.push_back(sheets[i].name);
        reads.sheet_reads.emplace_back();
        auto tables = BELVO_TRY(store_.tables(sheets[i].part));
        for (const SheetTable& t : *tables)
            reads.tables.emplace_back(t.def.name, i);
        // An edited sheet's results are stale whatever it reads.
        if (edited[i]) continue;
        auto part = BELVO_TRY(this->part(sheets[i].part));
        if (!part) continue;
        // A part the walk cannot read holds no result a reader could see, nor one the save
        // could take out: it is left as it is.
        FormulaReads sheet_reads;
        FormulaCollector collector{&sheet_reads};
        if (package::walk_sheet_spans(*part, collector).end == package::WalkEnd::Closed)
            reads.sheet_reads.back() = std::move(sheet_reads);
        // Only the sheets whose results go stale are read again.
        store_.forget(sheets[i].part);
    }
    auto workbook = BELVO_TRY(store_.workbook_names());
    if (workbook) {
        for (const auto& name : workbook->book().defined_names) {
            FormulaReads r;
            if (!name.external) r.add_formula(name.value);
            reads.names.emplace_back(name.name, std::move(r));
        }
    }
    return reads;
}

PackageResult<void> Save::replay() {
    for (std::size_t at = 0; at < model_.edits.size(); ++at) {
        const QueuedEdit& queued = model_.edits[at];
        const std::string op =
            queued.move ? move_edit_text(*queued.move) : axis_edit_text(queued.edit);
        const auto sheet = store_.find_sheet(queued.sheet);
        if (!sheet) {
            return std::unexpected(no_such_sheet_refusal(op, queued.sheet));
        }
        auto bytes = BELVO_TRY(part(store_.sheets()[*sheet].part));
        if (!bytes) {
            return std::unexpected(no_source_refusal(op, queued.sheet));
        }
        // The sheet's own part, then the registry, which puts it with every part it rewrites.
        if (queued.move) {
            EditedPart own;
            own.bytes = BELVO_TRY(move_sheet_part(*bytes, queued.sheet, *queued.move,
                                                  queued.translate, dynamic_arrays()));
            BELVO_CHECK(fix_up_workbook_move(store_, *sheet, *queued.move, std::move(own)));
            continue;
        }
        auto own = BELVO_TRY(shift_edited_part(*bytes, queued.sheet, queued.edit, model_.date1904,
                                               dynamic_arrays()));
        own.written = [this, at, &queued](CellCoord cell) {
            return written_text(queued.sheet, at, cell);
        };
        BELVO_CHECK(fix_up_workbook(store_, *sheet, queued.edit, std::move(own)));
    }
    return {};
}

std::optional<std::string> Save::written_text(std::string_view sheet, std::size_t after,
                                              CellCoord cell) const {
    const auto state = model_.sheets.find(sheet);
    if (state == model_.sheets.end()) return std::nullopt;
    const auto key = saved_key(model_, sheet, after, CellKey{cell.row, cell.col});
    const auto value = key ? state->second.cells.find(*key) : state->second.cells.end();
    if (value == state->second.cells.end()) return std::nullopt;
    // A formula shows its result and a date its format, neither known here.
    if (write::formula_if(&value->second) ||
        std::holds_alternative<write::cell::DateSerial>(value->second))
        return std::nullopt;
    return header_text(value->second);
}

bool Save::worksheet_related(std::string_view sheet) const {
    const auto& sheets = model_.package.workbook_sheets;
    const auto it = std::ranges::find(sheets, sheet, &package::WorkbookSheetPart::name);
    return it != sheets.end() && it->path && it->kind == package::RelationshipKind::Worksheet;
}

PackageResult<std::string> Save::assemble() const {
    auto index = BELVO_TRY(package::index_entries(zip_));
    // A rewritten part whose name another entry spells in another case is written where its
    // entry stood, so that it stays the first of them, the entry every reader takes; any other
    // follows the carried entries.
    std::unordered_map<std::string, std::uint32_t, package::PartNameHash, package::PartNameEqual>
        spellings;
    for (const auto& [name, entry] : model_.package.entries)
        ++spellings[name];
    std::set<std::string, std::less<>> placed;
    package::ZipArchiveWriter archive;
    for (const package::ZipEntry& e : index.entries) {
        if (dropped_.contains(e.name)) continue;
        if (store_.rewritten(e.name)) {
            const auto twins = spellings.find(e.name);
            if (twins != spellings.end() && twins->second > 1 && placed.insert(e.name).second) {
                auto bytes = BELVO_TRY(part(e.name));
                package::add_zip_part_from_slice(archive, e.name, *bytes);
            }
            continue;
        }
        // The flags and the name bytes as the local header stores them (the index lists only
        // entries whose local header it read, and the open checked that the names lie inside
        // the archive); the central directory's name wins where the two disagree.
        const package::LocalHeader local =
            package::read_local_header(zip_, e.local_header_offset).value();
        // Sizes always go in the local header, so a data descriptor is never announced.
        const auto flags =
            static_cast<std::uint16_t>(local.flags & ~package::kFlagDataDescriptor);
        std::string name(local.name.value_or(e.name));
        if (utf8_lossy(name) != e.name) name = e.name;
        package::push_zip_entry(
            archive,
            package::PreparedEntry{std::move(name),
                                   std::string(zip_.substr(e.data_offset, e.compressed_size)),
                                   e.uncompressed_size, e.crc32, e.method, flags});
    }
    for (const std::string& name : store_.rewritten_parts()) {
        if (placed.contains(name)) continue;
        auto bytes = BELVO_TRY(part(name));
        package::add_zip_part_from_slice(archive, name, *bytes);
    }
    return package::finish_zip_archive(std::move(archive));
}

// Which sheets the save touches: every sheet of the package with what was recorded for it.
std::vector<SheetPlan> Save::plan_sheets() const {
    std::vector<SheetPlan> sheets;
    for (const auto& [name, part] : model_.package.sheet_parts) {
        SheetPlan plan{name, part, nullptr, false, model_.shifted(name)};
        if (const auto it = model_.sheets.find(name); it != model_.sheets.end()) {
            plan.state = &it->second;
            plan.values = !it->second.cells.empty();
        }
        sheets.push_back(std::move(plan));
    }
    return sheets;
}

// Edits the save cannot write: cells of a sheet the workbook lacks, or past the grid.
PackageResult<void> Save::refuse_unsaved_edits() const {
    for (const auto& [name, state] : model_.sheets) {
        if ((!state.cells.empty() || !state.styles.empty()) &&
            !model_.package.sheet_parts.contains(name)) {
            return std::unexpected(no_such_sheet_refusal("save cell edits", name));
        }
        if (const auto& past = state.past_grid) {
            return std::unexpected(worksheet_refusal(
                past->edit, name,
                past_grid_text(cat("cell ", package::a1_cell_text(past->cell.row, past->cell.col)),
                               past->edit.is_column)));
        }
    }
    return {};
}

PackageResult<void> Save::mark_stale_caches(const std::vector<SheetPlan>& sheets) {
    // A pivot cache reading a cell whose value is set holds records that no longer match.
    std::map<std::string_view, const SheetPlan*> valued;
    for (const SheetPlan& s : sheets)
        if (s.values) valued.emplace(s.name, &s);
    if (valued.empty()) return {};
    return mark_caches_reading(store_, [&](std::string_view sheet, const CellRange& source) {
        const auto it = valued.find(sheet);
        if (it == valued.end()) return false;
        const auto& cells = it->second->state->cells;
        return std::any_of(cells.begin(), cells.end(), [&](const auto& cell) {
            return range_holds(source, cell.first.row, cell.first.col);
        });
    });
}

PackageResult<void> Save::open_styles(const std::vector<SheetPlan>& sheets,
                                      std::optional<StyleMerge>& styles) {
    // Styles: interned in sheet order and, within a sheet, cell order, so that the same edits
    // always give the same indices.
    bool dates = false;
    bool styled = false;
    for (const SheetPlan& s : sheets) {
        if (!s.state) continue;
        styled = styled || !s.state->styles.empty();
        for (const auto& [key, value] : s.state->cells)
            dates = dates || std::holds_alternative<write::cell::DateSerial>(value);
    }
    if (!styled && !dates) return {};
    const package::PartRoles* roles = BELVO_TRY(part_roles());
    StylesPlace place = BELVO_TRY(place_styles(store_, model_.package, *roles));
    std::optional<std::string> part;
    if (place.exists) {
        auto bytes = BELVO_TRY(read(place.part));
        part = std::move(bytes);
    }
    // The cells' indices keep naming what they named: an index past the part's formats names
    // its first.
    std::vector<std::string> edited;
    for (const SheetPlan& s : sheets)
        if (s.edited()) edited.push_back(s.part);
    const std::uint32_t named = BELVO_TRY(cell_formats_in_use(store_, model_.package, edited));
    auto merge = BELVO_TRY(StyleMerge::open(std::move(part), place.part, named));
    styles.emplace(std::move(merge));
    styles_place_ = std::move(place);
    return {};
}

// Each sheet's cell edits by row and column, their styles interned in the merge.
std::vector<SheetEdits> Save::cell_edits(const std::vector<SheetPlan>& sheets,
                                         std::optional<StyleMerge>& styles) const {
    std::vector<SheetEdits> edits(sheets.size());
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        if (!sheets[i].overlay()) continue;
        SheetEdits& e = edits[i];
        for (const auto& [key, value] : sheets[i].state->cells)
            e[key.row][key.col].value = &value;
        for (const auto& [key, style] : sheets[i].state->styles)
            e[key.row][key.col];
        for (auto& [row, cells] : e) {
            for (auto& [col, edit] : cells) {
                const auto style = sheets[i].state->styles.find(CellKey{row, col});
                if (style != sheets[i].state->styles.end()) edit.xf = styles->xf_of(style->second);
            }
        }
    }
    return edits;
}

PackageResult<void> Save::choose_forms(const std::vector<SheetPlan>& sheets,
                                       std::vector<SheetEdits>& edits) {
    std::vector<std::string_view> names;
    for (const SheetPlan& s : sheets)
        names.push_back(s.name);
    if (!BELVO_TRY(form_dynamic_arrays(store_, names, edits, formed_))) return {};
    const package::PartRoles* roles = BELVO_TRY(part_roles());
    metadata_ = BELVO_TRY(place_dynamic_array_block(store_, model_.package, *roles));
    return {};
}

// Which sheets' cached formula results the edits leave stale.
PackageResult<std::vector<bool>> Save::stale_results(const std::vector<SheetPlan>& sheets,
                                                     bool values) {
    std::vector<bool> stale(sheets.size(), false);
    if (values) {
        std::vector<bool> edited(sheets.size());
        for (std::size_t i = 0; i < sheets.size(); ++i)
            edited[i] = sheets[i].values || sheets[i].shifted;
        auto reads = BELVO_TRY(workbook_reads(sheets, edited));
        stale = stale_sheets(reads, edited);
    }
    return stale;
}

// Writes each edited or stale sheet's part, spliced where it exists and new where it is
// missing; the names of the new ones.
PackageResult<std::vector<std::string>> Save::write_sheets(const std::vector<SheetPlan>& sheets,
                                                           const std::vector<SheetEdits>& edits,
                                                           const std::vector<bool>& stale,
                                                           std::optional<StyleMerge>& styles) {
    std::vector<std::string> created;
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        const SheetPlan& s = sheets[i];
        if (!s.edited() && !stale[i]) continue;
        auto part = BELVO_TRY(this->part(s.part));
        if (!part) {
            if (!s.edited()) continue;
            // Only a part the package lacks is written anew, under a name a package may hold.
            if (!worksheet_related(s.name)) {
                return std::unexpected(PackageError::format(
                    cat("cannot write the worksheet of sheet '", s.name, "': its part \"", s.part,
                        "\" is missing and the workbook relates it as no worksheet")));
            }
            if (!valid_part_name(s.part)) {
                return std::unexpected(PackageError::format(
                    cat("cannot write the worksheet of sheet '", s.name, "': the workbook names "
                        "its part \"", s.part, "\", which is no part name a package may hold")));
            }
            put(s.part, new_sheet_part(s.name, edits[i], model_.date1904,
                                       metadata_ ? metadata_->cm : 1,
                                       styles ? &*styles : nullptr));
            created.push_back(s.part);
            continue;
        }
        std::vector<TableHeader> tables;
        if (s.values) {
            auto found = BELVO_TRY(tables_of(s));
            tables = std::move(found);
        }
        SpliceRules rules;
        rules.sheet = s.name;
        rules.date1904 = model_.date1904;
        rules.drop_formula_values = stale[i];
        rules.dynamic_arrays = &dynamic_arrays();
        if (metadata_) rules.dynamic_array_cm = metadata_->cm;
        rules.tables = tables;
        if (styles) {
            rules.date_xf = [&](std::uint32_t xf, const write::cell::DateSerial& date) {
                return styles->date_xf(xf, date);
            };
        }
        auto spliced = splice_sheet(*part, edits[i], rules);
        if (!spliced && !s.edited()) continue;  // a part left as it is (see workbook_reads)
        BELVO_CHECK(spliced);
        if (*spliced) put(s.part, std::move(**spliced));
    }
    return created;
}

PackageResult<const package::PartRoles*> Save::part_roles() {
    if (!roles_) roles_.emplace(BELVO_TRY(read_part_roles(store_, model_.package)));
    return &*roles_;
}

// Puts the merged styles part; whether it was written.
PackageResult<bool> Save::finish_styles(std::optional<StyleMerge>& styles) {
    if (!styles || !styles->changed()) return false;
    auto part = BELVO_TRY(styles->finish());
    put(styles_place_->part, std::move(part));
    return true;
}

PackageResult<std::string> Save::run() {
    const std::vector<SheetPlan> sheets = plan_sheets();
    BELVO_CHECK(refuse_unsaved_edits());
    const bool any =
        std::any_of(sheets.begin(), sheets.end(), [](const SheetPlan& s) { return s.edited(); });
    if (!any) return assemble();
    // A sheet's rows or columns moving changes what reads them (a sum over a deleted row).
    const bool values = std::any_of(sheets.begin(), sheets.end(),
                                    [](const SheetPlan& s) { return s.values || s.shifted; });

    BELVO_CHECK(replay());
    BELVO_CHECK(mark_stale_caches(sheets));

    std::optional<StyleMerge> styles;
    BELVO_CHECK(open_styles(sheets, styles));

    std::vector<SheetEdits> edits = cell_edits(sheets, styles);
    BELVO_CHECK(choose_forms(sheets, edits));

    const std::vector<bool> stale = BELVO_TRY(stale_results(sheets, values));

    const std::vector<std::string> created = BELVO_TRY(write_sheets(sheets, edits, stale, styles));

    const bool styles_written = BELVO_TRY(finish_styles(styles));
    const package::PartRoles* roles = values ? BELVO_TRY(part_roles()) : nullptr;
    BELVO_CHECK(update_package_parts(
        store_, model_.package, roles,
        PackageChanges{values, created, styles_written ? &*styles_place_ : nullptr,
                       metadata_ ? &*metadata_ : nullptr},
        dropped_));
    return assemble();
}

}  // namespace

PackageResult<std::string> save_to_bytes(const EditModel& model) {
    Save save(model);
    return save.run();
}

PackageResult<void> save_to_file(const EditModel& model, const std::string& path) {
    auto bytes = BELVO_TRY(save_to_bytes(model));
    return write::replace_file(
        path, [&](package::SeekableFile file) -> PackageResult<package::SeekableFile> {
            BELVO_CHECK(file.write(bytes));
            return file;
        });
}

}  // namespace belvo::edit
