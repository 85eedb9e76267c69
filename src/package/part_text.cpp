// The entry reads of a part taken as XML, and the search of what a road's walk of a part with
// its names left as written did not read (see part_text.hpp).
#include "package/part_text.hpp"

#include "base/utf8.hpp"
#include "package/decode/encoding.hpp"
#include "package/decode/namespaces.hpp"
#include "package/decode/start_tag.hpp"

namespace belvo::package {

namespace {

// `part` as its text, which takes the place of its bytes; refused where its text is none of
// the part's.
PackageResult<std::string> as_text(std::string_view name, std::string part,
                                   PartNames names = PartNames::Settled) {
    const TextFault fault = take_part_text(part, names);
    if (refuses_text(fault))
        return std::unexpected(
            PackageError::format(not_wellformed_message(name, text_fault_message(fault))));
    return part;
}

PackageResult<std::optional<std::string>> as_optional_text(
    std::string_view name, std::optional<std::string> part, PartNames names = PartNames::Settled) {
    if (!part) return part;
    return BELVO_TRY(as_text(name, std::move(*part), names));
}

}  // namespace

void NamesCheck::search() {
    if (as_written_ && to_ > from_) as_written_ = names_read_as_written(text_, from_, to_);
    from_ = to_;
}

PackageResult<std::optional<std::string>> read_part_text(std::string_view archive,
                                                         std::string_view name) {
    auto part = BELVO_TRY(read_entry(archive, name));
    return as_optional_text(name, std::move(part));
}

PackageResult<std::optional<std::string>> read_part_text(std::string_view archive,
                                                         std::string_view name,
                                                         InflateBudget& budget) {
    auto part = BELVO_TRY(read_entry(archive, name, budget));
    return as_optional_text(name, std::move(part));
}

PackageResult<std::optional<NamesLeftText>> read_names_left_text(std::string_view archive,
                                                                 std::string_view name) {
    auto part = BELVO_TRY(read_entry(archive, name));
    auto text = BELVO_TRY(as_optional_text(name, std::move(part), PartNames::Left));
    if (!text) return std::nullopt;
    return NamesLeftText(std::move(*text));
}

PackageResult<std::string> read_indexed_part_text(std::string_view archive, const ZipEntry& entry) {
    auto part = BELVO_TRY(read_indexed_entry(archive, entry));
    return as_text(entry.name, std::move(part));
}

PackageResult<std::string> read_indexed_part_text(std::string_view archive, const ZipEntry& entry,
                                                  InflateBudget& budget) {
    auto part = BELVO_TRY(read_indexed_entry(archive, entry, budget));
    return as_text(entry.name, std::move(part));
}

PackageResult<std::string> inflate_part_text(const RawEntry& entry, InflateBudget& budget) {
    auto part = BELVO_TRY(inflate_entry(entry, budget));
    return as_text(utf8_lossy(entry.name), std::move(part));
}

}  // namespace belvo::package
