// The cell diff of two packages: the worksheets whose parts differ, compared row by row.
#include "features/diff/cell_diff.hpp"

#include <algorithm>
#include <iterator>
#include <unordered_set>
#include <utility>

#include "base/expected.hpp"
#include "base/pool.hpp"
#include "base/utf8.hpp"
#include "features/diff/sheet_cells.hpp"
#include "package/decode/numbers.hpp"
#include "package/decode/xml.hpp"
#include "package/inflate_budget.hpp"
#include "package/part_names.hpp"
#include "package/part_text.hpp"
#include "package/scan/a1.hpp"
#include "package/scan/shared_strings.hpp"
#include "package/scan/sheet_walk.hpp"
#include "package/structural/relationships.hpp"
#include "package/structural/workbook_opener.hpp"
#include "package/structural/worksheets.hpp"
#include "package/zipmin.hpp"

namespace belvo::features {

namespace {

using package::PackageError;
using package::PackageResult;

constexpr std::size_t kNoLimit = DiffSheetReader::kNoLimit;
// Past every row number.
constexpr std::uint64_t kWholeSheet = std::uint64_t{1} << 32;
// A chunk of the sheet walk is worth a task from this many bytes of `a`'s sheet.
constexpr std::size_t kMinChunkBytes = std::size_t{1} << 20;
constexpr std::size_t kChunksPerThread = 4;
// Row tags tried for a numbered one at a cut.
constexpr int kProbes = 16;

// One package as one walk reads it: its shared strings, and a scratch buffer for entity
// decoding that every decode of this side in that walk reuses.
struct Side {
    const package::SharedStrings* shared = nullptr;
    std::string scratch;
};

// The worksheet parts to compare, by part path, with the names workbook `a` gives them: those
// among the parts the part diff flags, and, when either side's shared-string table changed,
// every worksheet part of `a` as well, since a cell can change its text without a byte of its
// sheet changing.
PackageResult<std::vector<package::WorksheetPart>> sheets_to_compare(
    std::string_view a, package::WorkbookOpener& book_a, const std::vector<PartChange>& parts,
    std::string_view strings_a, std::string_view strings_b) {
    std::vector<std::string> changed;
    bool strings_changed = false;
    for (const PartChange& change : parts) {
        changed.push_back(change.name);
        strings_changed |= package::same_part_name(change.name, strings_a) ||
                           package::same_part_name(change.name, strings_b);
    }
    if (strings_changed) {
        auto index = BELVO_TRY(package::index_entries(a));
        for (auto& entry : index.entries)
            changed.push_back(std::move(entry.name));
    }
    auto sheets = BELVO_TRY(book_a.worksheet_parts(changed, package::WorksheetOrder::PartPath));
    // The workbook's own worksheets are compared only when they changed.
    const std::unordered_set<std::string_view, package::PartNameHash, package::PartNameEqual>
        candidates(changed.begin(), changed.end());
    std::erase_if(sheets, [&](const package::WorksheetPart& sheet) {
        return !candidates.contains(sheet.path);
    });
    return sheets;
}

// A value as the diff compares it: a shared-string cell's text from its side's table (the
// raw index when it names no item), an inline string's decoded text, any other value
// entity-decoded.
std::optional<std::string_view> cell_value(const DiffCell& cell, Side& side) {
    if (!cell.value || cell.value_decoded) return cell.value;
    if (cell.t && *cell.t == "s") {
        if (const auto index =
                package::read_table_index(package::RawText(*cell.value), side.scratch)) {
            if (const auto text = side.shared->get(index->value)) return text;
        }
    }
    return package::decode_xml_text(package::RawText(*cell.value), side.scratch);
}

std::optional<std::string> owned(std::optional<std::string_view> text) {
    if (!text) return std::nullopt;
    return utf8_lossy(*text);
}

class SheetDiff {
  public:
    SheetDiff(std::string sheet, std::vector<CellChange>& out)
        : sheet_(std::move(sheet)), out_(out) {}

