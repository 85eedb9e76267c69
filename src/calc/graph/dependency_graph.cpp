// Building the formula graph: shared shapes, each formula's areas, precedents through indexes.
#include "calc/graph/dependency_graph.hpp"

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "base/grid.hpp"
#include "base/internal_error.hpp"
#include "base/text.hpp"
#include "calc/parser.hpp"
#include "calc/registry.hpp"
#include "calc/store/chunks.hpp"

namespace belvo::calc {

namespace {

// Functions whose reach is computed while they run (or that ask about references rather
// than values), so their reads cannot be known before evaluation. INDEX reads within the
// area it is given, which the walk collects.
constexpr std::array<std::string_view, 12> kOpaqueFunctions = {
    "MAP",    "RANK",   "TYPE",    "SCAN",    "BYROW",    "BYCOL",
    "OFFSET", "REDUCE", "ADDRESS", "TO_DATE", "INDIRECT", "EPOCHTODATE"};

// Functions that draw from the process-wide random states: the order in which formulas are
// evaluated decides which numbers each gets.
constexpr std::array<std::string_view, 3> kRandomFunctions = {"RAND", "RANDBETWEEN", "RANDARRAY"};

bool named_in(std::span<const std::string_view> names, std::string_view name) {
    return std::ranges::any_of(
        names, [&](std::string_view f) { return equals_ignoring_ascii_case(f, name); });
}

std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = ascii_lower(c);
    return out;
}

RefSpan span_of(const A1Area& area, std::uint32_t s0, std::uint32_t s1) {
    RefSpan span{s0, s1, 0, std::nullopt, 0, std::nullopt};
    if (const auto* cell = std::get_if<A1Cell>(&area)) {
        span.row_min = cell->row;
        span.row_max = cell->row;
        span.col_min = static_cast<std::uint16_t>(cell->col);
        span.col_max = static_cast<std::uint16_t>(cell->col);
    } else if (const auto* range = std::get_if<A1Range>(&area)) {
        span.row_min = std::min(range->first.row, range->last.row);
        span.row_max = std::max(range->first.row, range->last.row);
        span.col_min = static_cast<std::uint16_t>(std::min(range->first.col, range->last.col));
        span.col_max = static_cast<std::uint16_t>(std::max(range->first.col, range->last.col));
    } else if (const auto* rows = std::get_if<A1Rows>(&area)) {
        span.row_min = std::min(rows->first, rows->last);
        span.row_max = std::max(rows->first, rows->last);
    } else {
        const auto& cols = std::get<A1Columns>(area);
        span.col_min = std::min(cols.first, cols.last);
        span.col_max = std::max(cols.first, cols.last);
    }
    return span;
}

// What a node may refer to, known without evaluating it: no reference at all, a box on one
// sheet holding every reference it may give (INDEX's area, each branch IF or CHOOSE may
// choose, both sides of ':'), or unknown (OFFSET, INDIRECT, a name LET binds, an unknown
// sheet). `moves` and `stays` say whether the box's parts move with the formula when it is
// filled across cells ('$'-free parts of cells and ranges) or stay (the rest).
struct Reach {
    enum class Kind : std::uint8_t { None, Box, Unknown };
    Kind kind = Kind::None;
    std::uint32_t sheet = 0;
    AreaBox box;
    bool moves = false;
    bool stays = false;
};

Reach either(const Reach& a, const Reach& b) {
    if (a.kind == Reach::Kind::None) return b;
    if (b.kind == Reach::Kind::None) return a;
    if (a.kind == Reach::Kind::Unknown || b.kind == Reach::Kind::Unknown || a.sheet != b.sheet)
        return {Reach::Kind::Unknown};
    const std::uint32_t top = std::min(a.box.top, b.box.top);
    const std::uint32_t left = std::min(a.box.left, b.box.left);
    const std::uint64_t bottom = std::max(std::uint64_t{a.box.top} + a.box.height,
                                          std::uint64_t{b.box.top} + b.box.height);
    const std::uint64_t right = std::max(std::uint64_t{a.box.left} + a.box.width,
                                         std::uint64_t{b.box.left} + b.box.width);
    return {Reach::Kind::Box,
            a.sheet,
            {top, left, static_cast<std::uint32_t>(bottom - top),
             static_cast<std::uint32_t>(right - left)},
            a.moves || b.moves,
            a.stays || b.stays};
}

Reach area_reach(std::uint32_t sheet, const A1Area& area, bool fixed) {
    Reach r{Reach::Kind::Box, sheet, area_box(area)};
    const auto moving = [](const A1Cell& c) { return !c.row_absolute || !c.col_absolute; };
    const auto staying = [](const A1Cell& c) { return c.row_absolute || c.col_absolute; };
    if (fixed) {
        r.stays = true;
    } else if (const auto* cell = std::get_if<A1Cell>(&area)) {
        r.moves = moving(*cell);
        r.stays = staying(*cell);
    } else if (const auto* range = std::get_if<A1Range>(&area)) {
        r.moves = moving(range->first) || moving(range->last);
        r.stays = staying(range->first) || staying(range->last);
    } else {
        r.stays = true;  // whole rows and columns stay
    }
    return r;
}

// Deeper nesting of choices than this is left unknown.
constexpr std::uint32_t kMaxReachDepth = 64;

Reach reach_of(const Expr& tree, NodeId id, std::uint32_t sheet, const SheetStore& store,
               const std::unordered_set<std::string>& bound, std::uint32_t depth) {
    if (depth > kMaxReachDepth) return {Reach::Kind::Unknown};
    const ExprNode& n = tree.node(id);
    const auto kids = tree.children(n);
    const auto of = [&](std::size_t i) {
        return i < kids.size() ? reach_of(tree, kids[i], sheet, store, bound, depth + 1) : Reach{};
    };
    // The reach of every `step`th argument from `first` up to `end`.
    const auto over = [&](std::size_t first, std::size_t step, std::size_t end = SIZE_MAX) {
        Reach r;
        for (std::size_t i = first; i < std::min(kids.size(), end); i += step)
            r = either(r, of(i));
        return r;
    };
    switch (n.kind) {
        case ExprKind::Ref: {
            const Reference& ref = tree.reference(n);
            if (const auto* local = std::get_if<LocalAreaRef>(&ref))
                return area_reach(sheet, local->area, false);
            if (const auto* other = std::get_if<SheetAreaRef>(&ref)) {
                if (const auto s = store.sheet_index(other->sheet))
                    return area_reach(*s, other->area, false);
            } else if (const auto* name = std::get_if<NameRef>(&ref)) {
                if (!name->scope && bound.contains(lowered(name->name)))
                    return {Reach::Kind::Unknown};
                const auto scope =
                    name->scope ? std::optional<std::string_view>(*name->scope) : std::nullopt;
                if (const auto found = store.resolve_name(name->name, sheet, scope))
                    return area_reach(found->sheet, found->area, true);
            }
            return {Reach::Kind::Unknown};
        }
        case ExprKind::Range: {
            // A side that gives no reference makes ':' an error, which reads nothing.
            const Reach left = of(0);
            const Reach right = of(1);
            if (left.kind == Reach::Kind::None || right.kind == Reach::Kind::None) return {};
            return either(left, right);
        }
        case ExprKind::Unary:
            return tree.unary_op(n) == UnaryOp::ImplicitIntersection ? over(0, 1) : Reach{};
        case ExprKind::Call: {
            if (tree.is_invocation(n)) return {};
            const std::string_view fn = tree.call_name(n);
            const auto is = [&](std::string_view name) {
                return equals_ignoring_ascii_case(fn, name);
            };
            if (is("OFFSET") || is("INDIRECT")) return {Reach::Kind::Unknown};
            if (is("INDEX")) return of(0);
            if (is("IF") || is("CHOOSE")) return over(1, 1);
            if (is("IFS")) return over(1, 2);
            // SWITCH's results, and its default (the last of an even count).
            if (is("SWITCH"))
                return either(over(2, 2), kids.size() % 2 == 0 ? of(kids.size() - 1) : Reach{});
            if (is("XLOOKUP")) return over(2, 1, 4);  // the return area and the fallback
            if (is("LET")) return kids.empty() ? Reach{} : of(kids.size() - 1);
            return {};
        }
        default:
            return {};
    }
}

// Names that LET and LAMBDA bind inside the formula: they are no defined names.
std::unordered_set<std::string> bound_names(const Expr& tree) {
    std::unordered_set<std::string> names;
    walk_preorder(tree, [&](NodeId, const ExprNode& n) {
        if (n.kind != ExprKind::Call || tree.is_invocation(n)) return;
        const std::string_view fn = tree.call_name(n);
        const bool let = equals_ignoring_ascii_case(fn, "LET");
        if (!let && !equals_ignoring_ascii_case(fn, "LAMBDA")) return;
        const auto args = tree.children(n);
        for (std::size_t i = 0; i + 1 < args.size(); i += let ? 2 : 1) {
            const ExprNode& a = tree.node(args[i]);
            if (a.kind != ExprKind::Ref) continue;
            if (const auto* name = std::get_if<NameRef>(&tree.reference(a)); name && !name->scope)
                names.insert(lowered(name->name));
        }
    });
    return names;
}

bool calls_random(const Expr& tree) {
    bool found = false;
    walk_preorder(tree, [&](NodeId, const ExprNode& n) {
        if (n.kind == ExprKind::Call && !tree.is_invocation(n) &&
            named_in(kRandomFunctions, tree.call_name(n)))
            found = true;
    });
    return found;
}

// Keys packed so that integer order is CellKey order (row-major) or column order; rows are
// below 2^20 and sheets below 2^28 in any workbook the grid admits.
constexpr unsigned kRowBits = 20;
constexpr unsigned kSheetShift = 36;

std::uint64_t row_major(std::uint64_t sheet, std::uint64_t row, std::uint64_t col) {
    return (sheet << kSheetShift) | (row << 16) | col;
}
std::uint64_t col_major(std::uint64_t sheet, std::uint64_t row, std::uint64_t col) {
    return (sheet << kSheetShift) | (col << kRowBits) | row;
}
void check_packable(const CellKey& k) {
    ensure(k.row < (1u << kRowBits) && k.sheet < (1u << 28), "cell beyond the grid in a formula");
}

// A multimap from 64-bit hashes to 32-bit values, open addressing with linear probing.
class HashSlots {
  public:
    template <class F>
    void for_each(std::uint64_t hash, F&& f) const {
        if (slots_.empty()) return;
        for (std::size_t i = hash & mask_;; i = (i + 1) & mask_) {
            const Slot& s = slots_[i];
            if (s.value == kEmpty) return;
            if (s.hash == hash && f(s.value)) return;
        }
    }
    void insert(std::uint64_t hash, std::uint32_t value) {
        if ((count_ + 1) * 2 > slots_.size()) grow();
        place(hash, value);
        ++count_;
    }

