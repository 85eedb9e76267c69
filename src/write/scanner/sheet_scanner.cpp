// The worksheet scanner (see sheet_scanner.hpp): a sink of the lenient general walk of
// worksheet XML. A row counts once its close tag is met, so a row without one has no content,
// and a cell without its close tag is its start tag alone; the walk moves only forward, so a
// part full of unclosed elements is still read in linear time. Shared formulas are resolved
// after the walk, because a group's master may stand after the cells that use it.
#include "write/scanner/sheet_scanner.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/grid.hpp"
#include "base/number_text.hpp"
#include "base/strcat.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"
#include "package/decode/numbers.hpp"
#include "package/decode/xml.hpp"
#include "package/formula/future_names.hpp"
#include "package/scan/a1.hpp"
#include "package/scan/formula_head.hpp"
#include "package/scan/sheet_xml.hpp"

namespace belvo::write {

namespace {

bool reads_true(std::string_view text) {
    return text == "1" || equals_ignoring_ascii_case(text, "true");
}

std::optional<std::string> owned(std::optional<std::string_view> raw) {
    if (!raw) return std::nullopt;
    return std::string(*raw);
}

// A cell of a shared formula's group, by its place in the scanned sheet as SharedStringCell
// places one: a cell whose reference repeats is a cell of its own, of its own group.
struct Pending {
    std::uint32_t row_record = 0;
    std::uint32_t cell = 0;
    std::uint32_t group = 0;
    bool master = false;  // the group's master
};

class Scanner {
  public:
    Scanner(std::string_view part, std::string_view name, const package::SharedStrings& sst,
            const package::DynamicArrayCells& dynamic_arrays, ScanKeep keep,
            std::vector<SharedStringCell>* by_index, SharedFormulaCells* by_group)
        : part_(part),
          name_(name),
          sst_(sst),
          dynamic_arrays_(dynamic_arrays),
          keep_(keep),
          by_index_(by_index),
          by_group_(by_group) {}

    WriteResult<SheetSpec> run() {
        // A part without <sheetData> is walked whole: its rows are wherever they stand.
        const auto body = package::sheet_data_body(part_);
        package::SheetWalk<package::WalkPolicy::Lenient> walk(part_);
        walk.start_at(body ? body->value_or(0) : 0);
        const package::WalkEnd end = walk.run(*this);
        BELVO_CHECK(failed_);
        if (end == package::WalkEnd::Malformed)
            return std::unexpected(WriteError::format(
                package::not_wellformed_message(name_, walk.malformed().text(part_))));
        resolve_shared_formulas();
        return std::move(sheet_);
    }

    // The walk's sink.
    bool row(const package::SheetRowTag& tag) {
        open_ = false;
        pending_error_.reset();
        // A self-closing row holds no cells and is not kept.
        if (tag.self_closing) return true;
        auto number = read_row_number(tag.r);
        if (!number) return fail(std::move(number.error()));
        row_ = RowSpec{};
        row_shared_.clear();
        row_pending_.clear();
        row_.row = *number;
        row_cells_ = 0;
        open_ = true;
        return true;
    }

    bool row_end() {
        if (!open_) return true;
        open_ = false;
        // A cell's fault counts only for a row that closes, which is all a row is kept for.
        if (pending_error_) return fail(std::move(*pending_error_));
        if (row_cells_ > 0) ++rows_read_;
        if (row_.cells.empty()) return true;
        for (SharedStringCell& shared : row_shared_) {
            shared.row_record = static_cast<std::uint32_t>(sheet_.rows.size());
            by_index_->push_back(shared);
        }
        for (Pending& p : row_pending_) {
            p.row_record = static_cast<std::uint32_t>(sheet_.rows.size());
            pending_.push_back(p);
        }
        sheet_.rows.push_back(std::move(row_));
        return true;
    }

    bool cell(const package::SheetCellTag& tag) {
        if (!open_ || pending_error_) return true;
        auto col = read_column(tag.r, row_cells_);
        if (!col) {
            pending_error_ = std::move(col.error());
            return true;
        }
        ++row_cells_;
        if (keep_ == ScanKeep::Formulas && !(tag.has_formula && !tag.self_closing && tag.closed))
            return true;
        SheetCell cell;
        cell.col = *col;
        if (tag.s) {
            if (const auto index = package::parse_table_index(*tag.s)) cell.style = index->value;
        }
        if (!tag.self_closing && tag.closed) cell.value = read_value(tag, row_.row, cell.col);
        row_.cells.push_back(std::move(cell));
        return true;
    }

  private:
    bool fail(WriteError error) {
        failed_ = std::unexpected(std::move(error));
        return false;
    }

    WriteResult<std::uint32_t> read_row_number(std::optional<std::string_view> r) const {
        std::uint64_t row = rows_read_ + 1;
        if (r) {
            const auto parsed = package::parse_row_attribute(*r, {.zero = true});
            if (parsed) return *parsed;
            // Text that is no number places the row at 0.
            if (parsed.error() == package::RowFault::Malformed) return 0;
        }
        if (r || row > kMaxRows) {
            const std::string number = r ? std::string(*r) : cat(row);
            return std::unexpected(WriteError::format(
                cat("row number ", number, " is beyond the last row ", kMaxRows)));
        }
        return static_cast<std::uint32_t>(row);
    }

