// The feature flags of one turbo load, their Python names and the sheet kinds a load meets.
#pragma once

#include <cstdint>
#include <string_view>

#include "turbo/scan/chunk_scan.hpp"

namespace belvo::turbo {

// What one load computes: the 17 flags and their Python names.
struct Features {
    static constexpr std::uint32_t kValues = 0x1;
    static constexpr std::uint32_t kStyles = 0x2;
    static constexpr std::uint32_t kFormulas = 0x4;
    static constexpr std::uint32_t kMerges = 0x8;
    static constexpr std::uint32_t kDefinedNames = 0x10;
    static constexpr std::uint32_t kTables = 0x20;
    static constexpr std::uint32_t kHyperlinks = 0x40;
    static constexpr std::uint32_t kComments = 0x80;
    static constexpr std::uint32_t kSheetMeta = 0x100;
    static constexpr std::uint32_t kPageSetup = 0x200;
    static constexpr std::uint32_t kWorkbookMeta = 0x400;
    static constexpr std::uint32_t kValidations = 0x800;
    static constexpr std::uint32_t kCondFormat = 0x1000;
    static constexpr std::uint32_t kCharts = 0x2000;
    static constexpr std::uint32_t kPivots = 0x4000;
    static constexpr std::uint32_t kVba = 0x8000;
    static constexpr std::uint32_t kImages = 0x10000;
    static constexpr std::uint32_t kAll = 0x1FFFF;

    std::uint32_t bits = kValues;

    bool has(std::uint32_t flag) const { return (bits & flag) != 0; }
    ScanFlags scan_flags() const;
};

struct FeatureName {
    std::string_view name;
    std::uint32_t bit;
};
// "values", "styles", …, "images", in bit order.
extern const FeatureName kFeatureNames[17];

enum class SheetKind : std::uint8_t { Worksheet = 0, Chartsheet = 1 };

}  // namespace belvo::turbo
