// The prefixes are inserted at token starts found in one pass over the token stream; the
// bound names of LET and LAMBDA are known only when their call closes, so insertions are
// collected and applied at the end.
#include "package/formula/future_names.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "base/text.hpp"
#include "package/formula/single.hpp"
#include "package/formula/tokens.hpp"

namespace belvo::package {

namespace {

// Functions that are not in the original function set, sorted; SORT and FILTER are apart
// (their prefix differs).
constexpr std::array<std::string_view, 146> kFuture = {
    "ACOT",
    "ACOTH",
    "AGGREGATE",
    "ARABIC",
    "ARRAYTOTEXT",
    "BASE",
    "BETA.DIST",
    "BETA.INV",
    "BINOM.DIST",
    "BINOM.DIST.RANGE",
    "BINOM.INV",
    "BITAND",
    "BITLSHIFT",
    "BITOR",
    "BITRSHIFT",
    "BITXOR",
    "BYCOL",
    "BYROW",
    "CEILING.MATH",
    "CEILING.PRECISE",
    "CHISQ.DIST",
    "CHISQ.DIST.RT",
    "CHISQ.INV",
    "CHISQ.INV.RT",
    "CHISQ.TEST",
    "CHOOSECOLS",
    "CHOOSEROWS",
    "COMBINA",
    "CONCAT",
    "CONFIDENCE.NORM",
    "CONFIDENCE.T",
    "COT",
    "COTH",
    "COVARIANCE.P",
    "COVARIANCE.S",
    "CSC",
    "CSCH",
    "DAYS",
    "DECIMAL",
    "DROP",
    "ENCODEURL",
    "ERF.PRECISE",
    "ERFC.PRECISE",
    "EXPAND",
    "EXPON.DIST",
    "F.DIST",
    "F.DIST.RT",
    "F.INV",
    "F.INV.RT",
    "F.TEST",
    "FLOOR.MATH",
    "FLOOR.PRECISE",
    "FORECAST.LINEAR",
    "FORMULATEXT",
    "GAMMA",
    "GAMMA.DIST",
    "GAMMA.INV",
    "GAMMALN.PRECISE",
    "GAUSS",
    "HSTACK",
    "HYPGEOM.DIST",
    "IFNA",
    "IFS",
    "IMAGE",
    "IMCOSH",
    "IMCOT",
    "IMCSC",
    "IMCSCH",
    "IMSEC",
    "IMSECH",
    "IMSINH",
    "IMTAN",
    "ISFORMULA",
    "ISOMITTED",
    "ISOWEEKNUM",
    "LAMBDA",
    "LET",
    "LOGNORM.DIST",
    "LOGNORM.INV",
    "MAKEARRAY",
    "MAP",
    "MAXIFS",
    "MINIFS",
    "MODE.MULT",
    "MODE.SNGL",
    "MUNIT",
    "NEGBINOM.DIST",
    "NORM.DIST",
    "NORM.INV",
    "NORM.S.DIST",
    "NORM.S.INV",
    "NUMBERVALUE",
    "PDURATION",
    "PERCENTILE.EXC",
    "PERCENTILE.INC",
    "PERCENTRANK.EXC",
    "PERCENTRANK.INC",
    "PERMUTATIONA",
    "PHI",
    "POISSON.DIST",
    "QUARTILE.EXC",
    "QUARTILE.INC",
    "RANDARRAY",
    "RANK.AVG",
    "RANK.EQ",
    "REDUCE",
    "RRI",
    "SCAN",
    "SEC",
    "SECH",
    "SEQUENCE",
    "SHEET",
    "SHEETS",
    "SINGLE",
    "SKEW.P",
    "SORTBY",
    "STDEV.P",
    "STDEV.S",
    "SWITCH",
    "T.DIST",
    "T.DIST.2T",
    "T.DIST.RT",
    "T.INV",
    "T.INV.2T",
    "T.TEST",
    "TAKE",
    "TEXTAFTER",
    "TEXTBEFORE",
    "TEXTJOIN",
    "TEXTSPLIT",
    "TOCOL",
    "TOROW",
    "UNICHAR",
    "UNICODE",
    "UNIQUE",
    "VALUETOTEXT",
    "VAR.P",
    "VAR.S",
    "VSTACK",
    "WEIBULL.DIST",
    "WRAPCOLS",
    "WRAPROWS",
    "XLOOKUP",
    "XMATCH",
    "XOR",
    "Z.TEST",
};

constexpr std::string_view kFn = "_xlfn.";
constexpr std::string_view kWs = "_xlfn._xlws.";
constexpr std::string_view kPm = "_xlpm.";

bool starts_with_ignoring_case(std::string_view s, std::string_view prefix) {
    return s.size() > prefix.size() &&
           equals_ignoring_ascii_case(s.substr(0, prefix.size()), prefix);
}

std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = ascii_upper(c);
    return out;
}

std::string_view prefix_for_call(std::string_view upper_name) {
    if (upper_name == "SORT" || upper_name == "FILTER") return kWs;
    if (std::ranges::binary_search(kFuture, upper_name)) return kFn;
    return {};
}

struct Insertion {
    std::uint64_t at;
    std::string_view prefix;
};

// An open LET or LAMBDA call: which tokens stand alone as an argument, so the ones that
// name a parameter are known when it closes.
struct Binder {
    bool let;
    std::vector<std::size_t> lone;  // per argument: the index of its only Name token, or npos
    std::size_t first_of_arg;       // token index where the current argument starts
};

constexpr std::size_t npos = static_cast<std::size_t>(-1);

}  // namespace

