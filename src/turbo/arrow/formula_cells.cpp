// Anchors are indexed once by si, with their text's UTF-8 check done once per anchor rather
// than once per child; a block's bytes are checked in one pass and repaired only when needed.
#include "turbo/arrow/formula_cells.hpp"

#include <algorithm>
#include <string>
#include <unordered_map>

#include "base/internal_error.hpp"
#include "base/pool.hpp"
#include "base/utf8.hpp"
#include "package/formula/future_names.hpp"
#include "package/formula/translate.hpp"

namespace belvo::turbo {

namespace {

struct Anchor {
    std::string_view text;  // empty when the anchor's text is not valid UTF-8
};

using AnchorIndex = std::unordered_map<std::uint32_t, Anchor>;

AnchorIndex index_anchors(const FormulaSet& formulas) {
    AnchorIndex index;
    // A group's first anchor, in document order, is its master (FormulaHead::offers_master).
    for (const SharedAnchor& a : formulas.anchors) {
        if (index.contains(a.si)) continue;
        std::string_view text = formulas.texts.get(a.text_id);
        index.emplace(a.si, Anchor{is_utf8(text) ? text : std::string_view()});
    }
    return index;
}

struct Block {
    std::string bytes;
    std::vector<std::uint64_t> ends;  // per record, relative to the block's bytes
};

void translate_block(const FormulaSet& formulas, const AnchorIndex& anchors, std::size_t first,
                     std::size_t last, Block& block) {
    block.bytes.reserve(12 * (last - first));
    block.ends.reserve(last - first);
    for (std::size_t i = first; i < last; ++i) {
        const FormulaRecord& r = formulas.records[i];
        const std::size_t start = block.bytes.size();
        if (r.kind == FormulaKind::Shared) {
            if (auto it = anchors.find(r.si); it != anchors.end())
                package::translate_formula_into(block.bytes, it->second.text, r.anchor_row_delta,
                                                r.anchor_col_delta);
        } else {
            block.bytes.append(formulas.texts.get(r.text_id));
        }
        // A file holds `@` as a call and newer names prefixed; the text read shows them as written.
        if (auto text =
                package::without_storage_prefixes(std::string_view(block.bytes).substr(start))) {
            block.bytes.resize(start);
            block.bytes.append(*text);
        }
        block.ends.push_back(block.bytes.size());
    }
    if (is_utf8(block.bytes)) return;
    // Stored texts are raw bytes of the part: repair record by record so spans stay exact.
    std::string repaired;
    std::uint64_t start = 0;
    for (std::uint64_t& end : block.ends) {
        append_utf8_lossy(repaired, std::string_view(block.bytes).substr(start, end - start));
        start = end;
        end = repaired.size();
    }
    block.bytes = std::move(repaired);
}

}  // namespace

FormulaTexts translate_formula_cells(const FormulaSet& formulas) {
    const AnchorIndex anchors = index_anchors(formulas);
    const std::size_t n = formulas.records.size();
    std::vector<Block> blocks((n + kFormulaBlock - 1) / kFormulaBlock);
    parallel_for(blocks.size(), [&](std::size_t b) {
        const std::size_t first = b * kFormulaBlock;
        translate_block(formulas, anchors, first, std::min(n, first + kFormulaBlock), blocks[b]);
    });

    FormulaTexts out;
    std::size_t total = 0;
    for (const Block& b : blocks)
        total += b.bytes.size();
    out.bytes.reserve(total);
    out.offsets.reserve(n + 1);
    for (Block& b : blocks) {
        const std::uint64_t base = out.bytes.size();
        out.bytes.insert(out.bytes.end(), b.bytes.begin(), b.bytes.end());
        for (std::uint64_t end : b.ends)
            out.offsets.push_back(base + end);
        b = Block();
    }
    return out;
}

std::string_view formula_kind_name(FormulaKind kind) {
    switch (kind) {
        case FormulaKind::Plain:
            return "plain";
        case FormulaKind::Shared:
            return "shared";
        case FormulaKind::Array:
            return "array";
        case FormulaKind::DataTable:
            return "dataTable";
    }
    internal_failure("formula record of unknown kind");
}

}  // namespace belvo::turbo