    void one_sided(const DiffCell& cell, std::uint32_t row, DiffKind kind, Side& side) {
        auto value = owned(cell_value(cell, side));
        CellChange change{sheet_, package::a1_cell_text(row, cell.column), std::nullopt,
                          std::nullopt, kind};
        (kind == DiffKind::Removed ? change.before : change.after) = std::move(value);
        out_.push_back(std::move(change));
    }

    // The cells left in the row `reader` stands in.
    PackageResult<void> one_sided_row(DiffSheetReader& reader, std::uint32_t row, DiffKind kind,
                                      Side& side) {
        while (true) {
            const auto cell = BELVO_TRY(reader.next_cell());
            if (!cell) return {};
            one_sided(*cell, row, kind, side);
        }
    }

    PackageResult<void> one_sided_sheet(std::string_view part, DiffKind kind, Side& side) {
        auto reader = BELVO_TRY(DiffSheetReader::open(part));
        while (true) {
            const auto row = BELVO_TRY(reader.next_row());
            if (!row) return {};
            BELVO_CHECK(one_sided_row(reader, row->row, kind, side));
        }
    }

    // Both sheets' rows merged by number; a reader left out has no rows. False when a row
    // falls outside [lo, hi): a chunk that does not hold, whose records are to be dropped.
    PackageResult<bool> merge(DiffSheetReader* reader_a, DiffSheetReader* reader_b, Side& a,
                              Side& b, std::uint64_t lo, std::uint64_t hi) {
        bool outside = false;
        // A row outside the chunk ends its side's rows here; the chunk is dropped anyway.
        const auto next = [&](DiffSheetReader* reader) -> PackageResult<std::optional<DiffRow>> {
            if (!reader) return std::optional<DiffRow>{};
            auto row = BELVO_TRY(reader->next_row());
            if (row && (row->row < lo || row->row >= hi)) {
                outside = true;
                return std::optional<DiffRow>{};
            }
            return row;
        };
        BELVO_CHECK(merge_sheets(next, reader_a, reader_b, a, b));
        return !outside;
    }

  private:
    template <class Next>
    PackageResult<void> merge_sheets(const Next& next, DiffSheetReader* reader_a,
                                     DiffSheetReader* reader_b, Side& a, Side& b) {
        auto row_a = BELVO_TRY(next(reader_a));
        auto row_b = BELVO_TRY(next(reader_b));
        while (row_a || row_b) {
            const bool take_b = !row_a || (row_b && row_b->row < row_a->row);
            const bool take_a = !row_b || (row_a && row_a->row < row_b->row);
            if (take_b) {
                BELVO_CHECK(one_sided_row(*reader_b, row_b->row, DiffKind::Added, b));
            } else if (take_a) {
                BELVO_CHECK(one_sided_row(*reader_a, row_a->row, DiffKind::Removed, a));
            } else {
                BELVO_CHECK(merge_rows(*reader_a, *reader_b, row_a->row, a, b));
            }
            if (!take_b) row_a = BELVO_TRY(next(reader_a));
            if (!take_a) row_b = BELVO_TRY(next(reader_b));
        }
        return {};
    }

    PackageResult<void> merge_rows(DiffSheetReader& ra, DiffSheetReader& rb, std::uint32_t row,
                                   Side& a, Side& b) {
        auto cell_a = BELVO_TRY(ra.next_cell());
        auto cell_b = BELVO_TRY(rb.next_cell());
        while (cell_a || cell_b) {
            const bool take_a = cell_a && (!cell_b || cell_a->column < cell_b->column);
            const bool take_b = cell_b && (!cell_a || cell_b->column < cell_a->column);
            if (take_a) {
                one_sided(*cell_a, row, DiffKind::Removed, a);
            } else if (take_b) {
                one_sided(*cell_b, row, DiffKind::Added, b);
            } else {
                compare(*cell_a, *cell_b, row, a, b);
            }
            if (!take_b) cell_a = BELVO_TRY(ra.next_cell());
            if (!take_a) cell_b = BELVO_TRY(rb.next_cell());
        }
        return {};
    }

