// The web family's rows. The registry inserts them last of all.
#include "calc/functions/families.hpp"
#include "calc/functions/web/handlers.hpp"

namespace belvo::calc {

namespace {

constexpr FunctionSpec kRows[] = {
    {"ENCODEURL", 1, 1, &web::encodeurl, kPlain},
};

}  // namespace

std::span<const FunctionSpec> web_rows() {
    return kRows;
}

}  // namespace belvo::calc
