// The entry reads of a part taken as XML (see part_text.hpp).
#include "package/part_text.hpp"

#include "package/decode/encoding.hpp"

namespace belvo::package {

namespace {

// `part` as its text, which takes the place of its bytes.
std::string as_text(std::string part) {
    take_part_text(part);
    return part;
}

std::optional<std::string> as_optional_text(std::optional<std::string> part) {
    if (part) take_part_text(*part);
    return part;
}

}  // namespace

PackageResult<std::optional<std::string>> read_part_text(std::string_view archive,
                                                         std::string_view name) {
    auto part = BELVO_TRY(read_entry(archive, name));
    return as_optional_text(std::move(part));
}

PackageResult<std::optional<std::string>> read_part_text(std::string_view archive,
                                                         std::string_view name,
                                                         InflateBudget& budget) {
    auto part = BELVO_TRY(read_entry(archive, name, budget));
    return as_optional_text(std::move(part));
}

PackageResult<std::string> read_indexed_part_text(std::string_view archive, const ZipEntry& entry) {
    auto part = BELVO_TRY(read_indexed_entry(archive, entry));
    return as_text(std::move(part));
}

PackageResult<std::string> read_indexed_part_text(std::string_view archive, const ZipEntry& entry,
                                                  InflateBudget& budget) {
    auto part = BELVO_TRY(read_indexed_entry(archive, entry, budget));
    return as_text(std::move(part));
}

PackageResult<std::string> inflate_part_text(const RawEntry& entry, InflateBudget& budget) {
    auto part = BELVO_TRY(inflate_entry(entry, budget));
    return as_text(std::move(part));
}

}  // namespace belvo::package
