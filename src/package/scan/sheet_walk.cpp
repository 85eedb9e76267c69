// Row-chunk cutting and whole-name tag search over a <sheetData> body (see sheet_walk.hpp).
#include "package/scan/sheet_walk.hpp"

#include <algorithm>

#include "package/decode/xml.hpp"

namespace belvo::package {

std::vector<std::size_t> row_cuts(std::string_view part, std::size_t start, std::size_t end,
                                  std::size_t count, RowCutCheck check, int max_probes) {
    std::vector<std::size_t> cuts{start};
    const std::string_view in = part.substr(0, end);
    const std::size_t span = end - start;
    std::size_t from = start;
    for (std::size_t k = 1; k < count; ++k) {
        // A 128-bit product: span * k cannot wrap for any part size.
        const auto share =
            start + static_cast<std::size_t>((static_cast<unsigned __int128>(span) * k) / count);
        from = std::max(from, share);
        for (int probe = 0; probe < max_probes; ++probe) {
            const std::size_t lt = find_bytes(in, from, "<row");
            if (lt == std::string_view::npos) return cuts;
            from = lt + 4;
            if (lt > cuts.back() && (check == nullptr || check(part, lt))) {
                cuts.push_back(lt);
                break;
            }
        }
    }
    return cuts;
}

std::size_t find_sheet_data_close(std::string_view part, std::size_t from, std::size_t limit) {
    constexpr std::string_view close = "</sheetData>";
    // A tag that starts before `limit` ends at most this far.
    const std::size_t reach =
        limit >= part.size() ? part.size() : std::min(part.size(), limit + close.size() - 1);
    const std::string_view in = part.substr(0, reach);
    while (true) {
        const std::size_t at = find_bytes(in, from, "</sheet");
        if (at == std::string_view::npos || at >= limit) return std::string_view::npos;
        if (in.substr(at, close.size()) == close) return at;
        from = at + 1;
    }
}

std::size_t find_whole_tag(std::string_view s, std::size_t from, std::size_t limit,
                           std::string_view open) {
    const std::string_view in = s.substr(0, limit);
    while (from < limit) {
        const std::size_t at = find_bytes(in, from, open);
        if (at == std::string_view::npos) return at;
        if (ends_tag_name(s, at + open.size())) return at;
        from = at + open.size();
    }
    return std::string_view::npos;
}

}  // namespace belvo::package
