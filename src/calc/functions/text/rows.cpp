// The text family's rows. The byte-named twins (LEFTB, FINDB, …) share the handlers of the
// plain functions: texts are counted in UTF-16 units whatever the name.
#include "calc/functions/families.hpp"
#include "calc/functions/text/handlers.hpp"

namespace belvo::calc {

namespace {

using namespace text;

// Ties each text function's name to the least and greatest number of arguments it takes and to the
// handler that computes it. Handlers index args up to the least count without checking, as replace
// does with args[3], so the counts here must agree with their code. Optional arguments are found
// by the size of args, sometimes by an exact match: text_split_engine reads its sixth only when
// there are six. An engine shared by two functions gets its variant from the row, which must use
// that engine's own enum.
constexpr FunctionSpec kRows[] = {
    {"LEFT", 1, 2, &left, kPlain},
    {"RIGHT", 1, 2, &right, kPlain},
    {"MID", 3, 3, &mid, kPlain},
    {"LEN", 1, 1, &len, kPlain},
    {"TRIM", 1, 1, &trim, kPlain},
    {"UPPER", 1, 1, &upper, kPlain},
    {"LOWER", 1, 1, &lower, kPlain},
    {"PROPER", 1, 1, &proper, kPlain},
    {"FIND", 2, 3, {&find_search_engine, Seek::Find}, kPlain},
    {"SEARCH", 2, 3, {&find_search_engine, Seek::Search}, kPlain},
    {"SUBSTITUTE", 3, 4, &substitute, kPlain},
    {"REPLACE", 4, 4, &replace, kPlain},
    {"REPLACEB", 4, 4, &replace, kPlain},
    {"ASC", 1, 1, &asc, kPlain},
    {"DBCS", 1, 1, &dbcs, kPlain},
    {"VALUE", 1, 1, &value, kPlain},
    {"CONCAT", 1, kAnyCount, &concat, kTakesArrays},
    {"CONCATENATE", 1, kAnyCount, &concatenate, kPlain},
    {"TEXTJOIN", 3, kAnyCount, &textjoin, kTakesArrays, "eew"},
    {"REPT", 2, 2, &rept, kPlain},
    {"EXACT", 2, 2, &exact, kPlain},
    {"CHAR", 1, 1, &char_, kPlain},
    {"CODE", 1, 1, &code, kPlain},
    {"T", 1, 1, &t, kPlain},
    {"TEXTBEFORE", 2, 6, {&text_split_engine, Side::Before}, kPlain},
    {"TEXTAFTER", 2, 6, {&text_split_engine, Side::After}, kPlain},
    {"NUMBERVALUE", 1, 3, &numbervalue, kPlain},
    {"CLEAN", 1, 1, &clean, kPlain},
    {"UNICHAR", 1, 1, &unichar, kPlain},
    {"UNICODE", 1, 1, &unicode, kPlain},
    {"LEFTB", 1, 2, &left, kPlain},
    {"RIGHTB", 1, 2, &right, kPlain},
    {"MIDB", 3, 3, &mid, kPlain},
    {"LENB", 1, 1, &len, kPlain},
    {"FINDB", 2, 3, {&find_search_engine, Seek::Find}, kPlain},
    {"SEARCHB", 2, 3, {&find_search_engine, Seek::Search}, kPlain},
    {"VALUETOTEXT", 1, 2, &valuetotext, kPlain},
    {"ARRAYTOTEXT", 1, 2, &arraytotext, kTakesArrays, "wv"},
};

}  // namespace

// The span points into a constant with static storage, so it stays valid for the whole run.
std::span<const FunctionSpec> text_rows() {
    return kRows;
}

}  // namespace belvo::calc