std::string_view without_storage_prefix(std::string_view name) {
    for (std::string_view prefix : {kWs, kFn, std::string_view("_xlws."), kPm})
        if (starts_with_ignoring_case(name, prefix)) return name.substr(prefix.size());
    return name;
}

std::string_view without_parameter_prefix(std::string_view name) {
    return starts_with_ignoring_case(name, kPm) ? name.substr(kPm.size()) : name;
}

std::optional<std::string> add_storage_prefixes(std::string_view formula) {
    // Only a call gets a prefix, or binds a name that does.
    if (formula.find('(') == std::string_view::npos) return std::nullopt;
    auto tokens = tokenize_formula(formula);
    if (!tokens) return std::nullopt;
    const std::vector<FormulaToken>& ts = *tokens;
    std::vector<Insertion> inserts;
    std::vector<Binder> binders;
    // Open groups: npos for a group that is no binder, else the index into `binders`.
    std::vector<std::size_t> groups;
    auto lone_name = [&](const Binder& b, std::size_t end) {
        return end == b.first_of_arg + 1 && ts[b.first_of_arg].kind == FormulaTokenKind::Name
                   ? b.first_of_arg
                   : npos;
    };
    auto is_call = [&](std::size_t k) {
        return k + 1 < ts.size() && ts[k + 1].kind == FormulaTokenKind::LeftParen &&
               ts[k + 1].start == ts[k].end;
    };
    for (std::size_t k = 0; k < ts.size(); ++k) {
        const FormulaToken& t = ts[k];
        switch (t.kind) {
            case FormulaTokenKind::Name: {
                if (!is_call(k)) break;
                const std::string_view name = t.text(formula);
                const std::string bare = upper(without_storage_prefix(name));
                if (bare.size() == name.size()) {
                    const std::string_view prefix = prefix_for_call(bare);
                    if (!prefix.empty()) inserts.push_back({t.start, prefix});
                }
                if (bare == "LET" || bare == "LAMBDA") {
                    binders.push_back({bare == "LET", {}, k + 2});
                    groups.push_back(binders.size() - 1);
                    ++k;  // its '('
                }
                break;
            }
            case FormulaTokenKind::LeftParen:
            case FormulaTokenKind::LeftBrace:
                groups.push_back(npos);
                break;
            case FormulaTokenKind::Comma:
                if (!groups.empty() && groups.back() != npos) {
                    Binder& b = binders[groups.back()];
                    b.lone.push_back(lone_name(b, k));
                    b.first_of_arg = k + 1;
                }
                break;
            case FormulaTokenKind::RightParen:
            case FormulaTokenKind::RightBrace: {
                if (groups.empty()) break;
                const std::size_t g = groups.back();
                groups.pop_back();
                if (g == npos) break;
                Binder& b = binders[g];
                b.lone.push_back(lone_name(b, k));
                // LAMBDA: every argument but the body; LET: each name of a name-value pair.
                std::vector<std::string> bound;
                std::size_t first_bound = k;
                const std::size_t params = b.lone.size() - 1;
                for (std::size_t a = 0; a < params; ++a) {
                    if (b.let && a % 2 == 1) continue;
                    const std::size_t at = b.lone[a];
                    if (at == npos) continue;
                    const std::string_view name = ts[at].text(formula);
                    if (without_storage_prefix(name).size() != name.size()) continue;
                    bound.push_back(upper(name));
                    first_bound = std::min(first_bound, at);
                }
                // Every use inside the call, from its first binding on, names the parameter.
                for (std::size_t u = first_bound; u < k; ++u) {
                    if (ts[u].kind != FormulaTokenKind::Name) continue;
                    if (std::ranges::find(bound, upper(ts[u].text(formula))) != bound.end())
                        inserts.push_back({ts[u].start, kPm});
                }
                break;
            }
            default:
                break;
        }
    }
    if (inserts.empty()) return std::nullopt;
    std::ranges::sort(inserts, {}, &Insertion::at);
    std::string out;
    out.reserve(formula.size() + inserts.size() * kWs.size());
    std::uint64_t from = 0;
    for (std::size_t i = 0; i < inserts.size(); ++i) {
        if (i > 0 && inserts[i].at == inserts[i - 1].at) continue;
        out.append(formula.substr(from, inserts[i].at - from));
        out.append(inserts[i].prefix);
        from = inserts[i].at;
    }
    out.append(formula.substr(from));
    return out;
}

