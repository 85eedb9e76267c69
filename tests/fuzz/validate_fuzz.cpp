// Fuzzes validation from bytes: the input is both a whole file and the first worksheet of an
// otherwise valid package. Validation must never crash, its counts must match its findings,
// every finding must carry a code of the table, and a second run must give the same
// report, finding for finding. Checked in small pieces, the input as a worksheet and as XML
// must give what it gives whole, and the tag balance found in the walk of its cells must be
// the markup walk's.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_seeds.hpp"
#include "package_bound.hpp"
#include "validate/sheet_check.hpp"
#include "validate/validate.hpp"
#include "validate/xml_check.hpp"
#include "xlsx_fixture.hpp"

using namespace belvo;

namespace {

std::string flatten(const validate::ValidationReport& report) {
    std::string out;
    for (const auto& f : report.findings)
        out += std::to_string(static_cast<int>(f.code)) + "|" + f.part + "|" +
               f.location.value_or("-") + "|" + f.message + "\n";
    return out;
}

void check(std::string bytes) {
    auto shared = std::make_shared<const std::string>(std::move(bytes));
    const validate::PackageValidation first = validate::validate_bytes(shared);
    const validate::ValidationReport& r = first.report;
    std::uint64_t counts[3] = {0, 0, 0};
    for (const auto& f : r.findings) {
        fuzz::require(static_cast<std::size_t>(f.code) < validate::kFindingCodeCount);
        fuzz::require(f.code != validate::FindingCode::FeaturePresent);
        ++counts[static_cast<int>(f.severity)];
    }
    fuzz::require(counts[0] == r.infos && counts[1] == r.warnings && counts[2] == r.errors);
    for (const auto& item : first.plan)
        fuzz::require(first.parts.contains(item.part));
    fuzz::require(flatten(validate::validate_bytes(shared).report) == flatten(r));
}

// Pieces of a few dozen bytes, so that short inputs are cut many times.
void check_pieces(std::string_view part) {
    constexpr std::size_t kPiece = 24;
    const validate::SheetContext context{4, 3, 2, {"Sheet1"}};
    validate::ValidationReport whole, pieces;
    std::vector<validate::RepairPlanItem> whole_plan, pieces_plan;
    std::optional<std::string> whole_fault, pieces_fault;
    validate::check_worksheet("s.xml", part, {}, context, whole, &whole_plan, &whole_fault);
    validate::check_worksheet("s.xml", part, validate::worksheet_cuts(part, kPiece), context,
                              pieces, &pieces_plan, &pieces_fault);
    fuzz::require(flatten(pieces) == flatten(whole));
    // The tag balance found in the walk of the cells is the markup walk's.
    const std::optional<std::string> fault = validate::xml_fault(part, {});
    fuzz::require(whole_fault == fault && pieces_fault == fault);
    fuzz::require(pieces_plan.size() == whole_plan.size());
    for (std::size_t i = 0; i < whole_plan.size(); ++i)
        fuzz::require(pieces_plan[i].op.value == whole_plan[i].op.value &&
                      pieces_plan[i].description == whole_plan[i].description);
    fuzz::require(validate::xml_fault(part, validate::markup_cuts(part, kPiece)) ==
                  validate::xml_fault(part, {}));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::write_seeds(
        argc, argv,
        {fuzz::xlsx_package("<worksheet><dimension ref=\"A1:B2\"/><sheetData><row r=\"2\">"
                            "<c r=\"A1\" s=\"9\"/><c r=\"A1\" t=\"s\"><v>7</v></c></row>"
                            "<row r=\"1\"><c r=\"B3\"><f>Nope!A1+'My '' S'!B2</f></c></row>"
                            "</sheetData><cols><col min=\"4\" max=\"2\"/></cols><mergeCells>"
                            "<mergeCell ref=\"A1:B2\"/><mergeCell ref=\"B2:C3\"/></mergeCells>"
                            "<dataValidations><dataValidation/></dataValidations></worksheet>",
                            "<worksheet><sheetData/></worksheet>", true),
         "<worksheet><sheetData><row r=\"1\"><c r=\"XFD1048577\"><v>1</v></c><c><v>2</v></c>"
         "</row></sheetData><conditionalFormatting><cfRule dxfId=\"5\"/>"
         "</conditionalFormatting><hyperlinks><hyperlink r:id=\"rId9\"/></hyperlinks>"
         "</worksheet>"});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    if (fuzz::inflates_within_bound(input)) check(std::string(input));
    check_pieces(input);
    check(fuzz::xlsx_package(input, "<worksheet><sheetData/></worksheet>", false, false, false));
    return 0;
}
