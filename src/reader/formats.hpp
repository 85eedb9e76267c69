// The openers of the platform's format readers. Each takes the workbook bytes (shared, so
// the trial order can hand the same bytes to one reader after another) and either opens
// them or says why it cannot.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "reader/format_reader.hpp"

namespace belvo::reader {

using SharedBytes = std::shared_ptr<const std::vector<std::uint8_t>>;
using OpenedReader = PlatformResult<std::unique_ptr<FormatReader>>;

// The opener over a reader type whose `open` gives a `PlatformResult<std::unique_ptr<Reader>>`.
template <class Reader>
OpenedReader open_as(SharedBytes bytes) {
    auto reader = BELVO_TRY(Reader::open(std::move(bytes)));
    return std::unique_ptr<FormatReader>(std::move(reader));
}

OpenedReader open_xlsx(SharedBytes bytes);
OpenedReader open_xlsb(SharedBytes bytes);
OpenedReader open_xls(SharedBytes bytes);
OpenedReader open_ods(SharedBytes bytes);

}  // namespace belvo::reader
