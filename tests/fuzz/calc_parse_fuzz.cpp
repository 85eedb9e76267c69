// Fuzzes the formula lexer and parser: tokens tile the text in order, every span (of a
// token, a node or an error) lies inside the text, parsing is deterministic, dependency
// texts are sorted and unique, and nothing crashes or recurses deeply on any input. The
// number coercions and A1 area parsing ride along on the same bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "calc/coerce.hpp"
#include "calc/deps.hpp"
#include "calc/lexer.hpp"
#include "calc/parser.hpp"
#include "calc/refs.hpp"
#include "fuzz_seeds.hpp"

using namespace belvo;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::write_seeds(argc, argv,
                      {"=SUM(A1:B2,Sheet1!C:C,'It''s'!$D$4)", "={1,-2;\"a\",#N/A}",
                       "=_xlfn.XLOOKUP(1,T[[#This Row],[x]],[Book.xlsx]S!A1)", "=-2^2%&\"x\"",
                       "=IF(A1 B1,(A1,B1),1:3)", "=#REF!A1+#N/A", " 50 %%", "=((((1))))"});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    if (auto tokens = calc::lex_formula(text)) {
        std::uint64_t at = 0;
        for (const calc::Token& t : *tokens) {
            fuzz::require(t.start >= at && t.start < t.end && t.end <= size);
            at = t.end;
        }
    } else {
        fuzz::require(tokens.error().start <= tokens.error().end && tokens.error().end <= size);
    }

    auto tree = calc::parse_formula(text);
    if (tree) {
        for (std::size_t id = 0; id < tree->size(); ++id) {
            const calc::ExprNode& n = tree->node(static_cast<calc::NodeId>(id));
            fuzz::require(n.start <= n.end && n.end <= size);
        }
        const calc::Expr copy = *tree;
        fuzz::require(calc::collect_static_refs(copy) == calc::collect_static_refs(*tree));
        auto refs = calc::formula_dependencies(text);
        fuzz::require(refs.has_value());
        fuzz::require(std::is_sorted(refs->begin(), refs->end()) &&
                      std::adjacent_find(refs->begin(), refs->end()) == refs->end());
    } else {
        const calc::ParseError& e = tree.error();
        fuzz::require(!e.message.empty() && e.start <= e.end && e.end <= size);
        fuzz::require(calc::parse_formula(text).error() == e);
    }

    if (auto x = calc::text_to_number(text)) {
        // The 15-digit text of a number reads back as a number.
        fuzz::require(calc::text_to_number(calc::number_to_text(*x)).has_value());
    }
    if (auto area = calc::parse_a1_area(text); auto* a = std::get_if<calc::A1Area>(&area))
        if (auto* cell = std::get_if<calc::A1Cell>(a))
            fuzz::require(
                std::get<calc::A1Area>(calc::parse_a1_area(calc::reference_a1_text(*cell))) == *a);
    return 0;
}