  private:
    static constexpr std::uint32_t kEmpty = UINT32_MAX;
    struct Slot {
        std::uint64_t hash = 0;
        std::uint32_t value = kEmpty;
    };
    void place(std::uint64_t hash, std::uint32_t value) {
        std::size_t i = hash & mask_;
        while (slots_[i].value != kEmpty)
            i = (i + 1) & mask_;
        slots_[i] = {hash, value};
    }
    void grow() {
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(std::max<std::size_t>(64, old.size() * 2), Slot{});
        mask_ = slots_.size() - 1;
        for (const Slot& s : old)
            if (s.value != kEmpty) place(s.hash, s.value);
    }
    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
    std::size_t count_ = 0;
};

std::uint64_t hash_text(std::uint32_t sheet, std::string_view text) {
    const std::uint64_t h = std::hash<std::string_view>{}(text);
    return h ^ (std::uint64_t{sheet} * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull);
}

struct Input {
    const write::cell::Formula* formula;
    CellKey key;
};

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// A cell named in a moving reference of a shape's text: its bytes there and what they say.
struct CellPart {
    std::uint32_t begin = 0;
    std::uint32_t end = 0;
    std::uint32_t row = 0;
    std::uint32_t col = 0;
    bool row_absolute = false;
    bool col_absolute = false;
    bool lower = false;       // the letters are lower case
    std::int32_t other = -1;  // on a range's first corner in the text: the second's index
};

// How the text of a shape's formula reads once filled elsewhere: its bytes with the cells of
// its moving references rewritten. A formula whose text is exactly that is the shape's formula
// moved, so it shares the shape without being parsed. The parts are checked against the tree
// when the shape is made; a shape whose text reads any other way is never matched like this.
struct MovingText {
    bool usable = false;
    std::vector<CellPart> parts;  // ascending
};

// "[$]letters[$]digits" at `at` in `text` (1 to 3 letters of one case, no leading zero),
// within the grid.
std::optional<CellPart> read_cell_part(std::string_view text, std::size_t at) {
    CellPart p;
    p.begin = static_cast<std::uint32_t>(at);
    std::size_t i = at;
    if (i < text.size() && text[i] == '$') p.col_absolute = true, ++i;
    const std::size_t letters = i;
    while (i < text.size() && is_ascii_letter(text[i]))
        ++i;
    const std::string_view l = text.substr(letters, i - letters);
    if (l.empty() || l.size() > 3) return std::nullopt;
    const bool upper = std::ranges::all_of(l, [](char c) { return c >= 'A' && c <= 'Z'; });
    p.lower = std::ranges::all_of(l, [](char c) { return c >= 'a' && c <= 'z'; });
    if (!upper && !p.lower) return std::nullopt;
    if (i < text.size() && text[i] == '$') p.row_absolute = true, ++i;
    const std::size_t digits = i;
    while (i < text.size() && is_ascii_digit(text[i]))
        ++i;
    if (i == digits || text[digits] == '0' || i - digits > 7) return std::nullopt;
    std::uint64_t row = 0;
    for (std::size_t k = digits; k < i; ++k)
        row = row * 10 + static_cast<std::uint64_t>(text[k] - '0');
    const auto col = column_number(l);
    if (!col || row > kMaxRows) return std::nullopt;
    p.row = static_cast<std::uint32_t>(row - 1);
    p.col = *col - 1;
    p.end = static_cast<std::uint32_t>(i);
    return p;
}

bool same_cell(const CellPart& p, const A1Cell& c) {
    return p.row == c.row && p.col == c.col && p.row_absolute == c.row_absolute &&
           p.col_absolute == c.col_absolute;
}

// The parts of the moving references of `tree`, parsed from `text` at the node spans.
MovingText moving_text_of(const Expr& tree, std::string_view text) {
    MovingText out;
    for (NodeId id = 0; id < tree.size(); ++id) {
        const ExprNode& n = tree.node(id);
        if (n.kind != ExprKind::Ref) continue;
        const Reference& ref = tree.reference(n);
        const A1Area* area = nullptr;
        if (const auto* local = std::get_if<LocalAreaRef>(&ref)) area = &local->area;
        if (const auto* other = std::get_if<SheetAreaRef>(&ref)) area = &other->area;
        if (const auto* span = std::get_if<SheetSpanRef>(&ref)) area = &span->area;
        if (area == nullptr) continue;
        const auto* cell = std::get_if<A1Cell>(area);
        const auto* range = std::get_if<A1Range>(area);
        if (cell == nullptr && range == nullptr) continue;
        if (n.end > text.size() || n.start > n.end) return out;
        // The area follows the sheet's '!' (an area holds none).
        std::size_t at = n.start;
        const std::string_view span = text.substr(n.start, n.end - n.start);
        if (const std::size_t bang = span.rfind('!'); bang != std::string_view::npos)
            at += bang + 1;
        const auto skip_blanks = [&](std::size_t i) {
            while (i < n.end && is_blank(text[i]))
                ++i;
            return i;
        };
        const std::string_view upto_end = text.substr(0, n.end);
        const auto a = read_cell_part(upto_end, skip_blanks(at));
        if (!a) return out;
        const std::size_t after = skip_blanks(a->end);
        if (cell != nullptr) {
            if (after != n.end || !same_cell(*a, *cell)) return out;
            out.parts.push_back(*a);
            continue;
        }
        if (after >= n.end || text[after] != ':') return out;
        const auto b = read_cell_part(upto_end, skip_blanks(after + 1));
        if (!b || skip_blanks(b->end) != n.end) return out;
        // The parser puts the corners in order, each flag going with its value.
        const A1Cell ca{{a->row, a->col}, a->col_absolute, a->row_absolute};
        const A1Cell cb{{b->row, b->col}, b->col_absolute, b->row_absolute};
        A1Cell first, last_cell;
        first.row = b->row < a->row ? cb.row : ca.row;
        first.row_absolute = b->row < a->row ? cb.row_absolute : ca.row_absolute;
        last_cell.row = b->row < a->row ? ca.row : cb.row;
        last_cell.row_absolute = b->row < a->row ? ca.row_absolute : cb.row_absolute;
        first.col = b->col < a->col ? cb.col : ca.col;
        first.col_absolute = b->col < a->col ? cb.col_absolute : ca.col_absolute;
        last_cell.col = b->col < a->col ? ca.col : cb.col;
        last_cell.col_absolute = b->col < a->col ? ca.col_absolute : cb.col_absolute;
        if (!(first == range->first && last_cell == range->last)) return out;
        CellPart pa = *a;
        pa.other = static_cast<std::int32_t>(out.parts.size() + 1);
        out.parts.push_back(pa);
        out.parts.push_back(*b);
    }
    std::ranges::sort(out.parts, {}, &CellPart::begin);
    // Re-point range corners after the sort.
    for (std::size_t i = 0; i + 1 < out.parts.size(); ++i)
        if (out.parts[i].other >= 0) out.parts[i].other = static_cast<std::int32_t>(i + 1);
    for (std::size_t i = 0; i + 1 < out.parts.size(); ++i)
        if (out.parts[i].end > out.parts[i + 1].begin) return out;
    out.usable = true;
    return out;
}

int order_of(std::int64_t a, std::int64_t b) {
    return a < b ? -1 : (a > b ? 1 : 0);
}

// Whether `text` is the shape's text (`anchor`) with its moving cells moved by (dr, dc); a
// range must keep the order of its corners, which the parser would otherwise swap.
bool is_moved_text(std::string_view text, std::string_view anchor, const MovingText& moving,
                   std::int64_t dr, std::int64_t dc) {
    if (!moving.usable) return false;
    std::size_t from = 0;  // in anchor
    std::size_t at = 0;    // in text
    auto literal = [&](std::size_t until) {
        const std::size_t n = until - from;
        if (text.size() - at < n || text.compare(at, n, anchor, from, n) != 0) return false;
        at += n;
        return true;
    };
    const auto& parts = moving.parts;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const CellPart& p = parts[i];
        if (!literal(p.begin)) return false;
        const std::int64_t row = p.row_absolute ? p.row : p.row + dr;
        const std::int64_t col = p.col_absolute ? p.col : p.col + dc;
        if (row < 0 || row >= kMaxRows || col < 0 || col >= kMaxCols) return false;
        if (p.other >= 0) {
            const CellPart& q = parts[static_cast<std::size_t>(p.other)];
            const std::int64_t qrow = q.row_absolute ? q.row : q.row + dr;
            const std::int64_t qcol = q.col_absolute ? q.col : q.col + dc;
            if (order_of(p.row, q.row) != order_of(row, qrow) ||
                order_of(p.col, q.col) != order_of(col, qcol))
                return false;
        }
        char buf[16];
        std::size_t len = 0;
        if (p.col_absolute) buf[len++] = '$';
        for (const char c : column_letters(static_cast<std::uint32_t>(col) + 1))
            buf[len++] = p.lower ? static_cast<char>(c - 'A' + 'a') : c;
        if (p.row_absolute) buf[len++] = '$';
        char digits[8];
        std::size_t d = 0;
        for (std::uint64_t r = static_cast<std::uint64_t>(row) + 1; r != 0; r /= 10)
            digits[d++] = static_cast<char>('0' + r % 10);
        while (d > 0)
            buf[len++] = digits[--d];
        if (text.size() - at < len || text.compare(at, len, buf, len) != 0) return false;
        at += len;
        from = p.end;
    }
    return literal(anchor.size()) && at == text.size();
}