    WriteResult<std::uint32_t> read_column(std::optional<std::string_view> r,
                                           std::size_t cells_read) const {
        std::uint64_t col = cells_read + 1;
        if (r) {
            const package::CellRefParts parts = package::parse_cell_ref(*r, {});
            if (parts.letters > 0)
                col = parts.column ? std::uint64_t{*parts.column} + 1 : UINT64_MAX;
        }
        if (col > kMaxCols) {
            return std::unexpected(WriteError::format(cat(
                "cell reference \"", r.value_or(""), "\" is beyond the last column ", kMaxCols)));
        }
        return static_cast<std::uint32_t>(col);
    }

    std::string decoded(std::string_view raw) {
        return std::string(package::decode_xml_text(package::RawText(raw), scratch_));
    }

    // An error value as the formula engine reads one: case and surrounding blanks aside, and
    // a text no error has as the engine's own #ERROR!.
    CellErrorKind error_kind(std::string_view raw) {
        return parse_cell_error_literal_ignoring_case(trim_white_space(decoded(raw)))
            .value_or(CellErrorKind::Error);
    }

    // Cached formula text and `t="str"` values are escaped strings, as shared strings are.
    std::string decoded_text(std::string_view raw) {
        return std::string(package::decode_xstring(package::RawText(raw), scratch_));
    }

    // The `<v>` of a cell, when it has one with content (`<v/>` has none).
    static std::optional<std::string_view> v_of(const package::SheetCellTag& tag) {
        if (!tag.has_value || tag.value_self_closing) return std::nullopt;
        return tag.value;
    }

    // The value of a closed cell element that is not self-closing.
    CellInput read_value(const package::SheetCellTag& tag, std::uint32_t row, std::uint32_t col) {
        const std::optional<std::string_view> type = tag.t;
        if (tag.has_formula) {
            const package::FormulaHead head = tag.formula_head();
            // The group first: a cell of one holds a formula, and its index is read once.
            const auto group = head.group();
            if (group || head.holds_formula()) return read_formula(tag, head, group, row, col);
        }
        if (type == "inlineStr") {
            if (!tag.inline_runs) return cell::Empty{};
            return cell::Text{std::string(tag.inline_text)};
        }
        const auto v = v_of(tag);
        if (!v) return cell::Empty{};
        if (type == "b") return cell::Bool{reads_flag(*v)};
        if (type == "e") return cell::Error{error_kind(*v)};
        if (type == "s") {
            if (by_index_) {
                const auto n = package::read_table_index(package::RawText(*v), scratch_);
                if (n && sst_.get(n->value)) {
                    row_shared_.push_back(
                        {0, static_cast<std::uint32_t>(row_.cells.size()), n->value});
                }
                return cell::Empty{};
            }
            const auto text = shared_string(*v);
            if (!text) return cell::Empty{};
            return cell::Text{std::move(*text)};
        }
        if (type == "str") return cell::Text{decoded_text(*v)};
        // A date's text is an xsd:dateTime, white space around it no part of it.
        if (type == "d") return cell::Text{std::string(package::trim_xml_space(decoded(*v)))};
        if (auto number = read_number(*v)) return cell::Number{number->value};
        return cell::Text{decoded(*v)};
    }

    // A number or a flag holds an entity or white space around it only where a writer wrote
    // them, so its text is read again only where the plain text does not read.
    std::optional<ParsedDecimal> read_number(std::string_view raw) {
        auto number = parse_float_literal(raw);
        if (!number)
            if (const auto text = package::value_text_again(package::RawText(raw), scratch_))
                number = parse_float_literal(*text);
        return number;
    }

    bool reads_flag(std::string_view raw) {
        if (reads_true(raw)) return true;
        const auto text = package::value_text_again(package::RawText(raw), scratch_);
        return text && reads_true(*text);
    }

    std::optional<std::string> shared_string(std::string_view index) const {
        std::string scratch;
        const auto n = package::read_table_index(package::RawText(index), scratch);
        if (!n) return std::nullopt;
        const auto text = sst_.get(n->value);
        if (!text) return std::nullopt;
        return std::string(*text);
    }

