// The checks of each part, window by window, and the joining of every check's findings in
// the order the checks would run one after another.
#include "validate/part_checks.hpp"

#include <algorithm>
#include <map>
#include <utility>

#include "base/pool.hpp"
#include "base/strcat.hpp"
#include "validate/content_types.hpp"
#include "validate/entry_reads.hpp"
#include "validate/relationship_check.hpp"
#include "validate/sheet_check.hpp"
#include "validate/xml_check.hpp"

namespace belvo::validate {

// Window by window: a window holds the parts side by side while their inflated bytes stay
// within kCheckWindowBytes beside the largest part; its large parts are inflated on all cores
// one after another while the others inflate beside them on the pool, then all of them are
// checked at once (a large part in pieces). The shared strings come first: the worksheets are
// checked against their count, taken from the same read. Every task fills its own report.
PartChecks check_parts(PackageValidation& out, bool with_plan) {
    const std::vector<PartMap::Part>& parts = out.parts.parts();
    PartChecks checks;
    // Parts that share one payload's bytes are balanced once.
    checks.scanned.resize(parts.size());
    std::map<std::pair<const std::string*, std::uint64_t>, std::size_t> first_of;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const auto key =
            parts[i].data ? std::pair(parts[i].data.get(), std::uint64_t{0})
                          : std::pair<const std::string*, std::uint64_t>(nullptr, parts[i].offset);
        checks.scanned[i] = first_of.try_emplace(key, i).first->second;
    }
    checks.faults.resize(parts.size());
    checks.sheets.resize(parts.size());
    checks.uses.resize(parts.size());
    SheetContext context;
    const auto check_bytes = [&](std::size_t i, std::string_view bytes, package::TextFault fault) {
        const PartMap::Part& part = parts[i];
        const bool first = checks.scanned[i] == i;
        if (out.parts.layout().is_worksheet(part.name)) {
            PartChecks::Outcome& o = checks.sheets[i];
            check_worksheet(part.name, bytes, worksheet_cuts(bytes), context, o.report,
                            with_plan ? &o.plan : nullptr, first ? &checks.faults[i] : nullptr);
        } else if (first) {
            checks.faults[i] = xml_fault(bytes, markup_cuts(bytes));
        }
        // Text read past what its encoding allows is no XML, however its tags balance.
        if (first && fault != package::TextFault::None)
            checks.faults[i] = std::string(package::text_fault_message(fault));
        check_sheet_rel_ids(out.parts, part.name, bytes, checks.uses[i]);
    };
    // The parts in the order they are read: the shared strings first where they are read
    // here, then the map's order. A part whose bytes another part's balance covers is read
    // only when it is a sheet.
    const std::string sst = out.parts.stored_name(out.parts.layout().parts.shared_strings);
    std::optional<std::size_t> sst_at;
    for (std::size_t i = 0; i < parts.size() && !sst_at; ++i)
        if (parts[i].name == sst) sst_at = i;
    if (sst_at && (parts[*sst_at].data || checks.scanned[*sst_at] != *sst_at ||
                   out.parts.layout().is_sheet(sst)))
        sst_at.reset();
    std::vector<std::size_t> order;
    if (sst_at) order.push_back(*sst_at);
    for (std::size_t i = 0; i < parts.size(); ++i)
        if (i != sst_at && (checks.scanned[i] == i || out.parts.layout().is_sheet(parts[i].name)))
            order.push_back(i);
    if (!sst_at) context = sheet_context(out.parts);
    const auto held_size = [&](std::size_t i) { return parts[i].data ? 0 : parts[i].size; };
    std::uint64_t largest = 0;
    for (const std::size_t i : order)
        largest = std::max(largest, held_size(i));
    const std::uint64_t window = largest + kCheckWindowBytes;
    std::vector<PartMap::Text> bytes(parts.size());
    for (std::size_t from = 0; from < order.size();) {
        std::size_t to = from;
        std::uint64_t in_hand = 0;
        while (to < order.size()) {
            const std::uint64_t size = held_size(order[to]);
            // A window takes its first part whatever size that declares.
            if (to > from && in_hand + size > window) break;
            in_hand += size;
            ++to;
        }
        const std::span<const std::size_t> here(order.data() + from, to - from);
        inflate_each(
            here,
            [&](std::size_t i) {
                return !parts[i].data &&
                       package::inflates_on_all_cores(parts[i].method, parts[i].compressed);
            },
            [&](std::size_t i) { bytes[i] = out.parts.load_text(parts[i]); });
        if (from == 0 && sst_at) {
            const std::shared_ptr<std::string>& strings = bytes[*sst_at].text;
            context = sheet_context(out.parts, strings ? std::string_view(*strings) : "");
        }
        parallel_for(here.size(), [&](std::size_t k) {
            const std::size_t i = here[k];
            if (bytes[i].text) check_bytes(i, *bytes[i].text, bytes[i].fault);
            bytes[i] = {};
        });
        from = to;
    }
    return checks;
}

void report_workbook_checks(PackageValidation& out, const EntryNames& names, bool with_plan,
                            PartChecks& checks, std::span<const std::string> checked) {
    const std::vector<PartMap::Part>& parts = out.parts.parts();
    // A part that did not inflate is gone from the map; its checks found nothing.
    std::vector<std::size_t> now;
    std::vector<ValidationReport> uses;
    for (std::size_t i = 0, j = 0; i < checked.size(); ++i) {
        if (j < parts.size() && parts[j].name == checked[i]) {
            now.push_back(i);
            uses.push_back(std::move(checks.uses[i]));
            ++j;
        }
    }
    PartChecks::Outcome package_checks;
    std::vector<RepairPlanItem>* package_plan = with_plan ? &package_checks.plan : nullptr;
    check_content_types(out.parts, names, package_checks.report, package_plan);
    check_relationships(out.parts, names, package_checks.report, package_plan, uses);

    for (const std::size_t i : now)
        if (const auto& fault = checks.faults[checks.scanned[i]])
            out.report.push(FindingCode::XmlNotWellformed, Severity::Error, checked[i],
                            std::nullopt, cat("XML is not well-formed: ", *fault));
    const auto join = [&](PartChecks::Outcome& o) {
        for (Finding& f : o.report.findings)
            out.report.push(std::move(f));
        std::vector<Finding>().swap(o.report.findings);
        for (RepairPlanItem& item : o.plan)
            out.plan.push_back(std::move(item));
        std::vector<RepairPlanItem>().swap(o.plan);
    };
    join(package_checks);
    for (const std::size_t i : now)
        join(checks.sheets[i]);
}

}  // namespace belvo::validate
