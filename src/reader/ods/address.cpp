// Address and formula rewriting for ODS defined names. Both walk the text once, left to
// right; quoted sheet names and string literals are copied whole so that their ':', '.',
// ';' or brackets are never read as syntax.
#include "reader/ods/address.hpp"

#include <algorithm>

#include "base/text.hpp"
#include "package/formula/lexical.hpp"

namespace belvo::reader::ods {

namespace {

constexpr std::size_t npos = std::string_view::npos;

// The end of a quoted run starting at `at` (a quote), doubled quotes inside; the text's
// end when it never closes.
std::size_t quoted_end(std::string_view s, std::size_t at) {
    return std::min(package::formula_quoted_end(s, at), s.size());
}

// Offset of the first `c` outside single-quoted runs, or npos.
std::size_t find_unquoted(std::string_view s, char c, std::size_t from = 0) {
    for (std::size_t i = from; i < s.size();) {
        if (s[i] == '\'') {
            i = quoted_end(s, i);
            continue;
        }
        if (s[i] == c) return i;
        ++i;
    }
    return npos;
}

struct Part {
    std::string_view sheet;  // without the absolute marker '$'; empty when not written
    std::string_view cell;
};

// "$Sheet1.$A$1" -> {"Sheet1", "$A$1"}; ".$B$2" -> {"", "$B$2"}.
Part split_part(std::string_view part) {
    std::size_t dot = npos;
    for (std::size_t i = 0; i < part.size();) {
        if (part[i] == '\'') {
            i = quoted_end(part, i);
            continue;
        }
        if (part[i] == '.') dot = i;
        ++i;
    }
    if (dot == npos) return {{}, part};
    std::string_view sheet = part.substr(0, dot);
    if (sheet.starts_with('$')) sheet.remove_prefix(1);
    return {sheet, part.substr(dot + 1)};
}

void append_single(std::string& out, std::string_view address) {
    const std::size_t colon = find_unquoted(address, ':');
    const Part first = split_part(address.substr(0, colon));
    if (colon == npos) {
        if (!first.sheet.empty()) out.append(first.sheet).push_back('!');
        out.append(first.cell);
        return;
    }
    const Part second = split_part(address.substr(colon + 1));
    if (!first.sheet.empty()) {
        out.append(first.sheet);
        if (!second.sheet.empty() && second.sheet != first.sheet) {
            out.push_back(':');
            out.append(second.sheet);
        }
        out.push_back('!');
    }
    out.append(first.cell).push_back(':');
    out.append(second.cell);
}

}  // namespace

std::string range_address_to_a1(std::string_view address) {
    std::string out;
    std::size_t i = 0;
    while (i < address.size()) {
        while (i < address.size() && address[i] == ' ')
            ++i;
        if (i >= address.size()) break;
        std::size_t end = find_unquoted(address, ' ', i);
        if (end == npos) end = address.size();
        if (!out.empty()) out.push_back(',');
        append_single(out, address.substr(i, end - i));
        i = end;
    }
    return out;
}

std::string formula_to_a1(std::string_view formula) {
    // "of:=", "oooc:=": a namespace prefix of letters before the '='.
    const std::size_t colon = formula.find(':');
    if (colon != npos && colon + 1 < formula.size() && formula[colon + 1] == '=') {
        bool letters = colon > 0;
        for (std::size_t i = 0; i < colon; ++i)
            letters = letters && is_ascii_letter(formula[i]);
        if (letters) formula.remove_prefix(colon + 1);
    }
    if (formula.starts_with('=')) formula.remove_prefix(1);
    std::string out;
    out.reserve(formula.size());
    for (std::size_t i = 0; i < formula.size();) {
        const char c = formula[i];
        if (c == '"') {
            const std::size_t end = quoted_end(formula, i);
            out.append(formula.substr(i, end - i));
            i = end;
        } else if (c == '[') {
            std::size_t close = find_unquoted(formula, ']', i + 1);
            if (close == npos) close = formula.size();
            append_single(out, formula.substr(i + 1, close - i - 1));
            i = close + 1;
        } else if (c == '$' && i + 1 < formula.size() && formula[i + 1] == '$') {
            // "$$Name" marks a name as a name; A1 text writes it bare.
            i += 2;
        } else {
            out.push_back(c == ';' ? ',' : c);
            ++i;
        }
    }
    return out;
}

}  // namespace belvo::reader::ods