// Shapes are found per input: first by the exact text on its sheet (the shape's own tree),
// then by the key of its parsed tree (the shape's tree moved). Inputs are taken in batches:
// each input of a batch is looked up and, when new, parsed on the pool; the batch's new
// shapes are then made on the calling thread in input order, so the shapes and their cells
// do not depend on the threads.
class ShapeBuilder {
  public:
    ShapeBuilder(DependencyGraph& g, const SheetStore& store, const GraphOptions& options)
        : g_(g), store_(store), options_(options) {}

    struct Assigned {
        ShapeId shape = kNoShape;
        bool moved = false;
        bool cached = false;  // the input came with a cached value
    };

    // The inputs, chunk by chunk (`chunks[c]` numbered from first[c]); the result by number.
    std::vector<Assigned> assign(const std::vector<std::vector<Input>>& chunks,
                                 const std::vector<std::size_t>& first, std::size_t total) {
        std::vector<Assigned> out(total);
        const bool parallel = pool_allowed(options_.parallel);
        // A task is a run of one chunk's inputs. Tasks go in batches that grow, so that the
        // shapes of the first rows are made before the many rows after them look for theirs.
        constexpr std::size_t kRun = 256;
        constexpr std::size_t kAhead = 8;
        struct Task {
            std::size_t chunk, from, to;
        };
        std::vector<Task> tasks;
        for (std::size_t c = 0; c < chunks.size(); ++c)
            for (std::size_t from = 0; from < chunks[c].size(); from += kRun)
                tasks.push_back({c, from, std::min(chunks[c].size(), from + kRun)});
        std::size_t batch = 1;
        for (std::size_t begin = 0; begin < tasks.size(); begin += batch, batch *= 2) {
            batch = std::min<std::size_t>(batch, 256);
            const std::size_t end = std::min(tasks.size(), begin + batch);
            // The inputs of each task that no shape known yet serves, with their trees.
            std::vector<std::vector<std::pair<std::size_t, Pending>>> pending(end - begin);
            auto look = [&](std::size_t t) {
                const Task& task = tasks[begin + t];
                Recent recent;
                const auto& inputs = chunks[task.chunk];
                for (std::size_t k = task.from; k < task.to; ++k) {
                    // The records lie apart on the heap: ask for one a few inputs ahead.
                    if (k + kAhead < task.to) __builtin_prefetch(inputs[k + kAhead].formula);
                    const std::size_t i = first[task.chunk] + k;
                    Pending p;
                    find(inputs[k], out[i], p, recent);
                    if (p.tree) pending[t].emplace_back(k, std::move(p));
                }
            };
            if (parallel && end - begin > 1) {
                parallel_for(end - begin, look);
            } else {
                for (std::size_t t = 0; t < end - begin; ++t)
                    look(t);
            }
            for (std::size_t t = 0; t < pending.size(); ++t) {
                const Task& task = tasks[begin + t];
                for (auto& [k, p] : pending[t])
                    settle(chunks[task.chunk][k], out[first[task.chunk] + k], p);
            }
        }
        return out;
    }

