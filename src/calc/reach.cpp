// What a function's row says of where its reference lands (see reach.hpp).
#include "calc/reach.hpp"

#include "calc/registry.hpp"

namespace belvo::calc {

bool reads_by_text(std::string_view fn) {
    const FunctionSpec* spec = lookup_function(function_registry(), fn);
    return spec != nullptr && spec->reads_by_text();
}

}  // namespace belvo::calc