    CellInput read_formula(const package::SheetCellTag& tag, const package::FormulaHead& head,
                           const std::optional<package::SharedGroupKey>& group, std::uint32_t row,
                           std::uint32_t col) {
        cell::Formula formula;
        formula.text = decoded(head.text);
        if (auto text = package::without_storage_prefixes(formula.text))
            formula.text = std::move(*text);
        const std::string_view f_tag = tag.formula_attrs;
        const auto ref_or = [&](std::string_view absent) {
            return std::string(head.ref.value_or(absent));
        };
        if (head.kind == package::FormulaKind::Array) {
            if (dynamic_arrays_.marks_dynamic(package::find_attr_value(tag.attrs, "cm"))) {
                // A dynamic-array formula: a normal formula, `ref` only where it spilled.
                formula.kind = NormalFormula{ref_or("")};
            } else {
                formula.kind = ArrayFormula{ref_or("A1")};
            }
        } else if (head.kind == package::FormulaKind::DataTable) {
            DataTableFormula table;
            table.ref = ref_or("A1");
            table.r1 = owned(head.r1);
            table.r2 = owned(head.r2);
            table.dt2d = package::attr_flag(f_tag, "dt2D");
            table.dtr = package::attr_flag(f_tag, "dtr");
            table.del1 = package::attr_flag(f_tag, "del1");
            table.del2 = package::attr_flag(f_tag, "del2");
            table.ca = package::attr_flag(f_tag, "ca");
            formula.kind = std::move(table);
        }
        formula.cached = read_cache(tag);
        // A group is read as the package's group index reads it.
        if (group) {
            const std::uint32_t number = masters_.number(*group);
            const bool master =
                head.offers_master() && masters_.offer_master(number, formula.text, row, col);
            row_pending_.push_back(
                {0, static_cast<std::uint32_t>(row_.cells.size()), number, master});
        }
        return formula;
    }

    FormulaCache read_cache(const package::SheetCellTag& tag) {
        FormulaCache cache;
        const auto v = v_of(tag);
        if (!v) return cache;
        const std::optional<std::string_view> type = tag.t;
        if (type == "e") {
            cache.kind = FormulaCache::Error;
            cache.error = error_kind(*v);
        } else if (type == "b") {
            cache.kind = FormulaCache::Bool;
            cache.flag = reads_flag(*v);
        } else if (type == "s") {
            if (auto text = shared_string(*v)) {
                cache.kind = FormulaCache::Text;
                cache.text = std::move(*text);
            }
        } else if (type == "str") {
            cache.kind = FormulaCache::Text;
            cache.text = decoded_text(*v);
        } else if (auto number = read_number(*v)) {
            cache.kind = FormulaCache::Number;
            cache.number = number->value;
        } else {
            cache.kind = FormulaCache::Text;
            cache.text = decoded(*v);
        }
        return cache;
    }

    // Every cell of a shared group but its master takes the master's text, moved by the
    // distance from the master (or, with `by_group_`, is listed for its reader to make it); a
    // group without a master, or whose master's text reads as nothing, leaves its cells empty.
    void resolve_shared_formulas() {
        if (pending_.empty()) return;
        std::string translated;
        for (const Pending& p : pending_) {
            RowSpec& row = sheet_.rows[p.row_record];
            SheetCell& cell = row.cells[p.cell];
            const package::SharedFormulaTexts::Master* master = masters_.master(p.group);
            if (master == nullptr || master->text.empty()) {
                cell.value = cell::Empty{};
                continue;
            }
            auto* formula = formula_if(&cell.value);
            if (!formula || p.master) continue;
            if (by_group_) {
                std::string().swap(formula->text);
                by_group_->cells.push_back({p.row_record, p.cell, p.group});
                continue;
            }
            translated.clear();
            masters_.append_member_text(translated, p.group, row.row, cell.col);
            formula->text = translated;
        }
        if (by_group_) by_group_->texts = std::move(masters_);
    }

    std::string_view part_;
    std::string_view name_;
    const package::SharedStrings& sst_;
    const package::DynamicArrayCells& dynamic_arrays_;
    ScanKeep keep_;
    std::vector<SharedStringCell>* by_index_;
    SharedFormulaCells* by_group_;
    std::vector<SharedStringCell> row_shared_;  // of the open row, kept with it
    std::vector<Pending> row_pending_;          // likewise
    WriteResult<void> failed_ = {};
    // The row being walked, kept when its close tag is met.
    bool open_ = false;
    RowSpec row_;
    std::size_t row_cells_ = 0;  // cells of the row read so far, kept or not
    std::size_t rows_read_ = 0;  // rows closed with a cell, kept or not
    std::optional<WriteError> pending_error_;
    SheetSpec sheet_ = new_sheet_spec_from_str("");
    package::SharedFormulaTexts masters_;
    std::vector<Pending> pending_;
    std::string scratch_;
};

}  // namespace

WriteResult<SheetSpec> scan_sheet_cells(std::string_view part,
                                        const package::SharedStrings& shared_strings,
                                        const package::DynamicArrayCells& dynamic_arrays,
                                        ScanKeep keep, std::vector<SharedStringCell>* by_index,
                                        SharedFormulaCells* by_group, std::string_view name) {
    // Checked once here, so every text cut out of the part below is valid UTF-8.
    if (is_utf8(part))
        return Scanner(part, name, shared_strings, dynamic_arrays, keep, by_index, by_group).run();
    const std::string repaired = utf8_lossy(part);
    return Scanner(repaired, name, shared_strings, dynamic_arrays, keep, by_index, by_group).run();
}

}  // namespace belvo::write
