// Holds the reference walk (the editor's shifts) and the formula parser to one reading of
// formula text: both refuse what the token stream refuses, and on every formula the parser
// reads, the walk offers exactly the areas the parser's references hold (local, one sheet,
// a span of sheets), at the same spans, naming the same cells and sheets. The same text
// stored as XML (escaped) gives the same areas, and a rewrite of it decodes to the rewrite of
// the plain text, every other byte kept as stored. Shared-formula translation is held to the
// same reading: the translated text reads as the areas of the original moved (those moved off
// the grid gone), to the walk and, where it parses, to the parser.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "base/grid.hpp"
#include "base/text.hpp"
#include "calc/expr.hpp"
#include "calc/parser.hpp"
#include "calc/refs.hpp"
#include "fuzz_seeds.hpp"
#include "package/formula/ref_walk.hpp"
#include "package/formula/translate.hpp"

using namespace belvo;

namespace {

// An area: its span, its kind ("local", "sheet", "span"), its sheet (a span's two ends
// joined by ':') and its cells.
using Found = std::tuple<std::uint64_t, std::uint64_t, std::string, std::string, std::string>;

std::string area_text(const calc::A1Area& area) {
    std::uint64_t r0 = 0, c0 = 0, r1 = 0, c1 = 0;
    constexpr std::uint64_t kAll = UINT64_MAX;
    if (const auto* c = std::get_if<calc::A1Cell>(&area)) {
        r0 = r1 = c->row, c0 = c1 = c->col;
    } else if (const auto* r = std::get_if<calc::A1Range>(&area)) {
        r0 = r->first.row, c0 = r->first.col, r1 = r->last.row, c1 = r->last.col;
    } else if (const auto* rows = std::get_if<calc::A1Rows>(&area)) {
        r0 = rows->first, r1 = rows->last, c0 = c1 = kAll;
    } else {
        const auto& cols = std::get<calc::A1Columns>(area);
        c0 = cols.first, c1 = cols.last, r0 = r1 = kAll;
    }
    return std::to_string(r0) + "," + std::to_string(c0) + ":" + std::to_string(r1) + "," +
           std::to_string(c1);
}

struct Walked {
    std::string_view text;  // what spans count in; empty: spans are not recorded
    std::vector<Found> found;
};

void record(const package::RefArea& a, Walked& w) {
    std::uint64_t start = 0, end = 0;
    if (!w.text.empty()) {
        const auto side_end = [](const package::RefSide& s) {
            return s.at + std::max(s.side.letters_end, s.side.digits_end);
        };
        start = a.qualifier.kind == package::SheetKind::None
                    ? a.first.at
                    : static_cast<std::uint64_t>(a.qualifier.written.data() - w.text.data());
        end = side_end(a.is_range() ? a.last : a.first);
    }
    package::A1AreaText area;
    area.reading = package::A1AreaText::Reading::Area;
    area.first = a.first;
    if (a.is_range()) area.last = a.last;
    const std::string cells = area_text(calc::a1_area_of(area));
    const std::string sheet = package::unquote_sheet_name(a.qualifier.written);
    switch (a.qualifier.kind) {
        case package::SheetKind::None:
            w.found.emplace_back(start, end, "local", "", cells);
            break;
        case package::SheetKind::Sheet:
            w.found.emplace_back(start, end, "sheet", sheet, cells);
            break;
        case package::SheetKind::SheetSpan: {
            const std::string_view names = sheet;
            const std::size_t colon = names.find(':');
            w.found.emplace_back(start, end, "span",
                                 std::string(trim_white_space(names.substr(0, colon))) + ":" +
                                     std::string(trim_white_space(names.substr(colon + 1))),
                                 cells);
            break;
        }
        case package::SheetKind::External:
            break;  // the parser keeps such text whole
    }
}

// Every row one further down, and row 7 cut: a rewrite that touches most areas.
package::AreaEdit bump(const package::RefArea& a) {
    package::AreaEdit edit;
    const auto down = [&](const package::RefSide& s, package::SideEdit& e) {
        if (s.side.shape == package::A1Shape::Column) return true;
        if (s.side.row == 7) return false;
        if (s.side.row < 1048576) e.row = s.side.row + 1;
        return true;
    };
    edit.action = package::AreaEdit::Action::Write;
    if (!down(a.first, edit.first) || (a.is_range() && !down(a.last, edit.last)))
        edit.action = package::AreaEdit::Action::RefError;
    return edit;
}

// The distances a translation moves by, and each area of the original as it reads once moved
// ("cut" for one moved off the grid).
struct Moved {
    std::int64_t rows = 0, cols = 0;
    std::vector<std::string> areas;
};

std::string area_key(const package::RefArea& a, const package::A1Side& first,
                     const package::A1Side* last) {
    package::A1AreaText area;
    area.reading = package::A1AreaText::Reading::Area;
    area.first = a.first;
    area.first.side = first;
    if (last != nullptr) {
        area.last = a.last;
        area.last.side = *last;
    }
    return std::to_string(static_cast<int>(a.qualifier.kind)) + " " +
           package::unquote_sheet_name(a.qualifier.written) + " " +
           area_text(calc::a1_area_of(area));
}

void note_moved(const package::RefArea& a, Moved& m) {
    const auto move = [&](package::A1Side s) -> std::optional<package::A1Side> {
        if (s.shape != package::A1Shape::Row && !s.col_absolute) {
            const std::int64_t c = std::int64_t{s.col} + m.cols;
            if (c < 1 || c > kMaxCols) return std::nullopt;
            s.col = static_cast<std::uint32_t>(c);
        }
        if (s.shape != package::A1Shape::Column && !s.row_absolute) {
            const std::int64_t r = std::int64_t{s.row} + m.rows;
            if (r < 1 || r > kMaxRows) return std::nullopt;
            s.row = static_cast<std::uint32_t>(r);
        }
        return s;
    };
    const auto first = move(a.first.side);
    const auto last = a.is_range() ? move(a.last.side) : std::optional<package::A1Side>();
    if (!first || (a.is_range() && !last)) return;
    m.areas.push_back(area_key(a, *first, last ? &*last : nullptr));
}

void note_area(const package::RefArea& a, Moved& m) {
    m.areas.push_back(area_key(a, a.first.side, a.is_range() ? &a.last.side : nullptr));
}

std::string escaped(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '\r')
            out += "&#13;";
        else if (c == '\'')
            out += "&apos;";
        else
            out.push_back(c);
    }
    return out;
}

