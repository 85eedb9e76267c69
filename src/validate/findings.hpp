// The vocabulary of validation and repair: a finding (code, severity, part, location,
// message, repairable), the report that counts them, and the repair a check proposes beside
// its finding. Codes are a closed table whose numbers are fixed, so a code's name is the
// stable word callers match on; the severity of a finding is chosen by the check that emits
// it, never stored with the code.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace belvo::validate {

enum class Severity : std::uint8_t { Info = 0, Warning = 1, Error = 2 };

enum class FindingCode : std::uint8_t {
    IoError = 0,
    EncryptedWorkbook,
    LegacyBiff,
    UnknownCfb,
    CorruptZip,
    NotOoxmlPackage,
    NotSpreadsheet,
    CrcMismatch,
    PartUnreadable,
    DuplicateEntry,
    MissingContentTypes,  // 10
    MissingRootRels,
    MissingWorkbook,
    MissingSheetPart,
    NoSheets,
    MissingContentType,
    ContentTypeMismatch,
    MissingPartForContentType,
    MissingOfficeDocumentRel,
    DanglingRel,
    MissingRel,  // 20
    WrongRelKind,
    SheetNotReferenced,
    PivotCacheMissingRel,
    ThreadedUnknownPerson,
    FeaturePresent,  // named but never emitted: keeps the numbers after it in place
    XmlNotWellformed,
    DimensionMismatch,
    CellOutOfGrid,
    InvalidCellRef,
    DuplicateCell,  // 30
    RowOutOfOrder,
    OverlappingMerge,
    StyleIndexOor,
    SharedStringIndexOor,
    DxfIndexOor,
    FormulaMissingSheet,
    DefinedNameRefError,
    EmptyValidationSqref,
    InvertedColRange,       // 39
    SharedFormulaIndexOor,  // 40
    DuplicateSharedFormulaMaster,
    SharedFormulaRefWithoutText,
    DuplicateDefinedName,
    RelTargetFromRoot,
    DuplicateStylesRel,
};

inline constexpr std::size_t kFindingCodeCount = 46;

std::string_view severity_text(Severity severity);
std::string_view finding_code_text(FindingCode code);
// "info", "warning" or "error" exactly; none for any other text.
std::optional<Severity> parse_severity(std::string_view text);

struct Finding {
    FindingCode code = FindingCode::IoError;
    Severity severity = Severity::Error;
    std::string part;  // an entry name, or "package" for the file as a whole
    std::optional<std::string> location;
    std::string message;
    bool repairable = false;
};

struct ValidationReport {
    std::vector<Finding> findings;  // in the order the checks produced them
    std::uint64_t errors = 0;
    std::uint64_t warnings = 0;
    std::uint64_t infos = 0;

    // The one way in, so the counts always match the list.
    void push(Finding finding);
    void push(FindingCode code, Severity severity, std::string part,
              std::optional<std::string> location, std::string message, bool repairable = false);
};

// The edit a repair makes on one XML part, naming its element by local name and the text an
// attribute reads (references decoded, white space as XML normalises it).
enum class RepairOpKind : std::uint8_t {
    RemoveElement = 0,    // the first element whose attribute equals the value
    RemoveDuplicate = 1,  // the last such element, so the first of equal ones survives
    // Every element whose attribute is absent or blank and that has no child element of the
    // attribute's name with text (a validation keeps its range in either form).
    RemoveBlank = 2,
    SetAttribute = 3,     // the attribute of the first element carrying it
    RemoveAttribute = 4,  // the attribute of the first element whose attribute equals the value
    // A workbook's <sheet> elements whose attribute equals the value, with what names those
    // sheets by position: defined names scoped to them go, later positions move down. Never
    // the last sheet.
    RemoveSheet = 5,
    // The part itself, left out of the repaired package (element and attribute unused).
    RemovePart = 6,
};

struct RepairOp {
    RepairOpKind kind = RepairOpKind::RemoveElement;
    std::string element;
    std::string attribute;
    std::string value;
    // When set, only an element whose bytes are exactly these matches: the element the
    // check saw, where several share the attribute value and only one is at fault. Bytes,
    // not an offset, so that earlier edits of the same part do not move the target.
    std::optional<std::string> element_bytes;
    // Where that element's '<' was in the part the check read: where repair looks first.
    std::optional<std::size_t> at = {};
};

// An edit of another element (or part) that goes with a plan item's own, so that nothing is
// left naming what the item removes.
struct RepairEdit {
    std::string part;
    RepairOp op;
};

struct RepairPlanItem {
    RepairOp op;
    std::string part;
    std::string description;
    Severity severity = Severity::Warning;
    FindingCode code = FindingCode::IoError;
    // Made together with `op`, or none of them is made.
    std::vector<RepairEdit> with = {};
};

struct RepairAction {
    FindingCode code = FindingCode::IoError;
    Severity severity = Severity::Warning;
    std::string part;
    std::string description;
    std::string before;
    std::string after;
};

}  // namespace belvo::validate
