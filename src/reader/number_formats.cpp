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

}  // namespace

std::vector<NumberFormatClass> read_cell_format_classes(std::string_view styles_xml) {
    std::unordered_map<std::uint32_t, NumberFormatClass> custom;
    std::string scratch;
    const std::string_view fmts = region(styles_xml, "numFmts");
    for (std::size_t pos = 0;;) {
        const auto lt = package::find_start_tag(fmts, pos, "numFmt");
        if (!lt) break;
        const std::size_t gt = package::tag_end(fmts, *lt);
        const std::string_view tag = fmts.substr(*lt, gt == npos ? npos : gt - *lt);
        const auto id_text = package::find_attr_value(tag, "numFmtId");
        const auto code = package::find_attr_value(tag, "formatCode");
        if (id_text && code) {
            if (const auto id = package::parse_u32(*id_text)) {
                custom[*id] = classify_format_code(package::decode_xml_text(*code, scratch));
            }
        }
        if (gt == npos) break;
        pos = gt + 1;
    }

    std::vector<NumberFormatClass> classes;
    const std::string_view xfs = region(styles_xml, "cellXfs");
    for (std::size_t pos = 0;;) {
        const auto lt = package::find_start_tag(xfs, pos, "xf");
        if (!lt) break;
        const std::size_t gt = package::tag_end(xfs, *lt);
        const std::string_view tag = xfs.substr(*lt, gt == npos ? npos : gt - *lt);
        std::uint32_t id = 0;
        if (const auto raw = package::find_attr_value(tag, "numFmtId")) {
            id = package::parse_u32(*raw).value_or(0);
        }
        const auto it = custom.find(id);
        classes.push_back(it != custom.end() ? it->second : classify_builtin_format(id));
        if (gt == npos) break;
        pos = gt + 1;
    }
    return classes;
}

}  // namespace belvo::reader
