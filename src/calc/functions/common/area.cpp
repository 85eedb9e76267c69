// Area geometry of reference arguments.
#include "calc/functions/common/area.hpp"

namespace belvo::calc {

std::optional<ArgArea> argument_area(const Arg& arg) {
    if (arg.kind != Arg::Kind::Ref) return std::nullopt;
    const ExprNode& n = arg.tree->node(arg.node);
    if (n.kind != ExprKind::Ref) return std::nullopt;
    const Reference& ref = arg.tree->reference(n);
    if (const auto* local = std::get_if<LocalAreaRef>(&ref))
        return ArgArea{&local->area, {}, false};
    if (const auto* named = std::get_if<SheetAreaRef>(&ref))
        return ArgArea{&named->area, named->sheet, true};
    return std::nullopt;
}

Place place_beside(const ArgArea& like, const A1Area& area) {
    if (like.qualified) return new_place(SheetAreaRef{std::string(like.sheet), area});
    return new_place(LocalAreaRef{area});
}

}  // namespace belvo::calc
