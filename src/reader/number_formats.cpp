// The number-format class of each cellXfs entry of a styles part.
#include "reader/number_formats.hpp"

#include <unordered_map>


namespace belvo::reader {

std::vector<NumberFormatClass> read_cell_format_classes(const package::StylesIndex& index) {
    std::unordered_map<std::uint32_t, NumberFormatClass> custom;
    for (const package::CustomNumberFormat& format : index.custom_formats) {
        if (format.code) custom[format.id] = classify_format_code(*format.code);
    }
    std::vector<NumberFormatClass> classes;
    classes.reserve(index.xf_num_fmt_ids.size());
    for (const std::uint32_t id : index.xf_num_fmt_ids) {
        const auto it = custom.find(id);
        classes.push_back(it != custom.end() ? it->second : classify_builtin_format(id));
    }
    return classes;
}

}  // namespace belvo::reader
