// Fuzzes the byte-level XML scanner: the name-first tag search must agree with a plain
// '<'-by-'<' walk and with the tag walk, tag ends with the walk's, attribute values must lie
// inside their tag, and decoding and lossy UTF-8 conversion must hold on any bytes.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../cpp/support/xml_reference.hpp"
#include "fuzz_seeds.hpp"
#include "package/decode/element.hpp"
#include "package/decode/tag_walk.hpp"
#include "package/decode/numbers.hpp"
#include "package/decode/xml.hpp"

using namespace belvo;

namespace {

constexpr std::string_view kNames[] = {"sheet", "si",           "t", "row", "c", "definedName",
                                       "a:b",   "Relationship", "x"};
constexpr std::string_view kAttrs[] = {"r", "name", "r:id", "Id", "count", "t"};

constexpr std::size_t npos = std::string_view::npos;

bool inside(std::string_view part, std::string_view whole) {
    return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::write_seeds(
        argc, argv,
        {std::string("\x00", 1) + "<?xml version=\"1.0\"?><sheets><x:sheet name='a&amp;b' "
                                  "r:id=\"rId1\"/><!-- <sheet> --></x:sheets>",
         std::string("\x01") + "<sst count=\"2\"><si><t>&#x1F600;&lt;</t></si><si/></sst>",
         std::string("\x06") + "<a:b\tr=\"1\"></a:b ><a:b:c/>&#;&#99999999999;AT&T"});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::string_view name = kNames[data[0] % std::size(kNames)];
    const std::string_view attr = kAttrs[(data[0] / std::size(kNames)) % std::size(kAttrs)];
    const std::string_view in(reinterpret_cast<const char*>(data) + 1, size - 1);

    // Every start and close tag in order, from every position the scanners would resume at.
    std::vector<std::size_t> starts;
    std::vector<std::size_t> closes;
    for (std::size_t pos = 0;;) {
        auto fast = package::find_start_tag(in, pos, name);
        fuzz::require(fast == belvo::testing::reference_start_tag(in, pos, name));
        if (!fast) break;
        starts.push_back(*fast);
        pos = *fast + 1;
    }
    for (std::size_t pos = 0;;) {
        auto fast = package::find_close_tag(in, pos, name);
        fuzz::require(fast == belvo::testing::reference_close_tag(in, pos, name));
        if (!fast) break;
        closes.push_back(*fast);
        pos = *fast + 1;
    }

    // The tag walk that meets every tag meets the same tags, and ends each where the tag end
    // does.
    std::size_t start = 0;
    std::size_t close = 0;
    package::TagWalk walk(in, 0, package::Branches::EveryTag);
    while (const auto tag = walk.next()) {
        fuzz::require(package::tag_end(in, tag->lt) == (tag->ended ? tag->stop : npos));
        fuzz::require(package::tag_cut(in, tag->lt) == (tag->cut ? tag->stop : npos));
        if (tag->cut || tag->local != name) continue;
        const std::vector<std::size_t>& found = tag->close ? closes : starts;
        std::size_t& next = tag->close ? close : start;
        fuzz::require(next < found.size() && found[next] == tag->lt);
        ++next;
    }
    fuzz::require(start == starts.size() && close == closes.size());

    std::string scratch;
    if (auto span = package::chosen_element_span(in, name)) fuzz::require(inside(*span, in));
    if (auto text = package::element_text(in, name)) {
        fuzz::require(belvo::is_utf8(*text));
    }
    if (auto value = package::find_attr_value(in, attr)) fuzz::require(inside(value->bytes, in));
    if (auto exact = package::attr_text(in, attr)) fuzz::require(belvo::is_utf8(*exact));

    std::string_view decoded = package::decode_xml_text(package::RawText(in), scratch);
    if (in.find_first_of("&\r") == std::string_view::npos) {
        fuzz::require(decoded.data() == in.data());
    }
    fuzz::require(belvo::is_utf8(belvo::utf8_lossy(in)));
    fuzz::require(belvo::utf8_lossy(in) == in || !belvo::is_utf8(in));
    (void)package::parse_u32(in);
    return 0;
}
