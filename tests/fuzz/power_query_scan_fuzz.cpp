// Fuzzes the Power Query entry scan and inventory over arbitrary archives (every payload it
// resolves lies inside the input, and every name it lists is one it looks for), and the
// connections scan over arbitrary markup, which fails only on a text every road refuses.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "../cpp/support/zip_builder.hpp"
#include "features/inventory/power_query.hpp"
#include "package/decode/encoding.hpp"
#include "fuzz_seeds.hpp"

using namespace belvo;

namespace {

bool inside(std::string_view outer, std::string_view inner) {
    return inner.empty() || (inner.data() >= outer.data() &&
                             inner.data() + inner.size() <= outer.data() + outer.size());
}

bool listed(std::string_view name) {
    return name.starts_with("customXml/") || name == "xl/connections.xml" ||
           name.starts_with("xl/queryTables/") || name.starts_with("xl/model/");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    const std::string connections =
        "<connections><connection id=\"1\" name=\"Q\" type=\"5\"><dbPr connection=\"Provider="
        "Microsoft.Mashup.OleDb.1\" command=\"a&amp;b\"/></connection><connection id=\"2\"/>"
        "</connections>";
    test::ZipBuilder zip;
    zip.add_deflated("xl/connections.xml", connections);
    zip.add_stored("customXml/item1.xml", "<DataMashup/>");
    zip.add_stored("customXml/itemProps1.xml", "<p/>");
    zip.add_stored("xl/model/item.data", "m");
    fuzz::write_seeds(argc, argv, {zip.build(), connections});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (auto scan = features::scan_power_query_entries(bytes)) {
        for (const std::string_view name : scan->part_names)
            fuzz::require(listed(name) && inside(bytes, name));
        for (const auto& item : scan->custom_xml_items)
            fuzz::require(inside(bytes, item.payload));
        if (scan->connections_entry) fuzz::require(inside(bytes, scan->connections_entry->payload));
    }
    (void)features::build_power_query_inventory(bytes);

    test::ZipBuilder zip;
    zip.add_stored("xl/connections.xml", bytes);
    zip.add_stored("customXml/item1.xml", bytes);
    auto inventory = features::build_power_query_inventory(zip.build());
    // Only a text every road refuses (UTF-16 behind a UTF-8 mark) fails it.
    const package::PartText text = package::part_text(bytes);
    fuzz::require(inventory.has_value() != package::refuses_text(text.fault()));
    if (!inventory) return 0;
    // The item is read as its text: UTF-16 where its first bytes say so.
    fuzz::require(inventory->has_data_mashup ==
                  (text.view().find("DataMashup") != std::string_view::npos));
    return 0;
}
