// The number-format class of each of styles.xml's cellXfs.
#include "reader/number_formats.hpp"

#include <unordered_map>

#include "package/decode/xml.hpp"

namespace belvo::reader {

namespace {

constexpr std::size_t npos = std::string_view::npos;

// The region between `<name` and `</name>` (or the end), or empty when there is none.
std::string_view region(std::string_view xml, std::string_view name) {
    const auto start = package::find_start_tag(xml, 0, name);
    if (!start) return {};
    const std::size_t gt = package::tag_end(xml, *start);
    if (gt == npos || xml[gt - 1] == '/') return {};
    const auto close = package::find_close_tag(xml, gt + 1, name);
    return xml.substr(gt + 1, close ? *close - (gt + 1) : npos);
}

// Calls `visit` with each start tag `name` of `xml` in order, from its '<' up to its end.
template <class Visit>
void each_start_tag(std::string_view xml, std::string_view name, Visit&& visit) {
    for (std::size_t pos = 0;;) {
        const auto lt = package::find_start_tag(xml, pos, name);
        if (!lt) return;
        visit(package::start_tag_at(xml, *lt));
        const std::size_t gt = package::tag_end(xml, *lt);
        if (gt == npos) return;
        pos = gt + 1;
    }
}

}  // namespace

std::vector<NumberFormatClass> read_cell_format_classes(std::string_view styles_xml) {
    std::unordered_map<std::uint32_t, NumberFormatClass> custom;
    std::string scratch;
    each_start_tag(region(styles_xml, "numFmts"), "numFmt", [&](std::string_view tag) {
        const auto id_text = package::find_attr_value(tag, "numFmtId");
        const auto code = package::find_attr_value(tag, "formatCode");
        if (!id_text || !code) return;
        if (const auto id = package::parse_u32(*id_text))
            custom[*id] = classify_format_code(package::decode_xml_text(*code, scratch));
    });

    std::vector<NumberFormatClass> classes;
    each_start_tag(region(styles_xml, "cellXfs"), "xf", [&](std::string_view tag) {
        std::uint32_t id = 0;
        if (const auto raw = package::find_attr_value(tag, "numFmtId"))
            id = package::parse_u32(*raw).value_or(0);
        const auto it = custom.find(id);
        classes.push_back(it != custom.end() ? it->second : classify_builtin_format(id));
    });
    return classes;
}

}  // namespace belvo::reader
