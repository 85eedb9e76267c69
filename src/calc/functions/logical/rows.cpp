// The logical family's rows.
#include "calc/functions/families.hpp"
#include "calc/functions/logical/handlers.hpp"

namespace belvo::calc {

namespace {

using namespace logical;

// IF evaluates only the branches it chooses; IFNA works element by element like IFERROR,
// so it takes arrays whole too.
constexpr FunctionSpec kRows[] = {
    {"IF", 2, 3, &if_, kChooses | kTakesArrays | kPassesShape, {}, nullptr, &if_place},
    {"IFS", 2, kAnyCount, &ifs, kTakesArrays | kPassesShape, "e", nullptr, &ifs_place},
    {"AND", 1, kAnyCount, &and_, kTakesArrays},
    {"OR", 1, kAnyCount, &or_, kTakesArrays},
    {"NOT", 1, 1, &not_, kPlain},
    {"XOR", 1, kAnyCount, &xor_, kTakesArrays},
    {"IFERROR", 2, 2, &iferror, kTakesArrays | kPassesShape, "e"},
    {"IFNA", 2, 2, &ifna, kTakesArrays | kPassesShape, "e"},
    {"TRUE", 0, 0, &true_, kPlain},
    {"FALSE", 0, 0, &false_, kPlain},
    {"SWITCH", 3, kAnyCount, &switch_, kTakesArrays | kPassesShape, "e", nullptr, &switch_place},
};

}  // namespace

std::span<const FunctionSpec> logical_rows() {
    return kRows;
}

}  // namespace belvo::calc
