// Row-chunk cutting and the close of <sheetData> over a worksheet part (see sheet_walk.hpp).
#include "package/scan/sheet_walk.hpp"

#include <algorithm>

#include "package/decode/start_tag.hpp"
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

bool sheet_data_close_reads(std::string_view part, std::size_t lt, std::string_view name) {
    return close_tag_name_at(part, lt + 2).qualified == name &&
           tag_end(part, lt) != std::string_view::npos;
}

std::size_t find_sheet_data_close(std::string_view part, std::size_t from, std::size_t limit,
                                  std::string_view name) {
    char probe[7] = {'<', '/'};
    const std::size_t probe_size = 2 + std::min<std::size_t>(name.size(), 5);
    std::copy_n(name.data(), probe_size - 2, probe + 2);
    const std::string_view needle(probe, probe_size);
    // A probe that starts before `limit` ends at most this far; the floor reads the rest of
    // the tag from the whole part.
    const std::size_t reach = limit >= part.size() - std::min(part.size(), probe_size)
                                  ? part.size()
                                  : limit + probe_size - 1;
    const std::string_view in = part.substr(0, reach);
    while (true) {
        const std::size_t at = find_bytes(in, from, needle);
        if (at == std::string_view::npos || at >= limit) return std::string_view::npos;
        if (sheet_data_close_at(part, at, name)) return at;
        from = at + 1;
    }
}

}  // namespace belvo::package
