// The financial family's rows.
#include "calc/functions/families.hpp"
#include "calc/functions/financial/handlers.hpp"

namespace belvo::calc {

namespace {

using namespace financial;

// The cash-flow functions take their series whole.
constexpr FunctionSpec kRows[] = {
    {"PV", 3, 5, &pv, kPlain},
    {"FV", 3, 5, &fv, kPlain},
    {"PMT", 3, 5, &pmt, kPlain},
    {"IPMT", 4, 6, {&ipmt_or_ppmt, Part::Interest}, kPlain},
    {"PPMT", 4, 6, {&ipmt_or_ppmt, Part::Principal}, kPlain},
    {"NPER", 3, 5, &nper, kPlain},
    {"RATE", 3, 6, &rate, kPlain},
    {"CUMIPMT", 6, 6, {&cumulative, Part::Interest}, kPlain},
    {"CUMPRINC", 6, 6, {&cumulative, Part::Principal}, kPlain},
    {"FVSCHEDULE", 2, 2, &fvschedule, kTakesArrays, "vw"},
    {"NPV", 2, kAnyCount, &npv, kTakesArrays, "vw"},
    {"IRR", 1, 2, &irr, kTakesArrays, "wv"},
    {"MIRR", 3, 3, &mirr, kTakesArrays, "wvv"},
    {"XNPV", 3, 3, &xnpv, kTakesArrays, "vww"},
    {"XIRR", 2, 3, &xirr, kTakesArrays, "wwv"},
    {"RRI", 3, 3, &rri, kPlain},
    {"PDURATION", 3, 3, &pduration, kPlain},
    {"ISPMT", 4, 4, &ispmt, kPlain},
    {"SLN", 3, 3, &sln, kPlain},
    {"SYD", 4, 4, &syd, kPlain},
    {"DB", 4, 5, &db, kPlain},
    {"DDB", 4, 5, &ddb, kPlain},
    {"VDB", 5, 7, &vdb, kPlain},
    {"EFFECT", 2, 2, &effect, kPlain},
    {"NOMINAL", 2, 2, &nominal, kPlain},
    {"DOLLARDE", 2, 2, {&dollar_fraction, DollarTo::Decimal}, kPlain},
    {"DOLLARFR", 2, 2, {&dollar_fraction, DollarTo::Fraction}, kPlain},
    {"DISC", 4, 5, {&discounted, Discounted::Disc}, kPlain},
    {"INTRATE", 4, 5, {&discounted, Discounted::Intrate}, kPlain},
    {"RECEIVED", 4, 5, {&discounted, Discounted::Received}, kPlain},
    {"PRICEDISC", 4, 5, {&discounted, Discounted::Pricedisc}, kPlain},
    {"YIELDDISC", 4, 5, {&discounted, Discounted::Yielddisc}, kPlain},
    {"TBILLPRICE", 3, 3, &tbillprice, kPlain},
    {"TBILLYIELD", 3, 3, &tbillyield, kPlain},
    {"TBILLEQ", 3, 3, &tbilleq, kPlain},
    {"COUPDAYS", 3, 4, &coupdays, kPlain},
    {"COUPDAYBS", 3, 4, &coupdaybs, kPlain},
    {"COUPDAYSNC", 3, 4, &coupdaysnc, kPlain},
    {"COUPNUM", 3, 4, &coupnum, kPlain},
    {"COUPNCD", 3, 4, &coupncd, kPlain},
    {"COUPPCD", 3, 4, &couppcd, kPlain},
    {"ACCRINT", 6, 8, &accrint, kPlain},
    {"ACCRINTM", 4, 5, &accrintm, kPlain},
    {"DURATION", 5, 6, {&duration_of, Duration::Macaulay}, kPlain},
    {"MDURATION", 5, 6, {&duration_of, Duration::Modified}, kPlain},
    {"PRICE", 6, 7, &price, kPlain},
    {"YIELD", 6, 7, &yield, kPlain},
    {"AMORLINC", 6, 7, &amorlinc, kPlain},
    {"PRICEMAT", 5, 6, &pricemat, kPlain},
    {"YIELDMAT", 5, 6, &yieldmat, kPlain},
    {"ODDFPRICE", 8, 9, &oddfprice, kPlain},
    {"ODDFYIELD", 8, 9, &oddfyield, kPlain},
    {"ODDLPRICE", 7, 8, &oddlprice, kPlain},
    {"ODDLYIELD", 7, 8, &oddlyield, kPlain},
};

}  // namespace

std::span<const FunctionSpec> financial_rows() {
    return kRows;
}

}  // namespace belvo::calc
