// Shapes found and made for every formula input (see shape_builder.hpp).
#include "calc/graph/shape_builder.hpp"

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "calc/graph/moving_text.hpp"
#include "calc/parser.hpp"
#include "calc/store/chunks.hpp"

namespace belvo::calc {

namespace {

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

// Shapes are found per input: first by the exact text on its sheet (the shape's own tree),
// then by the key of its parsed tree (the shape's tree moved). Inputs are taken in batches:
// each input of a batch is looked up and, when new, parsed on the pool; the batch's new
// shapes are then made on the calling thread in input order, so the shapes and their cells
// do not depend on the threads.
class ShapeBuilder {
  public:
    ShapeBuilder(DependencyGraph& g, const SheetStore& store, const GraphOptions& options)
        : g_(g), store_(store), options_(options) {}

    using Assigned = AssignedShape;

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
                    // The records lie apart on the heap: ask for one a few inputs ahead
                    // (`find` reads its text, its kind and its cached value).
                    if (k + kAhead < task.to) write::prefetch(*inputs[k + kAhead].formula);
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
        static constexpr std::size_t kSlots = 16;
        std::array<Slot, kSlots> slots{};
        std::size_t next = 0;
        std::size_t last = 0;  // the slot met last, tried first
        template <class F>
        bool any_of(const CellKey& k, F&& f) const {
            for (std::size_t n = 0; n < kSlots; ++n) {
                const Slot& s = slots[(last + n) % kSlots];
                if (s.shape != kNoShape && s.sheet == k.sheet && s.col == k.col && f(s.shape))
                    return true;
            }
            return false;
        }
        void note(const CellKey& k, ShapeId shape) {
            if (shape == kNoShape) return;
            for (std::size_t n = 0; n < kSlots; ++n) {
                const std::size_t i = (last + n) % kSlots;
                const Slot& s = slots[i];
                if (s.shape == shape && s.sheet == k.sheet && s.col == k.col) {
                    last = i;
                    return;
                }
            }
            slots[next] = {k.sheet, k.col, shape};
            last = next;
            next = (next + 1) % kSlots;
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
        const std::string* range = write::dynamic_array_range(*in.formula);
        out.names_spill = range != nullptr;
        out.spilled = range != nullptr && range->find(':') != std::string::npos;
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
        shape.span_first = static_cast<std::uint32_t>(g_.span_templates.size());
        const CollectedReads reads =
            collect_expr_refs(shape.tree, in.key.sheet, store_, g_.span_templates);
        shape.opaque = reads.opaque;
        shape.draws_random = reads.draws_random;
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

}  // namespace

std::vector<AssignedShape> assign_shapes(DependencyGraph& g, const SheetStore& store,
                                         const GraphOptions& options,
                                         const std::vector<std::vector<Input>>& chunks,
                                         const std::vector<std::size_t>& first, std::size_t total) {
    return ShapeBuilder(g, store, options).assign(chunks, first, total);
}

}  // namespace belvo::calc