  private:
    // The shapes last met, with the column they were met in: the formula below one is most
    // often the same formula filled down, or one of a few that alternate.
    struct Recent {
        struct Slot {
            std::uint32_t sheet = 0;
            std::uint32_t col = 0;
            ShapeId shape = kNoShape;
        };
        std::array<Slot, 16> slots{};
        std::size_t next = 0;
        template <class F>
        bool any_of(const CellKey& k, F&& f) const {
            for (const Slot& s : slots)
                if (s.shape != kNoShape && s.sheet == k.sheet && s.col == k.col && f(s.shape))
                    return true;
            return false;
        }
        void note(const CellKey& k, ShapeId shape) {
            if (shape == kNoShape) return;
            for (const Slot& s : slots)
                if (s.shape == shape && s.sheet == k.sheet && s.col == k.col) return;
            slots[next] = {k.sheet, k.col, shape};
            next = (next + 1) % slots.size();
        }
    };

    struct Pending {
        std::optional<Expr> tree;
        std::string key;  // empty: the tree has no key
        std::uint64_t text_hash = 0;
        std::uint64_t key_hash = 0;
    };

    std::optional<ShapeId> by_text(const Input& in, std::uint64_t h) const {
        std::optional<ShapeId> found;
        texts_.for_each(h, [&](std::uint32_t s) {
            if (g_.shapes[s].sheet != in.key.sheet || shape_texts_[s] != in.formula->text)
                return false;
            found = s;
            return true;
        });
        return found;
    }

    std::optional<ShapeId> by_key(std::string_view key, std::uint64_t h) const {
        std::optional<ShapeId> found;
        keys_.for_each(h, [&](std::uint32_t s) {
            if (shape_keys_[s] != key) return false;
            found = s;
            return true;
        });
        return found;
    }

