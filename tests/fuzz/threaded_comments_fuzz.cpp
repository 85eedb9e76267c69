// Fuzzes the threaded-comment round trip: comments and persons made from the input are written
// as their two parts and read back, and must come back field for field. The input's first
// byte is the number of comments (mod 8); the rest, cut at NUL bytes, gives six fields per
// comment (cell, text, author, id, created, parent; the last two absent when they begin with
// 0x02) and then two per person (id, display name). Fields are made valid UTF-8 without the
// characters the parts carry as _xHHHH_ escapes (C0 controls, and carriage return in text),
// which their reader leaves as written, nor U+FFFE and U+FFFF, which XML does not allow.
// Every part is also read as a package entry, as read_threaded_comments reads it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../cpp/support/zip_builder.hpp"
#include "features/comments/threaded_comments.hpp"
#include "fuzz_seeds.hpp"
#include "fuzz_text.hpp"

using namespace belvo;

namespace {

// In text, carriage return is carried as an escape too.
std::string clean(std::string_view raw, bool text) {
    return fuzz::xml_safe_text(raw, text ? "\t\n" : "\t\n\r");
}

std::optional<std::string> optional_field(std::string_view raw) {
    if (raw.starts_with('\x02')) return std::nullopt;
    return clean(raw, false);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    using namespace std::string_literals;
    const std::string one = "\x01"s + "B2\0a <b> & \"c\" _x0041_ \t\nline\0{P}\0{A}\0"s +
                            "2024-05-01T10:00:00.00\0\x02\0{P}\0Ann & O'Neil"s;
    const std::string two = "\x02"s + "A1\0\0p\0i\0\0\x02\0C3\0reply\0p\0j\0\x02\0i"s;
    fuzz::write_seeds(argc, argv, {one, two});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    std::vector<std::string_view> fields;
    for (std::size_t pos = 0;;) {
        const std::size_t cut = bytes.find('\0', pos);
        fields.push_back(bytes.substr(pos, cut == std::string_view::npos ? cut : cut - pos));
        if (cut == std::string_view::npos) break;
        pos = cut + 1;
    }
    std::vector<package::ThreadedCommentEntry> comments;
    std::size_t at = 0;
    for (std::size_t k = 0; k < data[0] % 8u && at + 6 <= fields.size(); ++k, at += 6) {
        package::ThreadedCommentEntry c;
        c.ref = clean(fields[at], false);
        c.text = clean(fields[at + 1], true);
        c.person_id = clean(fields[at + 2], false);
        c.id = clean(fields[at + 3], false);
        c.datetime = optional_field(fields[at + 4]);
        c.parent_id = optional_field(fields[at + 5]);
        comments.push_back(std::move(c));
    }
    std::vector<package::PersonEntry> persons;
    for (; at + 2 <= fields.size(); at += 2)
        persons.push_back({clean(fields[at], false), clean(fields[at + 1], false), {}, {}});

    const std::string comments_xml = features::write_threaded_comments_xml(comments);
    const std::string persons_xml = features::write_persons_xml(persons);
    test::ZipBuilder zip;
    zip.add_stored("xl/threadedComments/threadedComment1.xml", comments_xml);
    zip.add_deflated("xl/persons/person.xml", persons_xml);
    auto back = features::collect_threaded_comments(zip.build());
    fuzz::require(back.has_value());
    fuzz::require(back->comments.size() == comments.size());
    for (std::size_t i = 0; i < comments.size(); ++i) {
        const auto& a = comments[i];
        const auto& b = back->comments[i];
        fuzz::require(a.ref == b.ref && a.text == b.text && a.person_id == b.person_id &&
                      a.id == b.id && a.datetime == b.datetime && a.parent_id == b.parent_id);
    }
    fuzz::require(back->persons == persons);
    return 0;
}
