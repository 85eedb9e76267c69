// Reports and repair outcomes as dictionaries. The work runs without the interpreter lock;
// only the conversion of its result holds it.
#include "python/validate_py.hpp"

#include <array>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/strcat.hpp"
#include "base/utf8.hpp"
#include "package/file_read.hpp"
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

// One str per distinct code, severity and part name, shared by every dictionary that names
// it: a report of a million findings names a handful of each.
class SharedTexts {
  public:
    PyResult<Ref> code(validate::FindingCode code) {
        return shared(codes_[static_cast<std::size_t>(code)], validate::finding_code_text(code));
    }
    PyResult<Ref> severity(validate::Severity severity) {
        return shared(severities_[static_cast<std::size_t>(severity)],
                      validate::severity_text(severity));
    }
    PyResult<Ref> part(const std::string& name) {
        auto [it, fresh] = parts_.try_emplace(name);
        return shared(it->second, name);
    }

  private:
    static PyResult<Ref> shared(Ref& slot, std::string_view s) {
        if (!slot) slot = BELVO_TRY(text(s));
        return slot;
    }

    std::array<Ref, validate::kFindingCodeCount> codes_;
    std::array<Ref, 3> severities_;
    std::unordered_map<std::string, Ref> parts_;
};

PyResult<Ref> finding_dict(const validate::Finding& f, SharedTexts& shared) {
    DictBuilder d = BELVO_TRY(DictBuilder::make());
    BELVO_CHECK(d.set("code", shared.code(f.code)));
    BELVO_CHECK(d.set("severity", shared.severity(f.severity)));
    BELVO_CHECK(d.set("part", shared.part(f.part)));
    BELVO_CHECK(d.set("location", pyrec::optional_str(f.location)));
    BELVO_CHECK(d.set("message", text(f.message)));
    BELVO_CHECK(d.set("repairable", py::boolean(f.repairable)));
    return d.finish();
}

// Each finding's texts are let go once its dictionary holds them, so that the report is not
// held twice over while it is converted.
PyResult<Ref> report_dict(validate::ValidationReport& report, SharedTexts& shared) {
    DictBuilder d = BELVO_TRY(DictBuilder::make());
    BELVO_CHECK(d.set("valid", py::boolean(report.findings.empty())));
    BELVO_CHECK(d.set("errors", py::make_uint(report.errors)));
    BELVO_CHECK(d.set("warnings", py::make_uint(report.warnings)));
    BELVO_CHECK(d.set("infos", py::make_uint(report.infos)));
    std::vector<Ref> findings;
    findings.reserve(report.findings.size());
    for (validate::Finding& f : report.findings) {
        findings.push_back(BELVO_TRY(finding_dict(f, shared)));
        f = validate::Finding{};
    }
    std::vector<validate::Finding>().swap(report.findings);
    BELVO_CHECK(d.set("findings", py::make_list(std::move(findings))));
    return d.finish();
}

PyResult<Ref> action_dict(const validate::RepairAction& a, SharedTexts& shared) {
    DictBuilder d = BELVO_TRY(DictBuilder::make());
    BELVO_CHECK(d.set("code", shared.code(a.code)));
    BELVO_CHECK(d.set("severity", shared.severity(a.severity)));
    BELVO_CHECK(d.set("part", shared.part(a.part)));
    BELVO_CHECK(d.set("description", text(a.description)));
    BELVO_CHECK(d.set("before", text(a.before)));
    BELVO_CHECK(d.set("after", text(a.after)));
    return d.finish();
}

PyResult<Ref> validate_excel(PyObject*, py::Args a) {
    const std::string path = BELVO_TRY(py::argument("path", py::to_path(a[0])));
    validate::ValidationReport report =
        py::allow_threads([&] { return validate::validate_path(path); });
    SharedTexts shared;
    return report_dict(report, shared);
}

PyResult<Ref> repair_excel(PyObject*, py::Args a) {
    const std::string path = BELVO_TRY(py::argument("path", py::to_path(a[0])));
    const std::string out_path = BELVO_TRY(py::argument("out_path", py::to_path(a[1])));
    std::string severity_text = "warning";
    if (a[2] != nullptr) severity_text = BELVO_TRY(py::argument("severity", py::to_string(a[2])));
    const auto severity = validate::parse_severity(severity_text);
    if (!severity)
        return py::value_error(
            cat("severity must be 'error' | 'warning' | 'info', got ",
                debug_render_string(severity_text)));
    validate::RepairOptions options;
    options.min_severity = *severity;
    auto outcome =
        py::allow_threads([&] { return validate::repair_package(path, out_path, options); });
    // The input's faults are findings: what fails is the write of `out_path`.
    if (!outcome)
        return error_to_pyerr(
            ModuleError::package(package::naming_file(out_path, std::move(outcome.error()))));
    SharedTexts shared;
    DictBuilder d = BELVO_TRY(DictBuilder::make());
    BELVO_CHECK(d.set("wrote_output", py::boolean(outcome->wrote_output)));
    BELVO_CHECK(d.set("report", report_dict(outcome->report, shared)));
    BELVO_CHECK(d.set("actions", pyrec::list_of(outcome->actions, [&](const auto& a) {
                       return action_dict(a, shared);
                   })));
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