    // Runs on the pool: reads the tables only.
    void find(const Input& in, Assigned& out, Pending& pending, Recent& recent) const {
        find_shape(in, out, pending, recent);
        out.cached = in.formula->cached.kind != write::FormulaCache::None;
        recent.note(in.key, out.shape);
    }

    void find_shape(const Input& in, Assigned& out, Pending& pending, const Recent& recent) const {
        std::string_view text = in.formula->text;
        if (options_.share_trees) {
            const bool met = recent.any_of(in.key, [&](ShapeId s) {
                const FormulaShape& shape = g_.shapes[s];
                if (text == shape_texts_[s]) {
                    out.shape = s;
                    out.moved = false;
                    return true;
                }
                if (is_moved_text(text, shape_texts_[s], moving_[s],
                                  std::int64_t{in.key.row} - shape.row,
                                  std::int64_t{in.key.col} - shape.col)) {
                    out.shape = s;
                    out.moved = true;
                    return true;
                }
                return false;
            });
            if (met) return;
            pending.text_hash = hash_text(in.key.sheet, text);
            if (const auto s = by_text(in, pending.text_hash)) {
                out.shape = *s;
                out.moved = false;
                return;
            }
        }
        auto tree = parse_formula(text);
        if (!tree) return;
        if (options_.share_trees) {
            std::string key;
            const std::uint32_t sheet = in.key.sheet;
            key.append(reinterpret_cast<const char*>(&sheet), sizeof sheet);
            if (tree->append_shape_key(in.key.row, in.key.col, key)) {
                pending.key_hash = std::hash<std::string>{}(key);
                if (const auto s = by_key(key, pending.key_hash)) {
                    out.shape = *s;
                    out.moved = true;
                    return;
                }
                pending.key = std::move(key);
            }
        }
        pending.tree = std::move(*tree);
    }

    void settle(const Input& in, Assigned& out, Pending& pending) {
        if (options_.share_trees) {
            if (const auto s = by_text(in, pending.text_hash)) {
                out.shape = *s;
                out.moved = false;
                return;
            }
            if (!pending.key.empty())
                if (const auto s = by_key(pending.key, pending.key_hash)) {
                    out.shape = *s;
                    out.moved = true;
                    return;
                }
        }
        const auto id = static_cast<ShapeId>(g_.shapes.size());
        FormulaShape shape;
        shape.tree = std::move(*pending.tree);
        shape.sheet = in.key.sheet;
        shape.row = in.key.row;
        shape.col = in.key.col;
        shape.moves = shape.tree.has_moving_references();
        shape.draws_random = calls_random(shape.tree);
        shape.span_first = static_cast<std::uint32_t>(g_.span_templates.size());
        shape.opaque = collect_expr_refs(shape.tree, in.key.sheet, store_, g_.span_templates);
        shape.span_count = static_cast<std::uint32_t>(g_.span_templates.size() - shape.span_first);
        g_.shapes.push_back(std::move(shape));
        if (options_.share_trees) {
            moving_.push_back(moving_text_of(g_.shapes.back().tree, in.formula->text));
            shape_texts_.push_back(in.formula->text);
            texts_.insert(pending.text_hash, id);
            if (!pending.key.empty()) keys_.insert(pending.key_hash, id);
            shape_keys_.push_back(std::move(pending.key));
        }
        out.shape = id;
        out.moved = false;
    }

    DependencyGraph& g_;
    const SheetStore& store_;
    const GraphOptions& options_;
    HashSlots texts_;
    HashSlots keys_;
    std::vector<std::string_view> shape_texts_;  // the text each shape was parsed from
    std::vector<MovingText> moving_;
    std::vector<std::string> shape_keys_;
};

// The first position not below `key`, searched outward from `near` in growing steps: a key
// close to `near` costs a few steps, any other a binary search.
std::size_t lower_bound_near(const std::vector<std::uint64_t>& keys, std::uint64_t key,
                             std::size_t near) {
    const std::size_t n = keys.size();
    if (n == 0) return 0;
    near = std::min(near, n - 1);
    std::size_t lo = 0, hi = n;
    if (keys[near] < key) {
        std::size_t step = 1;
        lo = near + 1;
        while (lo + step - 1 < n && keys[lo + step - 1] < key) {
            lo += step;
            step *= 2;
        }
        hi = std::min(n, lo + step - 1);
    } else {
        std::size_t step = 1;
        hi = near;
        while (hi >= step && keys[hi - step] >= key) {
            hi -= step;
            step *= 2;
        }
        lo = hi >= step ? hi - step + 1 : 0;
    }
    return static_cast<std::size_t>(std::lower_bound(keys.begin() + lo, keys.begin() + hi, key) -
                                    keys.begin());
}

// The node at a position of a key list: its own list's entry, or the position itself where
// the list is empty (the formula cells in row order, whose node numbers are their ranks).
struct NodesOf {
    const std::vector<FormulaId>& nodes;
    FormulaId operator[](std::size_t i) const {
        return nodes.empty() ? static_cast<FormulaId>(i) : nodes[i];
    }
};

void take(const std::vector<std::uint64_t>& keys, NodesOf nodes, std::uint64_t lo, std::uint64_t hi,
          std::vector<FormulaId>& out) {
    auto it = std::lower_bound(keys.begin(), keys.end(), lo);
    for (; it != keys.end() && *it <= hi; ++it)
        out.push_back(nodes[static_cast<std::size_t>(it - keys.begin())]);
}

// The nodes whose packed key (major, minor) has major in [major_lo, major_hi] and minor in
// [minor_lo, minor_hi], on one sheet: one binary search for every major value that holds
// keys in range, jumping over the rest.
void walk_lines(const std::vector<std::uint64_t>& keys, NodesOf nodes, std::uint64_t sheet,
                std::uint64_t major_lo, std::uint64_t major_hi, std::uint64_t minor_lo,
                std::uint64_t minor_hi, unsigned minor_bits, std::vector<FormulaId>& out) {
    const std::uint64_t minor_mask = (std::uint64_t{1} << minor_bits) - 1;
    const std::uint64_t base = sheet << kSheetShift;
    auto pack = [&](std::uint64_t major, std::uint64_t minor) {
        return base | (major << minor_bits) | minor;
    };
    const std::uint64_t end = pack(major_hi, minor_hi);
    auto it = std::lower_bound(keys.begin(), keys.end(), pack(major_lo, minor_lo));
    while (it != keys.end() && *it <= end) {
        const std::uint64_t major = (*it - base) >> minor_bits;
        const std::uint64_t minor = *it & minor_mask;
        if (minor < minor_lo) {
            it = std::lower_bound(it, keys.end(), pack(major, minor_lo));
        } else if (minor > minor_hi) {
            if (major >= major_hi) break;
            it = std::lower_bound(it, keys.end(), pack(major + 1, minor_lo));
        } else {
            out.push_back(nodes[static_cast<std::size_t>(it - keys.begin())]);
            ++it;
        }
    }
}

}  // namespace

