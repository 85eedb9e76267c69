// The formula lexer over the one token stream of formula text.
#include "calc/lexer.hpp"

namespace belvo::calc {

Expected<std::vector<Token>, ParseError> lex_formula(std::string_view text) {
    auto tokens = package::tokenize_formula(text);
    if (!tokens) {
        return std::unexpected(ParseError{"lex error #VALUE!", tokens.error().start,
                                          tokens.error().end, ParseError::Kind::Lex});
    }
    return std::move(*tokens);
}

}  // namespace belvo::calc