struct ParsedRef {
    std::string_view text;
    std::vector<Found>& found;
    std::uint64_t start, end;

    void add(std::string kind, std::string sheet, const calc::A1Area& area) {
        // A name token's span may hold white space the reading trims.
        const std::string_view inner = trim_white_space(text.substr(start, end - start));
        const auto at = static_cast<std::uint64_t>(inner.data() - text.data());
        found.emplace_back(at, at + inner.size(), std::move(kind), std::move(sheet),
                           area_text(area));
    }
    void operator()(const calc::LocalAreaRef& r) { add("local", "", r.area); }
    void operator()(const calc::SheetAreaRef& r) { add("sheet", r.sheet, r.area); }
    void operator()(const calc::SheetSpanRef& r) { add("span", r.first + ":" + r.last, r.area); }
    void operator()(const calc::NameRef&) {}
    void operator()(const calc::StructuredRef&) {}
    void operator()(const calc::ExternalRef&) {}
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::write_seeds(
        argc, argv,
        {"=SUM(A1:B2,Sheet1!C:C,'It''s'!$D$4)+Jan:Dec!B5", "A1 : B2+1:3+A:C+$A$1:b$2",
         "#N/AB4+#REF!A1+#N/A+B4", "A1:B2:C3:D4+1:2:3+A1:1:2", "Sheet1!A1:Sheet2!B2+A1:XFE1",
         "IF(A1,(A1,B1),[1]S!A1)+T[[#This Row],[x]]+A1:T[x]",
         "\xC2\xA0"
         "A1+B2\xC2\xA0",
         "LOG10 (A1)+@A1+{1,2;3,4}+TRUE:A1", "'A:B'!C1+'[x]S'!A1+S!#REF!+S!Name",
         // Translated far enough that areas leave the grid, or with a qualifier the
         // translation's UTF-8 repair would rewrite.
         "=A1:B2+$A$1:B$3+A:A+1:1+Sheet1!A1:Sheet2!B2+A1:B2:C3", "[]\x83!A:A+C5"});
    return 0;
}