    // At most one record per position: a formula change hides a value change, and a value
    // change a type change.
    void compare(const DiffCell& ca, const DiffCell& cb, std::uint32_t row, Side& a, Side& b) {
        auto record = [&](DiffKind kind, std::optional<std::string> before,
                          std::optional<std::string> after) {
            out_.push_back({sheet_, package::a1_cell_text(row, ca.column), std::move(before),
                            std::move(after), kind});
        };
        auto decoded = [](std::optional<std::string_view> text, Side& side) {
            return text ? std::optional(
                              package::decode_xml_text(package::RawText(*text), side.scratch))
                        : std::nullopt;
        };
        if (ca.formula || cb.formula) {
            const auto fa = decoded(ca.formula, a);
            const auto fb = decoded(cb.formula, b);
            if (fa != fb) return record(DiffKind::FormulaChanged, owned(fa), owned(fb));
        }
        const auto va = cell_value(ca, a);
        const auto vb = cell_value(cb, b);
        if (va != vb) return record(DiffKind::ValueChanged, owned(va), owned(vb));
        if (ca.t != cb.t) return record(DiffKind::TypeChanged, owned(ca.t), owned(cb.t));
    }

    std::string sheet_;
    std::vector<CellChange>& out_;
};

// `read_a()` and `read_b()` at once, each on one core: two one-core inflates side by side
// cost less than the pieces of a parallel inflate one side after the other, and take the
// new pages' faults on two threads. The caller looks at `a`'s result first, so a failure is
// the one of reading the sides one after the other.
template <class ReadA, class ReadB>
auto read_both(const ReadA& read_a, const ReadB& read_b) {
    std::optional<decltype(read_a())> result_a;
    std::optional<decltype(read_b())> result_b;
    parallel_for(2, [&](std::size_t side) {
        if (side == 0)
            result_a.emplace(read_a());
        else
            result_b.emplace(read_b());
    });
    return std::pair(std::move(*result_a), std::move(*result_b));
}

// One chunk of a compared pair: the rows numbered in [lo, hi) of both sheets, read from a
// cut of each side up to its next cut. Chunk 0 reads both bodies from their start.
struct Chunk {
    std::size_t a_start = 0, a_limit = kNoLimit;
    std::size_t b_start = 0, b_limit = kNoLimit;  // b_start kNoLimit: no rows of `b` here
    std::uint64_t lo = 0, hi = kWholeSheet;
};

bool numbered_row(std::string_view part, std::size_t lt) {
    return numbered_row_at(part, lt).has_value();
}

// The '<' of the first row tag of `part` at or after `from` that carries its number, and that
// number; none within kProbes row tags.
std::optional<std::pair<std::size_t, std::uint32_t>> numbered_row_from(std::string_view part,
                                                                       std::size_t from) {
    for (int probe = 0; probe < kProbes; ++probe) {
        const std::size_t lt = package::find_bytes(part, from, "<row");
        if (lt == kNoLimit) return std::nullopt;
        if (const auto number = numbered_row_at(part, lt)) return std::pair(lt, *number);
        from = lt + 4;
    }
    return std::nullopt;
}

// Where the rows of `part` numbered `row` and up begin, if rows rise through the part: the
// first numbered row tag with a number of at least `row` (kNoLimit when none), found by
// bisecting the bytes. Only a guess: the chunk walks check it.
std::size_t first_row_at_least(std::string_view part, std::size_t body, std::uint32_t row) {
    std::size_t lo = body, hi = part.size(), best = kNoLimit;
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        const auto tag = numbered_row_from(part, mid);
        if (!tag || tag->first >= hi) {
            hi = mid;
        } else if (tag->second >= row) {
            best = tag->first;
            hi = mid;
        } else {
            lo = tag->first + 1;
        }
    }
    return best;
}

// `count` chunks of the pair, cut in `a` at numbered rows near equal shares of its bytes and
// in `b` where the same row numbers begin; one chunk (the whole sheets) when the sheets do not
// cut so.
std::vector<Chunk> plan_chunks(std::string_view part_a, std::string_view part_b,
                               std::size_t count) {
    std::vector<Chunk> whole(1);
    if (count < 2) return whole;
    const auto body_a = package::sheet_data_body(part_a);
    const auto body_b = package::sheet_data_body(part_b);
    if (!body_a || !*body_a || !body_b || !*body_b) return whole;
    const auto cuts =
        package::row_cuts(part_a, **body_a, part_a.size(), count, numbered_row, kProbes);
    std::vector<Chunk> chunks(cuts.size());
    chunks[0].b_start = **body_b;
    for (std::size_t k = 1; k < cuts.size(); ++k) {
        const std::uint32_t lo = *numbered_row_at(part_a, cuts[k]);
        if (lo <= chunks[k - 1].lo && k > 1) return whole;
        if (lo == 0) return whole;
        chunks[k].lo = chunks[k - 1].hi = lo;
        chunks[k].a_start = chunks[k - 1].a_limit = cuts[k];
        const std::size_t b = first_row_at_least(part_b, **body_b, lo);
        // Past the end of `b` (kNoLimit) sorts after every cut.
        if (b < chunks[k - 1].b_start && chunks[k - 1].b_start != kNoLimit) return whole;
        if (chunks[k - 1].b_start == kNoLimit && b != kNoLimit) return whole;
        chunks[k].b_start = chunks[k - 1].b_limit = b;
    }
    return chunks;
}

// The chunks a pair of worksheets this large is cut into on this thread.
std::size_t auto_chunks(std::string_view part_a) {
    if (in_pool_task() || !parallel_step_allowed()) return 1;
    const std::size_t threads = pool_size();
    if (threads < 2) return 1;
    return std::clamp<std::size_t>(part_a.size() / kMinChunkBytes, 1, threads * kChunksPerThread);
}

// The records of one chunk; none when the chunk does not read what a walk of the whole
// sheets reads there (a failure included: the serial walk then gives the failure).
std::optional<std::vector<CellChange>> diff_chunk(const Chunk& chunk, const std::string& sheet,
                                                  std::string_view part_a,
                                                  std::string_view part_b,
                                                  const package::SharedStrings& strings_a,
                                                  const package::SharedStrings& strings_b,
                                                  bool first) {
    std::optional<DiffSheetReader> reader_a, reader_b;
    if (first) {
        auto a = DiffSheetReader::open(part_a, chunk.a_limit);
        auto b = DiffSheetReader::open(part_b, chunk.b_limit);
        if (!a || !b) return std::nullopt;
        reader_a.emplace(std::move(*a));
        reader_b.emplace(std::move(*b));
    } else {
        reader_a.emplace(DiffSheetReader::open_at(part_a, chunk.a_start, chunk.a_limit));
        if (chunk.b_start != kNoLimit && chunk.b_start != chunk.b_limit)
            reader_b.emplace(DiffSheetReader::open_at(part_b, chunk.b_start, chunk.b_limit));
    }
    std::vector<CellChange> out;
    Side a{&strings_a, {}}, b{&strings_b, {}};
    SheetDiff cells(sheet, out);
    const auto held = cells.merge(&*reader_a, reader_b ? &*reader_b : nullptr, a, b, chunk.lo,
                                  chunk.hi);
    if (!held || !*held || !reader_a->complete() || (reader_b && !reader_b->complete()))
        return std::nullopt;
    return out;
}

}  // namespace