bool collect_expr_refs(const Expr& tree, std::uint32_t sheet, const SheetStore& store,
                       std::vector<SpanTemplate>& spans) {
    if (tree.size() == 0) return false;
    bool opaque = false;
    std::optional<std::unordered_set<std::string>> bound;
    walk_preorder(tree, [&](NodeId id, const ExprNode& n) {
        switch (n.kind) {
            case ExprKind::Range: {
                // The area between the sides, which either side alone does not name.
                if (!bound) bound = bound_names(tree);
                const Reach r = reach_of(tree, id, sheet, store, *bound, 0);
                if (r.kind == Reach::Kind::Unknown || (r.moves && r.stays)) {
                    opaque = true;
                } else if (r.kind == Reach::Kind::Box) {
                    spans.push_back({r.sheet, r.sheet, box_area(r.box), r.stays});
                }
                break;
            }
            case ExprKind::Call: {
                if (tree.is_invocation(n)) break;
                const std::string_view fn = tree.call_name(n);
                if (named_in(kOpaqueFunctions, fn)) {
                    opaque = true;
                } else if (!lookup_function(function_registry(), fn)) {
                    // A function of another program (user-defined, an add-in) is computed
                    // by nobody here; a lambda the formula binds to that name is.
                    if (!bound) bound = bound_names(tree);
                    if (!bound->contains(lowered(fn))) opaque = true;
                }
                break;
            }
            case ExprKind::Ref: {
                const Reference& ref = tree.reference(n);
                if (const auto* local = std::get_if<LocalAreaRef>(&ref)) {
                    spans.push_back({sheet, sheet, local->area, false});
                } else if (const auto* other = std::get_if<SheetAreaRef>(&ref)) {
                    if (const auto s = store.sheet_index(other->sheet))
                        spans.push_back({*s, *s, other->area, false});
                    else
                        opaque = true;
                } else if (const auto* span = std::get_if<SheetSpanRef>(&ref)) {
                    const auto a = store.sheet_index(span->first);
                    const auto b = store.sheet_index(span->last);
                    if (a && b)
                        spans.push_back({std::min(*a, *b), std::max(*a, *b), span->area, false});
                    // The ordering follows the span, but no read gives its cells as one value.
                    opaque = true;
                } else if (const auto* name = std::get_if<NameRef>(&ref)) {
                    const auto scope =
                        name->scope ? std::optional<std::string_view>(*name->scope) : std::nullopt;
                    if (const auto found = store.resolve_name(name->name, sheet, scope)) {
                        spans.push_back({found->sheet, found->sheet, found->area, true});
                    } else {
                        if (!bound) bound = bound_names(tree);
                        if (name->scope || !bound->contains(lowered(name->name))) opaque = true;
                    }
                } else {
                    opaque = true;
                }
                break;
            }
            default:
                break;
        }
    });
    return opaque;
}

CellIndex::CellIndex(std::vector<std::pair<CellKey, FormulaId>> cells) {
    std::vector<std::pair<std::uint64_t, FormulaId>> by_row, by_col;
    by_row.reserve(cells.size());
    by_col.reserve(cells.size());
    for (const auto& [k, id] : cells) {
        check_packable(k);
        by_row.emplace_back(row_major(k.sheet, k.row, k.col), id);
        by_col.emplace_back(col_major(k.sheet, k.row, k.col), id);
    }
    std::ranges::sort(by_row);
    std::ranges::sort(by_col);
    for (const auto& [key, id] : by_row) {
        row_keys_.push_back(key);
        row_nodes_.push_back(id);
    }
    for (const auto& [key, id] : by_col) {
        col_keys_.push_back(key);
        col_nodes_.push_back(id);
    }
}

CellIndex CellIndex::of_nodes(std::span<const FormulaNode> nodes, bool parallel) {
    CellIndex index;
    const std::size_t n = nodes.size();
    index.row_keys_.resize(n);
    index.col_keys_.resize(n);
    index.col_nodes_.resize(n);
    constexpr std::size_t kChunk = 1 << 16;
    run_chunks((n + kChunk - 1) / kChunk, parallel, [&](std::size_t c) {
        for (std::size_t i = c * kChunk; i < std::min(n, (c + 1) * kChunk); ++i) {
            const CellKey& k = nodes[i].key;
            check_packable(k);
            index.row_keys_[i] = row_major(k.sheet, k.row, k.col);
        }
    });
    // Column order: within each sheet's run, a stable counting sort by column keeps the rows
    // of a column ascending.
    std::vector<std::uint32_t> starts;
    for (std::size_t from = 0; from < n;) {
        const std::uint32_t sheet = nodes[from].key.sheet;
        std::size_t to = from;
        std::uint16_t min_col = UINT16_MAX;
        std::uint16_t max_col = 0;
        for (; to < n && nodes[to].key.sheet == sheet; ++to) {
            min_col = std::min(min_col, nodes[to].key.col);
            max_col = std::max(max_col, nodes[to].key.col);
        }
        if (min_col == max_col) {
            // One column: its order is the row order.
            run_chunks((to - from + kChunk - 1) / kChunk, parallel, [&](std::size_t c) {
                for (std::size_t i = from + c * kChunk; i < std::min(to, from + (c + 1) * kChunk);
                     ++i) {
                    const CellKey& k = nodes[i].key;
                    index.col_keys_[i] = col_major(k.sheet, k.row, k.col);
                    index.col_nodes_[i] = static_cast<FormulaId>(i);
                }
            });
            from = to;
            continue;
        }
        starts.assign(std::size_t{max_col} + 2, 0);
        for (std::size_t i = from; i < to; ++i)
            ++starts[nodes[i].key.col + 1];
        for (std::size_t c = 0; c + 1 < starts.size(); ++c)
            starts[c + 1] += starts[c];
        for (std::size_t i = from; i < to; ++i) {
            const CellKey& k = nodes[i].key;
            const std::size_t at = from + starts[k.col]++;
            index.col_keys_[at] = col_major(k.sheet, k.row, k.col);
            index.col_nodes_[at] = static_cast<FormulaId>(i);
        }
        from = to;
    }
    return index;
}