// The areas the walk and the parser read in `text`, held alike; false when the text is no
// formula the parser reads.
bool walk_and_parse_agree(std::string_view text);

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (!walk_and_parse_agree(text)) return 0;

    // A shared formula's member: the text translated by distances taken from the input, some
    // of them far enough to move areas off the grid.
    Moved moved;
    moved.rows = size == 0 ? 0 : static_cast<std::int8_t>(data[size - 1]);
    moved.cols = size < 2 ? 0 : static_cast<std::int8_t>(data[size / 2]);
    if (size > 0 && data[0] == '=') moved.rows *= 16384;
    fuzz::require(package::for_each_area(text, [&](const package::RefArea& a) {
                      note_moved(a, moved);
                  }).has_value());
    // As translated, before invalid UTF-8 in the result is replaced.
    std::string member;
    package::translate_formula_into(member, text, moved.rows, moved.cols);
    Moved read;
    const auto walked =
        package::for_each_area(member, [&](const package::RefArea& a) { note_area(a, read); });
    fuzz::require(walked.has_value());
    fuzz::require(read.areas == moved.areas);
    walk_and_parse_agree(member);
    return 0;
}

bool walk_and_parse_agree(std::string_view text) {
    Walked walked{text, {}};
    const auto walk =
        package::for_each_area(text, [&](const package::RefArea& a) { record(a, walked); });

    // The same text stored as XML: the same areas offered to a mapping that keeps each, so it
    // never writes, and a rewrite that decodes to the plain text's rewrite.
    const std::string stored = escaped(text);
    Walked from_stored{{}, {}};
    std::string stored_out;
    const auto stored_walk =
        package::rewrite_stored_formula_refs(stored,
                                             [&](const package::RefArea& a) {
                                                 record(a, from_stored);
                                                 return package::AreaEdit{};
                                             },
                                             stored_out);
    fuzz::require(!stored_walk || !*stored_walk);
    fuzz::require(stored_walk.has_value() == walk.has_value());
    if (walk) {
        fuzz::require(from_stored.found.size() == walked.found.size());
        for (std::size_t i = 0; i < walked.found.size(); ++i)
            fuzz::require(std::get<4>(from_stored.found[i]) == std::get<4>(walked.found[i]) &&
                          std::get<3>(from_stored.found[i]) == std::get<3>(walked.found[i]));
        std::string plain, in_xml;
        const auto moved = package::rewrite_formula_refs(text, bump, plain);
        const auto moved_stored = package::rewrite_stored_formula_refs(stored, bump, in_xml);
        fuzz::require(moved && moved_stored && *moved == *moved_stored);
        if (*moved) fuzz::require(in_xml == escaped(plain));
    }

    const auto tree = calc::parse_formula(text);
    if (!walk) {
        // What the token stream refuses, the parser refuses too.
        fuzz::require(!tree);
        return false;
    }
    if (!tree) return false;

    std::vector<Found> parsed;
    calc::walk_preorder(*tree, [&](calc::NodeId, const calc::ExprNode& n) {
        if (n.kind != calc::ExprKind::Ref) return;
        ParsedRef visit{text, parsed, n.start, n.end};
        std::visit(visit, tree->reference(n));
    });
    std::sort(walked.found.begin(), walked.found.end());
    std::sort(parsed.begin(), parsed.end());
    fuzz::require(walked.found == parsed);
    return true;
}
