// The entry reads of a part taken as XML (see part_text.hpp).
#include "package/part_text.hpp"

#include "package/decode/encoding.hpp"

namespace belvo::package {

namespace {

// `part` as its text, a transcoded one charged to `budget` when there is one.
PackageResult<std::string> as_text(std::string part, std::string_view name, InflateBudget* budget) {
    const bool utf8 = detect_part_encoding(part).encoding == PartEncoding::Utf8;
    take_part_text(part);
    if (!utf8 && budget != nullptr) BELVO_CHECK(budget->charge(part.size(), name));
    return part;
}

PackageResult<std::optional<std::string>> as_optional_text(std::optional<std::string> part,
                                                           std::string_view name,
                                                           InflateBudget* budget) {
    if (!part) return part;
    auto text = BELVO_TRY(as_text(std::move(*part), name, budget));
    return std::optional<std::string>(std::move(text));
}

}  // namespace

PackageResult<std::optional<std::string>> read_part_text(std::string_view archive,
                                                         std::string_view name) {
    auto part = BELVO_TRY(read_entry(archive, name));
    return as_optional_text(std::move(part), name, nullptr);
}

PackageResult<std::optional<std::string>> read_part_text(std::string_view archive,
                                                         std::string_view name,
                                                         InflateBudget& budget) {
    auto part = BELVO_TRY(read_entry(archive, name, budget));
    return as_optional_text(std::move(part), name, &budget);
}

PackageResult<std::string> read_indexed_part_text(std::string_view archive, const ZipEntry& entry) {
    auto part = BELVO_TRY(read_indexed_entry(archive, entry));
    return as_text(std::move(part), entry.name, nullptr);
}

PackageResult<std::string> read_indexed_part_text(std::string_view archive, const ZipEntry& entry,
                                                  InflateBudget& budget) {
    auto part = BELVO_TRY(read_indexed_entry(archive, entry, budget));
    return as_text(std::move(part), entry.name, &budget);
}

PackageResult<std::string> inflate_part_text(const RawEntry& entry, InflateBudget& budget) {
    auto part = BELVO_TRY(inflate_entry(entry, budget));
    return as_text(std::move(part), entry.name, &budget);
}

}  // namespace belvo::package
