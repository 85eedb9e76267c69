// The Power Query and data-model inventory: connections, mashup items and their parts.
#include "features/inventory/power_query.hpp"

#include <utility>

#include "base/expected.hpp"
#include "base/utf8.hpp"
#include "package/decode/element.hpp"
#include "package/decode/tag_walk.hpp"
#include "package/decode/xml.hpp"
#include "package/inflate_budget.hpp"
#include "package/part_text.hpp"

namespace belvo::features {

namespace {

using package::PackageResult;

constexpr auto npos = std::string_view::npos;
constexpr std::string_view kConnections = "xl/connections.xml";

enum class Listed { No, Plain, CustomItem, Connections };

Listed classify(std::string_view name) {
    if (name.starts_with("customXml/")) {
        const bool item = name.starts_with("customXml/item") && name.ends_with(".xml") &&
                          !name.starts_with("customXml/itemProps") &&
                          name.size() >= std::string_view("customXml/item.xml").size();
        return item ? Listed::CustomItem : Listed::Plain;
    }
    if (name == kConnections) return Listed::Connections;
    if (name.starts_with("xl/queryTables/") || name.starts_with("xl/model/")) return Listed::Plain;
    return Listed::No;
}

PackageResult<package::RawEntry> resolve_payload(std::string_view archive,
                                                 const package::CentralRecordHead& head) {
    const auto sizes = BELVO_TRY(package::read_zip64_sizes(archive, head));
    return package::record_entry(archive, {sizes, head.method, head.name, head.crc32});
}

void scan_connections(std::string_view part, std::vector<ConnectionInfo>& out) {
    package::TagWalk walk(part);
    while (const auto found = walk.next_start("connection")) {
        if (!found->ended) return;
        const std::string_view tag = found->bytes(part);
        const package::Element element = package::element_from(part, found->lt);
        const std::string_view body = element.content(part);

        ConnectionInfo info;
        info.id = package::attr_text(tag, "id").value_or("");
        info.name = package::attr_text(tag, "name").value_or("");
        info.kind = package::attr_text(tag, "type");
        const auto db = package::TagWalk(body).next_start("dbPr");
        if (db && db->ended) {
            const std::string_view db_tag = db->bytes(body);
            info.command = package::attr_text(db_tag, "command");
            const auto connection = package::attr_text(db_tag, "connection");
            info.is_power_query = connection && connection->find("Microsoft.Mashup") != npos;
        }
        out.push_back(std::move(info));
        walk.resume_at(element.end);
    }
}

}  // namespace

PackageResult<PowerQueryScan> scan_power_query_entries(std::string_view archive) {
    const auto cd = BELVO_TRY(package::find_eocd(archive));
    PowerQueryScan scan;
    // Each record is checked to lie inside the archive before it is read, so the walk ends
    // after at most L / 46 records whatever count the end record declares.
    std::uint64_t r = cd.cd_offset;
    for (std::uint64_t k = 0; package::directory_goes_on(archive, cd, k, r); ++k) {
        const package::CentralRecordHead head = BELVO_TRY(package::read_central_record(archive, r));
        const Listed listed = classify(head.name);
        if (listed == Listed::CustomItem) {
            scan.custom_xml_items.push_back(BELVO_TRY(resolve_payload(archive, head)));
        } else if (listed == Listed::Connections) {
            scan.connections_entry = BELVO_TRY(resolve_payload(archive, head));
        }
        if (listed != Listed::No) scan.part_names.push_back(head.name);
        r = head.next;
    }
    return scan;
}

PackageResult<PartList> list_power_query_parts(std::string_view archive) {
    const auto scan = BELVO_TRY(scan_power_query_entries(archive));
    PartList names;
    names.reserve(scan.part_names.size());
    for (const std::string_view name : scan.part_names)
        names.push_back(utf8_lossy(name));
    return names;
}

PackageResult<PowerQueryInventory> build_power_query_inventory(std::string_view archive) {
    const auto scan = BELVO_TRY(scan_power_query_entries(archive));
    PowerQueryInventory out;
    for (const std::string_view name : scan.part_names) {
        if (name.starts_with("customXml/"))
            out.custom_xml_parts.push_back(utf8_lossy(name));
        else if (name.starts_with("xl/queryTables/"))
            out.query_table_parts.push_back(utf8_lossy(name));
        else if (name.starts_with("xl/model/"))
            out.model_parts.push_back(utf8_lossy(name));
    }
    package::InflateBudget budget(archive);
    if (scan.connections_entry) {
        const std::string part =
            BELVO_TRY(package::inflate_part_text(*scan.connections_entry, budget));
        scan_connections(part, out.connections);
    }
    // Inflation is bounded by the declared size, and that by what the payload can expand to;
    // items that share their bytes count once each.
    for (const package::RawEntry& item : scan.custom_xml_items) {
        const std::string part = BELVO_TRY(package::inflate_part_text(item, budget));
        if (part.find("DataMashup") != std::string::npos) {
            out.has_data_mashup = true;
            break;
        }
    }
    return out;
}

}  // namespace belvo::features