PackageResult<std::vector<CellChange>> diff_sheet_parts(
    const std::string& sheet, std::string_view part_a, std::string_view part_b,
    const package::SharedStrings& strings_a, const package::SharedStrings& strings_b,
    std::size_t chunks) {
   
    const auto plan = plan_chunks(part_a, part_b, chunks == 0 ? auto_chunks(part_a) : chunks);
    if (plan.size() > 1) {
        std::vector<std::optional<std::vector<CellChange>>> done(plan.size());
        parallel_for(plan.size(), [&](std::size_t k) {
            done[k] = diff_chunk(plan[k], sheet, part_a, part_b, strings_a, strings_b, k == 0);
        });
        if (std::ranges::all_of(done, [](const auto& records) { return records.has_value(); })) {
            std::vector<CellChange> out;
            for (auto& records : done)
                std::ranges::move(*records, std::back_inserter(out));
            return out;
        }
    }
    // The serial walk: sheets that do not cut, and every failure's own message.
    std::vector<CellChange> out;
    auto reader_a = BELVO_TRY(DiffSheetReader::open(part_a));
    auto reader_b = BELVO_TRY(DiffSheetReader::open(part_b));
    Side a{&strings_a, {}}, b{&strings_b, {}};
    SheetDiff cells(sheet, out);
    BELVO_CHECK(cells.merge(&reader_a, &reader_b, a, b, 0, kWholeSheet));
    return out;
}

