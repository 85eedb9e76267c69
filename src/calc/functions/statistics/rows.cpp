// The statistical family's rows, each current name followed by its older names.
#include "calc/functions/families.hpp"
#include "calc/functions/statistics/handlers.hpp"

namespace belvo::calc {

namespace {

using namespace statistics;

// Maps each statistical function name to the handler that computes it, with the least and greatest
// number of arguments. Where one handler serves several functions, the row pairs it with a variant
// that selects the behaviour: LINEST and LOGEST both run report, and Curve::Exponential makes it
// fit the logarithms of y. The variant must come from the enum its handler casts to, Divisor for
// covariance and Curve for report. The argument counts matter to the handlers too: forecast_linear
// reads args[2] without testing args.size(), relying on the 3, 3 in its rows.
constexpr FunctionSpec kRows[] = {
    {"AVERAGEA", 1, kAnyCount, &averagea, kTakesArrays},
    {"MAXA", 1, kAnyCount, {&extreme_a, Extreme::Largest}, kTakesArrays},
    {"MINA", 1, kAnyCount, {&extreme_a, Extreme::Smallest}, kTakesArrays},
    {"COUNTBLANK", 1, kAnyCount, &countblank, kTakesArrays},
    {"STDEV.S", 1, kAnyCount, {&variance_of, Spread::StdevS}, kTakesArrays},
    {"STDEV", 1, kAnyCount, {&variance_of, Spread::StdevS}, kTakesArrays},
    {"STDEV.P", 1, kAnyCount, {&variance_of, Spread::StdevP}, kTakesArrays},
    {"STDEVP", 1, kAnyCount, {&variance_of, Spread::StdevP}, kTakesArrays},
    {"STDEVA", 1, kAnyCount, {&variance_of, Spread::StdevA}, kTakesArrays},
    {"STDEVPA", 1, kAnyCount, {&variance_of, Spread::StdevPA}, kTakesArrays},
    {"VAR.S", 1, kAnyCount, {&variance_of, Spread::VarS}, kTakesArrays},
    {"VAR", 1, kAnyCount, {&variance_of, Spread::VarS}, kTakesArrays},
    {"VAR.P", 1, kAnyCount, {&variance_of, Spread::VarP}, kTakesArrays},
    {"VARP", 1, kAnyCount, {&variance_of, Spread::VarP}, kTakesArrays},
    {"VARA", 1, kAnyCount, {&variance_of, Spread::VarA}, kTakesArrays},
    {"VARPA", 1, kAnyCount, {&variance_of, Spread::VarPA}, kTakesArrays},
    {"AVEDEV", 1, kAnyCount, &avedev, kTakesArrays},
    {"DEVSQ", 1, kAnyCount, &devsq, kTakesArrays},
    {"GEOMEAN", 1, kAnyCount, &geomean, kTakesArrays},
    {"HARMEAN", 1, kAnyCount, &harmean, kTakesArrays},
    {"SKEW", 1, kAnyCount, &skew, kTakesArrays},
    {"SKEW.P", 1, kAnyCount, &skew_p, kTakesArrays},
    {"KURT", 1, kAnyCount, &kurt, kTakesArrays},
    {"TRIMMEAN", 2, 2, &trimmean, kTakesArrays, "we"},
    {"STANDARDIZE", 3, 3, &standardize, kPlain},
    {"FISHER", 1, 1, &fisher, kPlain},
    {"FISHERINV", 1, 1, &fisherinv, kPlain},
    {"MEDIAN", 1, kAnyCount, &median, kTakesArrays},
    {"MODE.SNGL", 1, kAnyCount, &mode_sngl, kTakesArrays},
    {"MODE", 1, kAnyCount, &mode_sngl, kTakesArrays},
    {"MODE.MULT", 1, kAnyCount, &mode_mult, kTakesArrays},
    {"LARGE", 2, 2, {&kth, Extreme::Largest}, kTakesArrays, "we"},
    {"SMALL", 2, 2, {&kth, Extreme::Smallest}, kTakesArrays, "we"},
    {"RANK.EQ", 2, 3, {&rank, Ties::Highest}, kTakesArrays, "ewe"},
    {"RANK", 2, 3, {&rank, Ties::Highest}, kTakesArrays, "ewe"},
    {"RANK.AVG", 2, 3, {&rank, Ties::Averaged}, kTakesArrays, "ewe"},
    {"PERCENTILE.INC", 2, 2, {&percentile, Bounds::Inclusive}, kTakesArrays, "we"},
    {"PERCENTILE", 2, 2, {&percentile, Bounds::Inclusive}, kTakesArrays, "we"},
    {"PERCENTILE.EXC", 2, 2, {&percentile, Bounds::Exclusive}, kTakesArrays, "we"},
    {"QUARTILE.INC", 2, 2, {&quartile, Bounds::Inclusive}, kTakesArrays, "we"},
    {"QUARTILE", 2, 2, {&quartile, Bounds::Inclusive}, kTakesArrays, "we"},
    {"QUARTILE.EXC", 2, 2, {&quartile, Bounds::Exclusive}, kTakesArrays, "we"},
    {"PERCENTRANK.INC", 2, 3, {&percentrank, Bounds::Inclusive}, kTakesArrays, "wee"},
    {"PERCENTRANK", 2, 3, {&percentrank, Bounds::Inclusive}, kTakesArrays, "wee"},
    {"PERCENTRANK.EXC", 2, 3, {&percentrank, Bounds::Exclusive}, kTakesArrays, "wee"},
    {"MAXIFS", 3, kAnyCount, {&extreme_ifs, Extreme::Largest}, kCountsVisits, "w*we"},
    {"MINIFS", 3, kAnyCount, {&extreme_ifs, Extreme::Smallest}, kCountsVisits, "w*we"},
    {"PROB", 3, 4, &prob, kTakesArrays, "wwee"},
    {"FREQUENCY", 2, 2, &frequency, kTakesArrays},
    {"SLOPE", 2, 2, &slope, kTakesArrays},
    {"INTERCEPT", 2, 2, &intercept, kTakesArrays},
    {"CORREL", 2, 2, &correl, kTakesArrays},
    {"PEARSON", 2, 2, &correl, kTakesArrays},
    {"RSQ", 2, 2, &rsq, kTakesArrays},
    {"STEYX", 2, 2, &steyx, kTakesArrays},
    {"FORECAST.LINEAR", 3, 3, &forecast_linear, kTakesArrays, "eww"},
    {"FORECAST", 3, 3, &forecast_linear, kTakesArrays, "eww"},
    {"COVARIANCE.P", 2, 2, {&covariance, Divisor::Population}, kTakesArrays},
    {"COVAR", 2, 2, {&covariance, Divisor::Population}, kTakesArrays},
    {"COVARIANCE.S", 2, 2, {&covariance, Divisor::Sample}, kTakesArrays},
    {"BINOM.DIST", 4, 4, &binom_dist, kPlain},
    {"BINOMDIST", 4, 4, &binom_dist, kPlain},
    {"BINOM.DIST.RANGE", 3, 4, &binom_dist_range, kPlain},
    {"BINOM.INV", 3, 3, &binom_inv, kPlain},
    {"CRITBINOM", 3, 3, &binom_inv, kPlain},
    {"HYPGEOM.DIST", 5, 5, &hypgeom_dist, kPlain},
    {"HYPGEOMDIST", 4, 4, &hypgeomdist, kPlain},
    {"NEGBINOM.DIST", 4, 4, &negbinom_dist, kPlain},
    {"NEGBINOMDIST", 3, 3, &negbinomdist, kPlain},
    {"POISSON.DIST", 3, 3, &poisson_dist, kPlain},
    {"POISSON", 3, 3, &poisson_dist, kPlain},
    {"T.TEST", 4, 4, &t_test, kTakesArrays, "wwvv"},
    {"TTEST", 4, 4, &t_test, kTakesArrays, "wwvv"},
    {"Z.TEST", 2, 3, &z_test, kTakesArrays, "wvv"},
    {"ZTEST", 2, 3, &z_test, kTakesArrays, "wvv"},
    {"F.TEST", 2, 2, &f_test, kTakesArrays},
    {"FTEST", 2, 2, &f_test, kTakesArrays},
    {"CHISQ.TEST", 2, 2, &chisq_test, kTakesArrays},
    {"CHITEST", 2, 2, &chisq_test, kTakesArrays},
    {"LINEST", 1, 4, {&report, Curve::Linear}, kTakesArrays, "wwvv"},
    {"LOGEST", 1, 4, {&report, Curve::Exponential}, kTakesArrays, "wwvv"},
    {"TREND", 1, 4, {&predictions, Curve::Linear}, kTakesArrays, "wwwv"},
    {"GROWTH", 1, 4, {&predictions, Curve::Exponential}, kTakesArrays, "wwwv"},
};

}  // namespace

// Hands out a view of the table rather than a copy; kRows has static storage, so the span stays
// valid for the whole run. Its length comes from the array type, so adding a row needs no change
// here, and the rows appear in table order. An older name is a full row of its own, so a change to
// STDEV.S must be repeated in STDEV. HYPGEOMDIST and NEGBINOMDIST are not such copies: they take
// one argument fewer than HYPGEOM.DIST and NEGBINOM.DIST and have their own handlers.
std::span<const FunctionSpec> statistics_rows() {
    return kRows;
}

}  // namespace belvo::calc
