// Reports and repair outcomes as dictionaries. The work runs without the interpreter lock;
// only the conversion of its result holds it.
#include "python/validate_py.hpp"

#include <string>

#include "base/strcat.hpp"
#include "python/errors.hpp"
#include "python/py_records.hpp"
#include "python/runtime/args.hpp"
#include "python/runtime/entry.hpp"
#include "python/runtime/gil.hpp"
#include "python/write_input.hpp"
#include "validate/repair.hpp"
#include "validate/validate.hpp"

namespace belvo {

namespace {

using py::PyResult;
using py::Ref;
using pyrec::DictBuilder;

PyResult<Ref> text(std::string_view s) {
    return py::make_str(s);
}

PyResult<Ref> finding_dict(const validate::Finding& f) {
    DictBuilder d = BELVO_TRY(DictBuilder::make());
    BELVO_CHECK(d.set("code", text(validate::finding_code_text(f.code))));
    BELVO_CHECK(d.set("severity", text(validate::severity_text(f.severity))));
    BELVO_CHECK(d.set("part", text(f.part)));
    BELVO_CHECK(d.set("location", pyrec::optional_str(f.location)));
    BELVO_CHECK(d.set("message", text(f.message)));
    BELVO_CHECK(d.set("repairable", py::boolean(f.repairable)));
    return d.finish();
}

PyResult<Ref> report_dict(const validate::ValidationReport& report) {
    DictBuilder d = BELVO_TRY(DictBuilder::make());
    BELVO_CHECK(d.set("valid", py::boolean(report.findings.empty())));
    BELVO_CHECK(d.set("errors", py::make_uint(report.errors)));
    BELVO_CHECK(d.set("warnings", py::make_uint(report.warnings)));
    BELVO_CHECK(d.set("infos", py::make_uint(report.infos)));
    BELVO_CHECK(d.set("findings", pyrec::list_of(report.findings, finding_dict)));
    return d.finish();
}

PyResult<Ref> action_dict(const validate::RepairAction& a) {
    DictBuilder d = BELVO_TRY(DictBuilder::make());
    BELVO_CHECK(d.set("code", text(validate::finding_code_text(a.code))));
    BELVO_CHECK(d.set("severity", text(validate::severity_text(a.severity))));
    BELVO_CHECK(d.set("part", text(a.part)));
    BELVO_CHECK(d.set("description", text(a.description)));
    BELVO_CHECK(d.set("before", text(a.before)));
    BELVO_CHECK(d.set("after", text(a.after)));
    return d.finish();
}

// A string literal in double quotes with backslash escapes, as the refusal quotes a value.
std::string quoted(std::string_view value) {
    std::string out = "\"";
    for (char c : value) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: out.push_back(c);
        }
    }
    out += '"';
    return out;
}

PyResult<Ref> validate_excel(PyObject*, py::Args a) {
    const std::string path = BELVO_TRY(py::argument("path", py::to_string(a[0])));
    validate::ValidationReport report =
        py::allow_threads([&] { return validate::validate_path(path); });
    return report_dict(report);
}

PyResult<Ref> repair_excel(PyObject*, py::Args a) {
    const std::string path = BELVO_TRY(py::argument("path", py::to_string(a[0])));
    const std::string out_path = BELVO_TRY(py::argument("out_path", py::to_string(a[1])));
    std::string severity_text = "warning";
    if (a[2] != nullptr) severity_text = BELVO_TRY(py::argument("severity", py::to_string(a[2])));
    const auto severity = validate::parse_severity(severity_text);
    if (!severity)
        return py::value_error(cat("severity must be 'error' | 'warning' | 'info', got ",
                                   quoted(severity_text)));
    validate::RepairOptions options;
    options.min_severity = *severity;
    auto outcome =
        py::allow_threads([&] { return validate::repair_package(path, out_path, options); });
    if (!outcome) return error_to_pyerr(ModuleError::package(std::move(outcome.error())));
    DictBuilder d = BELVO_TRY(DictBuilder::make());
    BELVO_CHECK(d.set("wrote_output", py::boolean(outcome->wrote_output)));
    BELVO_CHECK(d.set("report", report_dict(outcome->report)));
    BELVO_CHECK(d.set("actions", pyrec::list_of(outcome->actions, action_dict)));
    return d.finish();
}

constexpr py::Param kValidateParams[] = {{"path"}};
constexpr py::Signature kValidateSig{"validate_excel()", kValidateParams};
constexpr py::Param kRepairParams[] = {{"path"}, {"out_path"}, {"severity", false}};
constexpr py::Signature kRepairSig{"repair_excel()", kRepairParams};

PyMethodDef g_validate_excel = py::function_def<kValidateSig, &validate_excel>(
    "validate_excel",
    "validate_excel(path)\n--\n\n"
    "Check a workbook file and report findings with codes and severities.\n\n"
    "Never raises for anything about the file: an unreadable, encrypted, legacy or damaged\n"
    "file is reported as findings.");

PyMethodDef g_repair_excel = py::function_def<kRepairSig, &repair_excel>(
    "repair_excel",
    "repair_excel(path, out_path, severity=\"warning\")\n--\n\n"
    "Write a conservatively repaired copy of a workbook package to `out_path`.\n\n"
    "Applies the repairs proposed at `severity` or above; only the edited parts are\n"
    "recompressed and every other entry is copied byte for byte. Returns the input's report,\n"
    "the actions taken and whether the output was written.");

}  // namespace

PyMethodDef* validate_excel_method_def() {
    return &g_validate_excel;
}
PyMethodDef* repair_excel_method_def() {
    return &g_repair_excel;
}

}  // namespace belvo
