// Which cached formula results can go stale (see stale_results.hpp). Formulas are read with
// the formula parser, whose references carry their sheets, tables and names already read.
#include "edit/save/stale_results.hpp"

#include <algorithm>
#include <map>
#include <variant>

#include "base/text.hpp"
#include "calc/parser.hpp"
#include "package/formula/future_names.hpp"
#include "package/formula/reference_text.hpp"

namespace belvo::edit {

namespace {

struct ReadsOf {
    FormulaReads& reads;

    void operator()(const calc::LocalAreaRef&) const {}
    void operator()(const calc::SheetAreaRef& r) const { sheet(r.sheet); }
    // Sheet1:Sheet3!A1 reads every sheet between the two.
    void operator()(const calc::SheetSpanRef& r) const { span(r.first, r.last); }
    void operator()(const calc::NameRef& r) const { name(r.name, r.scope); }
    void operator()(const calc::StructuredRef& r) const { table(r.table); }
    void operator()(const calc::ExternalRef&) const {}

    void sheet(std::string_view s) const { reads.sheets.insert(fold_case(s)); }
    void span(std::string_view first, std::string_view last) const {
        reads.sheets.insert(fold_case(last));
        reads.sheet_spans.emplace_back(fold_case(first), fold_case(last));
    }
    void name(std::string_view n, const std::optional<std::string>& scope) const {
        if (scope) sheet(*scope);
        reads.names.insert(fold_case(n));
    }
    void table(std::string_view t) const { reads.tables.insert(fold_case(t)); }
    // A defined name may be called (a LAMBDA it holds); INDIRECT may read anything.
    void call(std::string_view n) const {
        if (equals_ignoring_ascii_case(n, "INDIRECT")) reads.indirect = true;
        if (!n.empty()) reads.names.insert(fold_case(n));
    }
};

// Text the parser does not take whole (a table's this-row reference without its table, an
// intersection) is read operand by operand, as the parser reads each.
bool add_operands(std::string_view text, const ReadsOf& add) {
    using Kind = package::ReferenceText::Kind;
    return package::for_each_operand(
               text,
               [&](const package::FormulaOperand& op) {
                   if (op.call) {
                       add.call(package::without_storage_prefix(
                           trim_white_space(text.substr(op.begin, op.end - op.begin))));
                       return;
                   }
                   const package::ReferenceText& r = op.reading;
                   switch (r.kind) {
                       case Kind::Area:
                           if (r.qualifier.kind == package::SheetKind::Sheet) add.sheet(r.sheet);
                           if (r.qualifier.kind == package::SheetKind::SheetSpan) {
                               const auto [first, last] = r.sheet_span();
                               add.span(first, last);
                           }
                           break;
                       case Kind::Structured:
                           add.table(r.structured->table);
                           break;
                       case Kind::Name:
                           add.name(r.rest, r.qualifier.kind == package::SheetKind::Sheet
                                                ? std::optional<std::string>(r.sheet)
                                                : std::nullopt);
                           break;
                       default:
                           break;
                   }
               })
        .has_value();
}

}  // namespace

void FormulaReads::add_formula(std::string_view text) {
    const ReadsOf add{*this};
    const auto tree = calc::parse_formula(text);
    if (!tree) {
        // Text that does not even lex may read anything.
        if (!add_operands(text, add)) indirect = true;
        return;
    }
    walk_preorder(*tree, [&](calc::NodeId, const calc::ExprNode& n) {
        if (n.kind == calc::ExprKind::Ref) std::visit(add, tree->reference(n));
        if (n.kind == calc::ExprKind::Call) add.call(tree->call_name(n));
    });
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
