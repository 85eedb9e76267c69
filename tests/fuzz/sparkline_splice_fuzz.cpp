// Fuzzes the sparkline splice. The input, cut at its first NUL, is a worksheet part and the
// fields of one group (kind, source, location, colours, empty-cell text; cut at 0x01). The
// groups the part holds and the made group are spliced into the part; a splice that succeeds
// is a fixed point (splicing its own groups again changes no byte), and a splice into a plain
// part reads back exactly the groups spliced (their fields free of the C0 controls the splice
// writes as character references or drops).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "features/sparklines/sparklines.hpp"
#include "fuzz_seeds.hpp"
#include "fuzz_text.hpp"

using namespace belvo;

namespace {

features::SparklineGroup made_group(std::string_view fields) {
    std::vector<std::string> f;
    for (std::size_t pos = 0;;) {
        const std::size_t cut = fields.find('\x01', pos);
        const std::size_t len = cut == std::string_view::npos ? cut : cut - pos;
        f.push_back(fuzz::xml_safe_text(fields.substr(pos, len)));
        if (cut == std::string_view::npos) break;
        pos = cut + 1;
    }
    f.resize(6);
    features::SparklineGroup g;
    g.kind = static_cast<features::SparklineKind>(f[0].size() % 3);
    g.sparklines.push_back({f[1], f[2]});
    if (!f[3].empty()) g.color_series = f[3];
    if (!f[4].empty()) g.color_negative = f[4];
    g.markers = f[0].size() & 4;
    g.high = f[0].size() & 8;
    g.low = f[0].size() & 16;
    g.display_empty_as = f[5];
    return g;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    using namespace std::string_literals;
    const std::string sheet =
        "<worksheet><sheetData/><!-- <extLst> --><extLst><ext uri=\"{05C60535-1F16-4fd2-B633-"
        "F4F36F0B64E0}\"><x14:sparklineGroups><x14:sparklineGroup type=\"column\" markers=\"1\">"
        "<x14:colorSeries rgb=\"FF0000\"/><x14:sparklines><x14:sparkline><xm:f>S!A1:B1</xm:f>"
        "<xm:sqref>C1</xm:sqref></x14:sparkline></x14:sparklines></x14:sparklineGroup>"
        "</x14:sparklineGroups></ext></extLst></worksheet>";
    fuzz::write_seeds(argc, argv,
                      {sheet + "\0ab\x01'R&D'!A1:D1\x01" "E1\x01#C00000\x01\x01zero"s,
                       "<worksheet><extLst/></worksheet>\0x\x01<a>\x01\"q\""s});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::size_t cut = bytes.find('\0');
    const std::string_view part = bytes.substr(0, cut);
    const std::string_view fields =
        cut == std::string_view::npos ? std::string_view() : bytes.substr(cut + 1);

    std::vector<features::SparklineGroup> groups = features::read_sparkline_groups(part);
    groups.push_back(made_group(fields));
    if (auto spliced = features::splice_sparkline_groups(part, groups)) {
        auto again = features::splice_sparkline_groups(*spliced, groups);
        fuzz::require(again && *again == *spliced);
    }

    const std::vector<features::SparklineGroup> made{groups.back()};
    auto plain = features::splice_sparkline_groups("<worksheet></worksheet>", made);
    fuzz::require(plain && features::read_sparkline_groups(*plain) == made);
    return 0;
}