void CellIndex::nodes_in_span(const RefSpan& span, std::vector<FormulaId>& out,
                              std::size_t near) const {
    if (span.sheet_first > span.sheet_last) return;
    if (span.sheet_first == span.sheet_last && span.row_max && span.col_max &&
        *span.row_max == span.row_min && *span.col_max == span.col_min) {
        const std::uint64_t key = row_major(span.sheet_first, span.row_min, span.col_min);
        if (span.row_min >= (1u << kRowBits) || span.sheet_first >= (1u << 28)) return;
        const std::size_t at = lower_bound_near(row_keys_, key, near);
        if (at < row_keys_.size() && row_keys_[at] == key) out.push_back(NodesOf{row_nodes_}[at]);
        return;
    }
    constexpr std::uint64_t kLastRow = (1u << kRowBits) - 1;
    constexpr std::uint64_t kLastCol = 0xFFFF;
    for (std::uint64_t s = span.sheet_first; s <= span.sheet_last && s < (1u << 28); ++s) {
        bool by_column = true;
        if (span.row_max && span.col_max) {
            const std::uint64_t r =
                *span.row_max >= span.row_min ? *span.row_max - span.row_min + 1 : 1;
            const std::uint64_t c =
                *span.col_max >= span.col_min ? *span.col_max - span.col_min + 1 : 1;
            by_column = c <= r;
        } else if (!span.col_max && span.row_max) {
            by_column = false;
        }
        const std::uint64_t row_lo = span.row_min;
        const std::uint64_t row_hi =
            span.row_max ? std::min<std::uint64_t>(*span.row_max, kLastRow) : kLastRow;
        const std::uint64_t col_lo = span.col_min;
        const std::uint64_t col_hi = span.col_max ? *span.col_max : kLastCol;
        if (row_lo > row_hi || col_lo > col_hi) continue;
        if (by_column) {
            if (col_lo == col_hi) {
                take(col_keys_, NodesOf{col_nodes_}, col_major(s, row_lo, col_lo),
                     col_major(s, row_hi, col_lo), out);
            } else {
                walk_lines(col_keys_, NodesOf{col_nodes_}, s, col_lo, col_hi, row_lo, row_hi,
                           kRowBits, out);
            }
        } else if (row_lo == row_hi) {
            take(row_keys_, NodesOf{row_nodes_}, row_major(s, row_lo, col_lo),
                 row_major(s, row_lo, col_hi), out);
        } else {
            walk_lines(row_keys_, NodesOf{row_nodes_}, s, row_lo, row_hi, col_lo, col_hi, 16, out);
        }
    }
}

std::optional<FormulaId> DependencyGraph::id_of(const CellKey& key) const {
    const auto it = std::ranges::lower_bound(nodes, key, {}, &FormulaNode::key);
    if (it == nodes.end() || it->key != key) return std::nullopt;
    return static_cast<FormulaId>(it - nodes.begin());
}

void DependencyGraph::spans_of(FormulaId id, std::vector<RefSpan>& out) const {
    const FormulaNode& node = nodes[id];
    if (node.shape == kNoShape) return;
    const FormulaShape& shape = shapes[node.shape];
    const bool move = node.moved && shape.moves;
    const std::int64_t dr = std::int64_t{node.key.row} - shape.row;
    const std::int64_t dc = std::int64_t{node.key.col} - shape.col;
    for (std::uint32_t i = 0; i < shape.span_count; ++i) {
        const SpanTemplate& t = span_templates[shape.span_first + i];
        if (move && !t.fixed) {
            out.push_back(span_of(moved_area(t.area, dr, dc), t.sheet_first, t.sheet_last));
        } else {
            out.push_back(span_of(t.area, t.sheet_first, t.sheet_last));
        }
    }
}

const Expr* DependencyGraph::tree_of(FormulaId id, Scratch& scratch) const {
    const FormulaNode& node = nodes[id];
    ShapeId shape_id = node.shape;
    bool moved = node.moved;
    if (node.evaluates_other) {
        const auto it = std::ranges::lower_bound(other_trees, id, {}, &OtherTree::node);
        shape_id = it->shape;
        moved = it->moved;
    }
    if (shape_id == kNoShape) return nullptr;
    const FormulaShape& shape = shapes[shape_id];
    const std::int64_t dr = std::int64_t{node.key.row} - shape.row;
    const std::int64_t dc = std::int64_t{node.key.col} - shape.col;
    if (!moved || !shape.moves || (dr == 0 && dc == 0)) return &shape.tree;
    if (scratch.shape != shape_id) {
        scratch.tree = shape.tree;
        scratch.shape = shape_id;
    }
    scratch.tree.move_references_from(shape.tree, dr, dc);
    return &scratch.tree;
}

