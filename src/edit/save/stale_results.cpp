// Which cached formula results can go stale (see stale_results.hpp). Formulas are read with
// the formula lexer, whose name tokens carry sheet qualifiers, table references and names.
#include "edit/save/stale_results.hpp"

#include <algorithm>
#include <map>
#include <optional>

#include "base/text.hpp"
#include "calc/lexer.hpp"

namespace belvo::edit {

namespace {

// The sheet part of a name token qualified with '!' ("Sheet1" of Sheet1!A1, "It's" of
// 'It''s'!A1): none for an unqualified token, an empty text for a reference into another
// workbook.
std::optional<std::string> qualifier(std::string_view token) {
    bool quoted = false;
    for (std::size_t i = 0; i < token.size(); ++i) {
        const char c = token[i];
        if (c == '\'') {
            quoted = !quoted;
        } else if (c == '!' && !quoted) {
            std::string_view sheet = token.substr(0, i);
            std::string out;
            if (sheet.size() >= 2 && sheet.front() == '\'' && sheet.back() == '\'') {
                sheet = sheet.substr(1, sheet.size() - 2);
                for (std::size_t k = 0; k < sheet.size(); ++k) {
                    out.push_back(sheet[k]);
                    if (sheet[k] == '\'' && k + 1 < sheet.size() && sheet[k + 1] == '\'') ++k;
                }
            } else {
                out = std::string(sheet);
            }
            if (out.starts_with('[')) return std::string();
            return out;
        }
    }
    return std::nullopt;
}

std::string_view without_prefix(std::string_view name) {
    for (std::string_view prefix : {"_xlfn.", "_xlws."}) {
        if (name.size() > prefix.size() &&
            equals_ignoring_ascii_case(name.substr(0, prefix.size()), prefix)) {
            name.remove_prefix(prefix.size());
        }
    }
    return name;
}

}  // namespace

void FormulaReads::add_formula(std::string_view text) {
    text = trim_white_space(text);
    const auto tokens = calc::lex_formula(text);
    if (!tokens) {
        indirect = true;
        return;
    }
    const std::vector<calc::Token>& t = *tokens;
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i].kind != calc::TokenKind::Name) continue;
        const std::string_view token = t[i].text(text);
        const bool call = i + 1 < t.size() && t[i + 1].kind == calc::TokenKind::LeftParen;
        if (call) {
            if (equals_ignoring_ascii_case(without_prefix(token), "INDIRECT")) indirect = true;
            continue;
        }
        if (const auto sheet = qualifier(token)) {
            if (sheet->empty()) continue;
            sheets.insert(fold_case(*sheet));
            // Sheet1:Sheet3!A1 reads every sheet between the two.
            if (i >= 2 && t[i - 1].kind == calc::TokenKind::Colon &&
                t[i - 2].kind == calc::TokenKind::Name && !qualifier(t[i - 2].text(text))) {
                sheet_spans.emplace_back(fold_case(t[i - 2].text(text)), fold_case(*sheet));
            }
            continue;
        }
        if (const std::size_t bracket = token.find('['); bracket != std::string_view::npos) {
            if (bracket > 0) tables.insert(fold_case(token.substr(0, bracket)));
            continue;
        }
        names.insert(fold_case(token));
    }
}

std::vector<bool> stale_sheets(const WorkbookReads& reads, const std::vector<bool>& edited) {
    const std::size_t n = reads.sheets.size();
    std::map<std::string, std::size_t> sheet_index;
    for (std::size_t i = 0; i < n; ++i)
        sheet_index.emplace(fold_case(reads.sheets[i]), i);
    std::map<std::string, std::vector<std::size_t>> table_sheets;
    for (const auto& [name, sheet] : reads.tables)
        table_sheets[fold_case(name)].push_back(sheet);
    std::vector<std::string> name_keys;
    for (const auto& [name, r] : reads.names)
        name_keys.push_back(fold_case(name));

    std::vector<bool> stale = edited;
    stale.resize(n, false);
    std::vector<bool> stale_names(reads.names.size(), false);
    std::set<std::string> stale_name_keys;

    const auto reads_stale = [&](const FormulaReads& r) {
        if (r.indirect) return true;
        for (const std::string& s : r.sheets) {
            const auto it = sheet_index.find(s);
            if (it != sheet_index.end() && stale[it->second]) return true;
        }
        for (const auto& [first, last] : r.sheet_spans) {
            const auto a = sheet_index.find(first);
            const auto b = sheet_index.find(last);
            if (a == sheet_index.end() || b == sheet_index.end()) continue;
            const auto [low, high] = std::minmax(a->second, b->second);
            for (std::size_t k = low; k <= high; ++k)
                if (stale[k]) return true;
        }
        for (const std::string& t : r.tables) {
            const auto it = table_sheets.find(t);
            if (it == table_sheets.end()) continue;
            for (std::size_t k : it->second)
                if (k < n && stale[k]) return true;
        }
        for (const std::string& name : r.names)
            if (stale_name_keys.contains(name)) return true;
        return false;
    };

    // Each round marks at least one more sheet or name, or ends.
    for (bool grew = true; grew;) {
        grew = false;
        for (std::size_t k = 0; k < reads.names.size(); ++k) {
            if (stale_names[k] || !reads_stale(reads.names[k].second)) continue;
            stale_names[k] = true;
            stale_name_keys.insert(name_keys[k]);
            grew = true;
        }
        for (std::size_t i = 0; i < n; ++i) {
            if (stale[i] || i >= reads.sheet_reads.size() || !reads_stale(reads.sheet_reads[i]))
                continue;
            stale[i] = true;
            grew = true;
        }
    }
    return stale;
}

}  // namespace belvo::edit