std::optional<std::string> without_storage_prefixes(std::string_view stored) {
    auto at = single_to_at(stored);
    const std::string_view text = at ? std::string_view(*at) : stored;
    // Most texts hold no prefix: they are answered without tokens.
    if (text.find("_xl") == std::string_view::npos && text.find("_XL") == std::string_view::npos)
        return at;
    auto tokens = tokenize_formula(text);
    if (!tokens) return at;
    const std::vector<FormulaToken>& ts = *tokens;
    std::string out;
    std::uint64_t from = 0;
    for (std::size_t k = 0; k < ts.size(); ++k) {
        const FormulaToken& t = ts[k];
        if (t.kind != FormulaTokenKind::Name) continue;
        const std::string_view name = t.text(text);
        const std::string_view bare = without_storage_prefix(name);
        const std::size_t cut = name.size() - bare.size();
        if (cut == 0) continue;
        // Only the prefixes the writer adds go: a stored `_xlfn.` name the table does not
        // know keeps its prefix, so writing the text back keeps the file's meaning.
        if (cut != kPm.size() || !starts_with_ignoring_case(name, kPm)) {
            const bool call = k + 1 < ts.size() && ts[k + 1].kind == FormulaTokenKind::LeftParen;
            if (!call || prefix_for_call(upper(bare)).size() != cut) continue;
        }
        out.append(text.substr(from, t.start - from));
        from = t.start + cut;
    }
    if (from == 0) return at;
    out.append(text.substr(from));
    return out;
}

std::string_view with_storage_prefixes(std::string_view formula, std::string& buffer) {
    auto stored = add_storage_prefixes(formula);
    if (!stored) return formula;
    buffer = std::move(*stored);
    return buffer;
}

}  // namespace belvo::package