DependencyGraph build_dependency_graph(const write::WorkbookSpec& spec, const SheetStore& store,
                                       const GraphOptions& options) {
    DependencyGraph g;
    for (std::uint32_t s = 0; s < spec.sheets.size(); ++s)
        for (std::size_t r = 0; r < spec.sheets[s].rows.size(); r += kInputChunkRows)
            g.input_chunks.push_back({s, static_cast<std::uint32_t>(r),
                                      static_cast<std::uint32_t>(std::min(
                                          spec.sheets[s].rows.size(), r + kInputChunkRows)),
                                      0});
    std::vector<std::vector<Input>> found(g.input_chunks.size());
    // Each chunk fills a list of its own and hands it over at the end: the lists' heads lie
    // side by side, and growing them in place would pass their cache lines between threads.
    run_chunks(found.size(), options.parallel, [&](std::size_t c) {
        const InputChunk& chunk = g.input_chunks[c];
        std::vector<Input> mine;
        for_each_input(
            spec, chunk,
            [&](const write::SheetCell&, const write::cell::Formula& f, const CellKey& key) {
                mine.push_back({&f, key});
            });
        found[c] = std::move(mine);
    });
    std::vector<std::size_t> first(found.size());
    std::size_t total = 0;
    for (std::size_t c = 0; c < found.size(); ++c) {
        g.input_chunks[c].first_input = first[c] = total;
        total += found[c].size();
    }
    const std::vector<ShapeBuilder::Assigned> assigned =
        ShapeBuilder(g, store, options).assign(found, first, total);
    // The inputs in number order, chunk by chunk.
    auto for_inputs = [&](auto&& f) {
        std::size_t i = 0;
        for (const auto& chunk : found)
            for (const Input& in : chunk)
                f(i++, in);
    };
    bool in_order = true;
    {
        const CellKey* last = nullptr;
        for_inputs([&](std::size_t, const Input& in) {
            if (last != nullptr && !(*last < in.key)) in_order = false;
            last = &in.key;
        });
    }
    auto add_node = [&](const CellKey& key, std::span<const std::uint32_t> group) {
        // Inputs of one position, in input order: the first's references count, the last that
        // parsed is evaluated and the last says whether a cached value came with it.
        const auto id = static_cast<FormulaId>(g.nodes.size());
        const std::uint32_t first_input = group.front();
        FormulaNode node;
        node.key = key;
        node.shape = assigned[first_input].shape;
        node.moved = assigned[first_input].moved;
        node.opaque = node.shape == kNoShape || g.shapes[node.shape].opaque;
        std::optional<std::uint32_t> evaluated;
        for (const std::uint32_t i : group) {
            node.has_cached = assigned[i].cached;
            if (assigned[i].shape != kNoShape) evaluated = i;
        }
        if (evaluated && *evaluated != first_input) {
            node.evaluates_other = true;
            g.other_trees.push_back({id, assigned[*evaluated].shape, assigned[*evaluated].moved});
        }
        if (node.shape != kNoShape && !node.opaque && g.shapes[node.shape].draws_random)
            g.draws_random = true;
        if (node.evaluates_other && g.shapes[g.other_trees.back().shape].draws_random)
            g.draws_random = true;
        g.nodes.push_back(node);
    };
    if (in_order) {
        // One node an input, made chunk by chunk.
        g.nodes.resize(total);
        std::vector<std::uint8_t> random(found.size(), 0);
        run_chunks(found.size(), options.parallel, [&](std::size_t c) {
            for (std::size_t k = 0; k < found[c].size(); ++k) {
                const std::size_t i = first[c] + k;
                FormulaNode& node = g.nodes[i];
                node.key = found[c][k].key;
                node.shape = assigned[i].shape;
                node.moved = assigned[i].moved;
                node.has_cached = assigned[i].cached;
                node.opaque = node.shape == kNoShape || g.shapes[node.shape].opaque;
                if (!node.opaque && g.shapes[node.shape].draws_random) random[c] = 1;
            }
        });
        g.draws_random = std::ranges::any_of(random, [](std::uint8_t r) { return r != 0; });
    } else {
        g.nodes.reserve(total);
        std::vector<std::pair<CellKey, std::uint32_t>> by_key;
        by_key.reserve(total);
        for_inputs([&](std::size_t i, const Input& in) {
            by_key.emplace_back(in.key, static_cast<std::uint32_t>(i));
        });
        std::ranges::stable_sort(by_key, {}, &std::pair<CellKey, std::uint32_t>::first);
        g.input_nodes.resize(total);
        std::vector<std::uint32_t> group;
        for (std::size_t at = 0; at < by_key.size();) {
            group.clear();
            std::size_t end = at;
            for (; end < by_key.size() && by_key[end].first == by_key[at].first; ++end) {
                group.push_back(by_key[end].second);
                g.input_nodes[by_key[end].second] = static_cast<FormulaId>(g.nodes.size());
            }
            add_node(by_key[at].first, group);
            at = end;
        }
    }
    std::vector<std::vector<Input>>().swap(found);
    g.cells = CellIndex::of_nodes(g.nodes, options.parallel);
    build_precedents(g, {}, options.parallel);
    return g;
}

void build_precedents(DependencyGraph& g, const std::vector<std::pair<FormulaId, FormulaId>>& extra,
                      bool parallel) {
    std::vector<std::pair<FormulaId, FormulaId>> added = extra;
    std::ranges::sort(added);
    const std::size_t n = g.nodes.size();
    // Chunks of nodes build their lists apart, each node's end within its chunk's list in
    // prec_offsets, then the lists join in node order and the ends become offsets.
    constexpr std::size_t kChunk = 4096;
    const std::size_t chunks = (n + kChunk - 1) / kChunk;
    std::vector<std::vector<FormulaId>> lists(chunks);
    g.prec_offsets.assign(n + 1, 0);
    run_chunks(chunks, parallel, [&](std::size_t c) {
        const std::size_t from = c * kChunk;
        const std::size_t to = std::min(n, from + kChunk);
        std::vector<RefSpan> spans;
        std::vector<FormulaId> found;
        std::vector<FormulaId> list;  // handed over at the end, as the inputs' lists are
        auto e = std::ranges::lower_bound(
            added, std::pair<FormulaId, FormulaId>(static_cast<FormulaId>(from), 0));
        for (std::size_t id = from; id < to; ++id) {
            spans.clear();
            found.clear();
            g.spans_of(static_cast<FormulaId>(id), spans);
            for (const RefSpan& span : spans)
                g.cells.nodes_in_span(span, found, id);
            for (; e != added.end() && e->first == id; ++e)
                found.push_back(e->second);
            // Nodes are numbered in key order.
            if (found.size() > 1) {
                std::ranges::sort(found);
                found.erase(std::unique(found.begin(), found.end()), found.end());
            }
            list.insert(list.end(), found.begin(), found.end());
            ensure(list.size() <= UINT32_MAX, "too many precedents");
            g.prec_offsets[id + 1] = static_cast<std::uint32_t>(list.size());
        }
        lists[c] = std::move(list);
    });
    std::size_t total = 0;
    for (const auto& list : lists)
        total += list.size();
    ensure(total <= UINT32_MAX, "too many precedents");
    g.prec.clear();
    g.prec.reserve(total);
    for (std::size_t c = 0; c < chunks; ++c) {
        const auto base = static_cast<std::uint32_t>(g.prec.size());
        for (std::size_t id = c * kChunk + 1; id <= std::min(n, (c + 1) * kChunk); ++id)
            g.prec_offsets[id] += base;
        g.prec.insert(g.prec.end(), lists[c].begin(), lists[c].end());
        std::vector<FormulaId>().swap(lists[c]);
    }
}

}  // namespace belvo::calc
