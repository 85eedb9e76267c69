// Each body reads the file and runs its inventory with the interpreter lock released, then
// converts the records.
#include "python/features_inventory_py.hpp"

#include "features/inventory/external_links.hpp"
#include "features/inventory/feature_parts.hpp"
#include "features/inventory/part_lists.hpp"
#include "features/inventory/power_query.hpp"
#include "features/inventory/signatures.hpp"
#include "features/inventory/slicers.hpp"
#include "package/file_read.hpp"
#include "python/errors.hpp"
#include "python/py_records.hpp"
#include "python/runtime/entry.hpp"
#include "python/runtime/gil.hpp"
#include "turbo/mod/load.hpp"

namespace belvo {

namespace {

using py::PyResult;
using py::Ref;

// The inventory `run` of the file at the `path` argument, or its error raised.
template <class Run>
auto inventory(PyObject* path_arg, Run run)
    -> PyResult<typename decltype(run(std::string_view{}))::value_type> {
    const std::string path = BELVO_TRY(py::argument("path", py::to_path(path_arg)));
    auto result = py::allow_threads([&]() -> decltype(run(std::string_view{})) {
        auto bytes = BELVO_TRY(package::read_regular_file(path));
        return run(bytes);
    });
    if (!result) return error_to_pyerr(ModuleError::package(std::move(result.error())));
    return std::move(*result);
}

PyResult<Ref> rich_data_parts(PyObject*, py::Args a) {
    return pyrec::str_list(BELVO_TRY(inventory(a[0], features::list_rich_data_parts)));
}

PyResult<Ref> control_parts(PyObject*, py::Args a) {
    return pyrec::str_list(BELVO_TRY(inventory(a[0], features::list_control_parts)));
}

PyResult<Ref> feature_parts(PyObject*, py::Args a) {
    const auto parts = BELVO_TRY(inventory(a[0], features::collect_feature_parts));
    auto d = BELVO_TRY(pyrec::DictBuilder::make());
    BELVO_CHECK(d.set("slicers", pyrec::str_list(parts.slicers)));
    BELVO_CHECK(d.set("rich_data", pyrec::str_list(parts.rich_data)));
    BELVO_CHECK(d.set("power_query", pyrec::str_list(parts.power_query)));
    BELVO_CHECK(d.set("signatures", pyrec::str_list(parts.signatures)));
    BELVO_CHECK(d.set("controls", pyrec::str_list(parts.controls)));
    BELVO_CHECK(d.set("external_links", pyrec::str_list(parts.external_links)));
    return d.finish();
}

PyResult<Ref> is_signed_workbook(PyObject*, py::Args a) {
    return py::boolean(BELVO_TRY(inventory(a[0], features::has_signature_parts)));
}

PyResult<Ref> signature_info(PyObject*, py::Args a) {
    const auto infos = BELVO_TRY(inventory(a[0], features::read_signature_info));
    return pyrec::list_of(infos, [](const features::SignatureInfo& info) -> PyResult<Ref> {
        auto d = BELVO_TRY(pyrec::DictBuilder::make());
        BELVO_CHECK(d.set("part_name", py::make_str(info.part_name)));
        BELVO_CHECK(d.set("signed_at", pyrec::optional_str(info.signed_at)));
        BELVO_CHECK(d.set("signer_hint", pyrec::optional_str(info.signer_hint)));
        return d.finish();
    });
}

PyResult<Ref> external_links(PyObject*, py::Args a) {
    const auto books = BELVO_TRY(inventory(a[0], features::load_external_books));
    return pyrec::list_of(books, [](const features::ExternalBook& book) -> PyResult<Ref> {
        auto d = BELVO_TRY(pyrec::DictBuilder::make());
        BELVO_CHECK(d.set("index", py::make_uint(book.index)));
        BELVO_CHECK(d.set("target", pyrec::optional_str(book.target)));
        BELVO_CHECK(d.set("sheet_names", pyrec::str_list(book.sheet_names)));
        BELVO_CHECK(
            d.set("defined_names",
                  pyrec::list_of(book.defined_names,
                                 [](const features::ExternalDefinedName& n) -> PyResult<Ref> {
                                     auto name = BELVO_TRY(pyrec::DictBuilder::make());
                                     BELVO_CHECK(name.set("name", py::make_str(n.name)));
                                     BELVO_CHECK(name.set("refers_to", py::make_str(n.refers_to)));
                                     return name.finish();
                                 })));
        BELVO_CHECK(d.set(
            "cached",
            pyrec::list_of(book.cached, [](const features::ExternalCachedCell& c) -> PyResult<Ref> {
                auto cell = BELVO_TRY(pyrec::DictBuilder::make());
                BELVO_CHECK(cell.set("sheet_id", py::make_uint(c.sheet_id)));
                BELVO_CHECK(cell.set("cell", py::make_str(c.cell)));
                BELVO_CHECK(cell.set("value", py::make_str(c.value)));
                BELVO_CHECK(cell.set("kind", pyrec::optional_str(c.kind)));
                return cell.finish();
            })));
        return d.finish();
    });
}

PyResult<Ref> slicer_inventory(PyObject*, py::Args a) {
    const auto inv = BELVO_TRY(inventory(a[0], features::build_slicer_inventory));
    auto d = BELVO_TRY(pyrec::DictBuilder::make());
    BELVO_CHECK(d.set(
        "slicers", pyrec::list_of(inv.slicers, [](const features::SlicerInfo& s) -> PyResult<Ref> {
            auto item = BELVO_TRY(pyrec::DictBuilder::make());
            BELVO_CHECK(item.set("name", py::make_str(s.name)));
            BELVO_CHECK(item.set("cache", py::make_str(s.cache)));
            BELVO_CHECK(item.set("caption", pyrec::optional_str(s.caption)));
            BELVO_CHECK(item.set("column_count", pyrec::optional_uint(s.column_count)));
            return item.finish();
        })));
    BELVO_CHECK(
        d.set("timelines",
              pyrec::list_of(inv.timelines, [](const features::TimelineInfo& t) -> PyResult<Ref> {
                  auto item = BELVO_TRY(pyrec::DictBuilder::make());
                  BELVO_CHECK(item.set("name", py::make_str(t.name)));
                  BELVO_CHECK(item.set("cache", py::make_str(t.cache)));
                  BELVO_CHECK(item.set("caption", pyrec::optional_str(t.caption)));
                  return item.finish();
              })));
    BELVO_CHECK(d.set(
        "slicer_caches",
        pyrec::list_of(inv.slicer_caches, [](const features::SlicerCacheInfo& c) -> PyResult<Ref> {
            auto item = BELVO_TRY(pyrec::DictBuilder::make());
            BELVO_CHECK(item.set("name", py::make_str(c.name)));
            BELVO_CHECK(item.set("source_name", pyrec::optional_str(c.source_name)));
            BELVO_CHECK(item.set("pivot_tables", pyrec::str_list(c.pivot_tables)));
            return item.finish();
        })));
    BELVO_CHECK(d.set("timeline_cache_names", pyrec::str_list(inv.timeline_cache_names)));
    BELVO_CHECK(d.set("sheet_slicer_refs", pyrec::str_list(inv.sheet_slicer_refs)));
    return d.finish();
}

PyResult<Ref> power_query_inventory(PyObject*, py::Args a) {
    const auto inv = BELVO_TRY(inventory(a[0], features::build_power_query_inventory));
    auto d = BELVO_TRY(pyrec::DictBuilder::make());
    BELVO_CHECK(d.set(
        "connections",
        pyrec::list_of(inv.connections, [](const features::ConnectionInfo& c) -> PyResult<Ref> {
            auto item = BELVO_TRY(pyrec::DictBuilder::make());
            BELVO_CHECK(item.set("id", py::make_str(c.id)));
            BELVO_CHECK(item.set("name", py::make_str(c.name)));
            BELVO_CHECK(item.set("kind", pyrec::optional_str(c.kind)));
            BELVO_CHECK(item.set("command", pyrec::optional_str(c.command)));
            BELVO_CHECK(item.set("is_power_query", py::boolean(c.is_power_query)));
            return item.finish();
        })));
    BELVO_CHECK(d.set("has_data_mashup", py::boolean(inv.has_data_mashup)));
    BELVO_CHECK(d.set("custom_xml_parts", pyrec::str_list(inv.custom_xml_parts)));
    BELVO_CHECK(d.set("query_table_parts", pyrec::str_list(inv.query_table_parts)));
    BELVO_CHECK(d.set("model_parts", pyrec::str_list(inv.model_parts)));
    return d.finish();
}

constexpr py::Param kPathParams[] = {{"path"}};
constexpr py::Signature kRichDataSig{"rich_data_parts()", kPathParams};
constexpr py::Signature kControlSig{"control_parts()", kPathParams};
constexpr py::Signature kFeatureSig{"feature_parts()", kPathParams};
constexpr py::Signature kSignedSig{"is_signed_workbook()", kPathParams};
constexpr py::Signature kSignatureSig{"signature_info()", kPathParams};
constexpr py::Signature kExternalSig{"external_links()", kPathParams};
constexpr py::Signature kSlicerSig{"slicer_inventory()", kPathParams};
constexpr py::Signature kPowerQuerySig{"power_query_inventory()", kPathParams};

PyMethodDef g_rich_data_parts = py::function_def<kRichDataSig, &rich_data_parts>(
    "rich_data_parts",
    "rich_data_parts(path)\n--\n\n"
    "Names of the rich-data parts (xl/metadata.xml and everything under xl/richData/),\n"
    "sorted, from the ZIP central directory alone. Raises on a missing or non-ZIP file.");

PyMethodDef g_control_parts = py::function_def<kControlSig, &control_parts>(
    "control_parts",
    "control_parts(path)\n--\n\n"
    "Names of the form-control, ActiveX and embedded-object parts (under xl/ctrlProps/,\n"
    "xl/activeX/, xl/embeddings/), sorted, from the central directory alone.");

PyMethodDef g_feature_parts = py::function_def<kFeatureSig, &feature_parts>(
    "feature_parts",
    "feature_parts(path)\n--\n\n"
    "The parts an editing tool must carry through (or, for \"signatures\", drop), by\n"
    "entry name alone: a dict of lists under \"slicers\", \"rich_data\", \"power_query\",\n"
    "\"signatures\", \"controls\" and \"external_links\". Nothing is inflated.");

PyMethodDef g_is_signed_workbook = py::function_def<kSignedSig, &is_signed_workbook>(
    "is_signed_workbook",
    "is_signed_workbook(path)\n--\n\n"
    "True when the package has entries under _xmlsignatures/. Nothing is verified.");

PyMethodDef g_signature_info = py::function_def<kSignatureSig, &signature_info>(
    "signature_info",
    "signature_info(path)\n--\n\n"
    "One {\"part_name\", \"signed_at\", \"signer_hint\"} dict per signature part (the\n"
    "origin part left out), with the signing time and certificate subject as written.\n"
    "Nothing is verified; a damaged signature part is left out.");

PyMethodDef g_external_links = py::function_def<kExternalSig, &external_links>(
    "external_links",
    "external_links(path)\n--\n\n"
    "One dict per external-link part: \"index\", \"target\", \"sheet_names\",\n"
    "\"defined_names\" and the \"cached\" cell values, in archive order.");

PyMethodDef g_slicer_inventory = py::function_def<kSlicerSig, &slicer_inventory>(
    "slicer_inventory",
    "slicer_inventory(path)\n--\n\n"
    "The slicers, timelines, slicer caches, timeline cache names and the worksheets'\n"
    "slicer relationship ids, as a dict of lists. One entry-name pass finds the parts and\n"
    "only those that exist are inflated. Raises on a missing file, a corrupt archive or\n"
    "a slicer part lacking a required attribute.");

PyMethodDef g_power_query_inventory = py::function_def<kPowerQuerySig, &power_query_inventory>(
    "power_query_inventory",
    "power_query_inventory(path)\n--\n\n"
    "{\"connections\", \"has_data_mashup\", \"custom_xml_parts\", \"query_table_parts\",\n"
    "\"model_parts\"}. A connection's is_power_query is True when its dbPr connection\n"
    "string names Microsoft.Mashup. One entry-name pass is made; only xl/connections.xml\n"
    "and the custom XML items are inflated, and only when present. Raises on a missing\n"
    "file or a corrupt archive.");

// In the module's registration order.
PyMethodDef* const g_defs[] = {
    &g_slicer_inventory,   &g_rich_data_parts, &g_power_query_inventory,
    &g_is_signed_workbook, &g_signature_info,  &g_control_parts,
    &g_external_links,     &g_feature_parts,   nullptr,
};

}  // namespace

PyMethodDef* const* feature_inventory_method_defs() {
    return g_defs;
}

}  // namespace belvo
