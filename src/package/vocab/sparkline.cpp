// The sparkline kinds' texts (see sparkline.hpp).
#include "package/vocab/sparkline.hpp"

namespace belvo::package {

std::string_view sparkline_kind_text(SparklineKind kind) {
    switch (kind) {
        case SparklineKind::Column:
            return "column";
        case SparklineKind::Stacked:
            return "stacked";
        case SparklineKind::Line:
            break;
    }
    return "line";
}

std::optional<SparklineKind> parse_sparkline_kind(std::string_view text) {
    if (text == "line") return SparklineKind::Line;
    if (text == "column") return SparklineKind::Column;
    if (text == "stacked") return SparklineKind::Stacked;
    return std::nullopt;
}

}  // namespace belvo::package