PackageResult<WorkbookDiff> diff_workbook_files(std::string_view a, std::string_view b) {
    WorkbookDiff diff;
    diff.parts = BELVO_TRY(diff_part_lists(a, b));
    if (diff.parts.empty()) {
        diff.identical = true;
        return diff;
    }
    // Every read of a side counts against what that package can inflate to.
    package::InflateBudget budget_a(a), budget_b(b);
    package::WorkbookOpener book_a(package::archive_parts(a, budget_a));
    package::WorkbookOpener book_b(package::archive_parts(b, budget_b));
    const std::string& strings_a = BELVO_TRY(book_a.parts())->shared_strings;
    const std::string& strings_b = BELVO_TRY(book_b.parts())->shared_strings;
    const auto sheets = BELVO_TRY(sheets_to_compare(a, book_a, diff.parts, strings_a, strings_b));
    if (!sheets.empty()) {
        // Each side reads its shared strings and then the first sheet's part, in the order of
        // reading the sides one after the other, but both sides at once.
        struct SideStart {
            PackageResult<std::shared_ptr<const package::SharedStrings>> strings;
            std::optional<PackageResult<std::optional<std::string>>> first;
        };
        const auto start = [&](std::string_view archive, package::WorkbookOpener& book,
                               package::InflateBudget& budget) {
            SideStart side{book.shared_strings_or_empty(), std::nullopt};
            if (side.strings)
                side.first.emplace(package::read_part_text(archive, sheets.front().path, budget));
            return side;
        };
        auto [start_a, start_b] = read_both([&] { return start(a, book_a, budget_a); },
                                            [&] { return start(b, book_b, budget_b); });
        const auto table_a = BELVO_TRY(std::move(start_a.strings));
        const auto table_b = BELVO_TRY(std::move(start_b.strings));
        const package::SharedStrings& shared_a = *table_a;
        const package::SharedStrings& shared_b = *table_b;
        Side side_a{&shared_a, {}}, side_b{&shared_b, {}};
        for (const package::WorksheetPart& sheet : sheets) {
            const std::string name =
                sheet.name ? *sheet.name : package::worksheet_fallback_name(sheet.path);
            auto [entry_a, entry_b] =
                &sheet == &sheets.front()
                    ? std::pair(std::move(*start_a.first), std::move(*start_b.first))
                    : read_both([&] { return package::read_part_text(a, sheet.path, budget_a); },
                                [&] { return package::read_part_text(b, sheet.path, budget_b); });
            const auto part_a = BELVO_TRY(std::move(entry_a));
            const auto part_b = BELVO_TRY(std::move(entry_b));
            if (part_a && part_b) {
                auto records =
                    BELVO_TRY(diff_sheet_parts(name, *part_a, *part_b, shared_a, shared_b));
                std::ranges::move(records, std::back_inserter(diff.cells));
                continue;
            }
            SheetDiff cells(name, diff.cells);
            if (part_b) {
                BELVO_CHECK(cells.one_sided_sheet(*part_b, DiffKind::Added, side_b));
            } else if (part_a) {
                BELVO_CHECK(cells.one_sided_sheet(*part_a, DiffKind::Removed, side_a));
            }
        }
    }
    diff.identical = diff.parts.empty() && diff.cells.empty();
    return diff;
}

}  // namespace belvo::features
