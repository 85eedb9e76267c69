// Which cached formula results can go stale (see stale_results.hpp). Formulas are read with
// the formula parser, whose references carry their sheets, tables and names already read.
#include "edit/save/stale_results.hpp"

#include <algorithm>
#include <map>
#include <variant>
#include <vector>

#include "base/text.hpp"
#include "calc/parser.hpp"
#include "calc/reach.hpp"
#include "package/formula/future_names.hpp"
#include "package/formula/reference_text.hpp"
#include "package/vocab/defined_name.hpp"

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
        reads.names.insert(package::defined_name_key(n));
    }
    void table(std::string_view t) const { reads.tables.insert(fold_case(t)); }
    // A defined name may be called (a LAMBDA it holds); INDIRECT may read anything.
    void call(std::string_view n) const {
        if (calc::reads_by_text(n)) reads.indirect = true;
        if (!n.empty()) reads.names.insert(package::defined_name_key(n));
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
    // Staleness flows from what is read to what reads it, so each sheet and each name is
    // marked once and each of its readers looked at once: a chain of names, each reading the
    // next, costs its length, not its length squared. Readers 0..n-1 are the sheets'
    // formulas, n + k the k-th name's text.
    const std::size_t n = reads.sheets.size();
    std::map<std::string, std::size_t> sheet_index;
    for (std::size_t i = 0; i < n; ++i)
        sheet_index.emplace(fold_case(reads.sheets[i]), i);
    std::map<std::string, std::vector<std::size_t>> table_sheets;
    for (const auto& [name, sheet] : reads.tables)
        table_sheets[fold_case(name)].push_back(sheet);
    // A name's readers are kept per name key: every definition of a key, whatever its
    // scope, makes them stale.
    std::map<std::string, std::size_t> key_index;
    std::vector<std::size_t> name_key;
    for (const auto& [name, r] : reads.names)
        name_key.push_back(
            key_index.emplace(package::defined_name_key(name), key_index.size()).first->second);

    std::vector<std::vector<std::size_t>> sheet_readers(n);
    std::vector<std::vector<std::size_t>> key_readers(key_index.size());
    std::vector<bool> stale(n + reads.names.size(), false);
    std::vector<std::size_t> pending;
    const auto mark = [&](std::size_t reader) {
        if (stale[reader]) return;
        stale[reader] = true;
        pending.push_back(reader);
    };
    const auto listen = [&](std::size_t reader, const FormulaReads& r) {
        if (r.indirect) mark(reader);
        for (const std::string& s : r.sheets)
            if (const auto it = sheet_index.find(s); it != sheet_index.end())
                sheet_readers[it->second].push_back(reader);
        for (const auto& [first, last] : r.sheet_spans) {
            const auto a = sheet_index.find(first);
            const auto b = sheet_index.find(last);
            if (a == sheet_index.end() || b == sheet_index.end()) continue;
            const auto [low, high] = std::minmax(a->second, b->second);
            for (std::size_t k = low; k <= high; ++k)
                sheet_readers[k].push_back(reader);
        }
        for (const std::string& t : r.tables)
            if (const auto it = table_sheets.find(t); it != table_sheets.end())
                for (const std::size_t k : it->second)
                    if (k < n) sheet_readers[k].push_back(reader);
        for (const std::string& name : r.names)
            if (const auto it = key_index.find(name); it != key_index.end())
                key_readers[it->second].push_back(reader);
    };
    for (std::size_t i = 0; i < std::min(n, reads.sheet_reads.size()); ++i)
        listen(i, reads.sheet_reads[i]);
    for (std::size_t k = 0; k < reads.names.size(); ++k)
        listen(n + k, reads.names[k].second);
    for (std::size_t i = 0; i < std::min(n, edited.size()); ++i)
        if (edited[i]) mark(i);

    std::vector<bool> key_stale(key_index.size(), false);
    while (!pending.empty()) {
        const std::size_t reader = pending.back();
        pending.pop_back();
        if (reader < n) {
            for (const std::size_t next : sheet_readers[reader])
                mark(next);
            continue;
        }
        const std::size_t key = name_key[reader - n];
        if (key_stale[key]) continue;
        key_stale[key] = true;
        for (const std::size_t next : key_readers[key])
            mark(next);
    }
    stale.resize(n);
    return stale;
}

}  // namespace belvo::edit
