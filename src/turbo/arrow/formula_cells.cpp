// Each master's text is checked as UTF-8 once rather than once per member; a block's bytes
// are checked in one pass and repaired only when needed.
#include "turbo/arrow/formula_cells.hpp"

#include <algorithm>
#include <string>

#include "base/internal_error.hpp"
#include "base/pool.hpp"
#include "base/utf8.hpp"
#include "package/formula/future_names.hpp"
#include "package/formula/translate.hpp"

namespace belvo::turbo {

namespace {

// Each master's text by its name (its place in FormulaSet::masters); empty when the text is
// not valid UTF-8.
std::vector<std::string_view> master_texts(const FormulaSet& formulas) {
    std::vector<std::string_view> texts;
    texts.reserve(formulas.masters.size());
    for (const SharedMaster& m : formulas.masters) {
        const std::string_view text = formulas.texts.get(m.text_id);
        texts.push_back(is_utf8(text) ? text : std::string_view());
    }
    return texts;
}

struct Block {
    std::string bytes;
    std::vector<std::uint64_t> ends;  // per record, relative to the block's bytes
};

void translate_block(const FormulaSet& formulas, const std::vector<std::string_view>& masters,
                     std::size_t first, std::size_t last, Block& block) {
    block.bytes.reserve(12 * (last - first));
    block.ends.reserve(last - first);
    for (std::size_t i = first; i < last; ++i) {
        const FormulaRecord& r = formulas.records[i];
        const std::size_t start = block.bytes.size();
        if (r.kind == FormulaKind::Shared) {
            if (const auto m = formulas.groups.master(r.si))
                package::translate_formula_into(block.bytes, masters[*m], r.master_row_delta,
                                                r.master_col_delta);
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
    const std::vector<std::string_view> masters = master_texts(formulas);
    const std::size_t n = formulas.records.size();
    std::vector<Block> blocks((n + kFormulaBlock - 1) / kFormulaBlock);
    parallel_for(blocks.size(), [&](std::size_t b) {
        const std::size_t first = b * kFormulaBlock;
        translate_block(formulas, masters, first, std::min(n, first + kFormulaBlock), blocks[b]);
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
