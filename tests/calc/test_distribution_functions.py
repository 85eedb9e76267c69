"""The continuous distributions: normal and lognormal; gamma, chi-square, exponential and
Weibull; Student t, F and beta; each with its older names. Each case: formula, context,
expected, where the expected value comes from[, tolerance]. "scipy" values were computed once
with SciPy and cross-checked with LibreOffice, which agrees on every
main path but truncates fractional degrees of freedom that T.DIST, CHISQ.INV and F.DIST keep,
reads a lone lower bound of BETA.DIST, and loses digits in far tails. Quantiles found by
bisection compare to 1e-10, since the search ends on the midpoint of its last bracket."""

import math

import pytest

import _belvo
from function_cases import case_id, check, VAL, NA, NUM, DIV

Q = 1e-10  # quantiles searched by bisection

NORMAL = [
    ("=NORM.DIST(1.5,1,2,TRUE)", None, 0.5987063256829237, "scipy"),
    ("=NORM.DIST(1.5,1,2,FALSE)", None, 0.19333405840142465, "scipy"),
    ("=NORM.DIST(1,0,0,TRUE)", None, NUM, "sd must be above 0"),
    ("=NORM.DIST(1,0,-1,FALSE)", None, NUM, "for the density too"),
    ('=NORM.DIST("x",0,0,TRUE)', None, VAL, "an argument error wins over the domain"),
    ('=NORM.DIST(1,0,-1,"x")', None, VAL, "every argument is read before the domain check"),
    ("=NORM.DIST(1,#DIV/0!,#N/A,TRUE)", None, DIV, "the first failing argument decides"),
    ("=NORMDIST(1.5,1,2,TRUE)", None, 0.5987063256829237, "older name"),
    ("=NORM.S.DIST(0,FALSE)", None, 0.39894228040143265, "1/sqrt(2 pi)"),
    ("=NORM.S.DIST(0,TRUE)", None, 0.5, "exactly a half"),
    ("=NORM.S.DIST(1.5,TRUE)", None, 0.9331927987311421, "upper branch"),
    ("=NORM.S.DIST(-1.5,TRUE)", None, 0.06680720126885792, "lower branch"),
    ("=NORM.S.DIST(-30,TRUE)", None, 4.906713927147908e-198, "scipy: the far tail keeps its digits"),
    ("=NORMSDIST(-1.5)", None, 0.06680720126885792, "older name: always the distribution"),
    ("=NORMSDIST(0)", None, 0.5, "older name"),
    ("=PHI(0.75)", None, 0.30113743215480443, "scipy"),
    ("=GAUSS(2)", None, 0.4772498680518208, "scipy"),
    ("=GAUSS(-0.5)", None, -0.19146246127401306, "scipy"),
    ("=GAUSS(1E-10)", None, 3.989422804014327e-11, "scipy erf: no cancellation near 0"),
    ("=GAUSS(10)", None, 0.5, "Phi(10) is 1 in doubles"),
    ("=GAUSS(-10)", None, -0.5, "Phi(-10) is below 0.5 ulp"),
    ("=GAUSS(10.5)", None, 0.5, "no argument limit"),
    ("=GAUSS(-10.0001)", None, -0.5, "no argument limit"),
    ("=NORM.S.INV(0.975)", None, 1.959963984540054, "LibreOffice, scipy"),
    ("=NORM.S.INV(0.3)", None, -0.5244005127080409, "scipy: central branch"),
    ("=NORM.S.INV(0.01)", None, -2.3263478740408408, "scipy: lower branch"),
    ("=NORM.S.INV(0.99999)", None, 4.264890793923841, "scipy: upper branch"),
    ("=NORM.S.INV(1E-300)", None, -37.0470962993612, "scipy"),
    ("=NORM.S.INV(0.5)", None, 0.0, "exactly 0"),
    ("=NORM.S.INV(0)", None, NUM, "open interval"),
    ("=NORM.S.INV(1)", None, NUM, "open interval"),
    ("=NORMSINV(0.975)", None, 1.959963984540054, "older name"),
    ("=NORM.INV(0.8,10,3)", None, 12.524863700718743, "scipy"),
    ("=NORM.INV(0.5,3,2)", None, 3.0, "exactly the mean"),
    ("=NORM.INV(0.5,3,0)", None, NUM, "sd must be above 0"),
    ("=NORMINV(0.8,10,3)", None, 12.524863700718743, "older name"),
    ("=LOGNORM.DIST(4,3.5,1.2,TRUE)", None, 0.03908355570680047, "scipy"),
    ("=LOGNORM.DIST(4,3.5,1.2,FALSE)", None, 0.01761759668181923, "scipy"),
    ("=LOGNORM.DIST(1,0,1,TRUE)", None, 0.5, "exactly a half"),
    ("=LOGNORM.DIST(0,0,1,TRUE)", None, NUM, "x above 0, for the distribution too"),
    ("=LOGNORMDIST(4,3.5,1.2)", None, 0.03908355570680047, "older name: the distribution"),
    ("=LOGNORM.INV(0.039084,3.5,1.2)", None, 4.000025218680635, "scipy"),
    ("=LOGNORM.INV(0.5,0,1)", None, 1.0, "exactly 1"),
    ("=LOGINV(0.039084,3.5,1.2)", None, 4.000025218680635, "older name"),
    ("=CONFIDENCE.NORM(0.05,1,1)", None, 1.959963984540054, "the 97.5% quantile"),
    ("=CONFIDENCE.NORM(0.05,1,1.9)", None, 1.959963984540054, "size truncated to 1"),
    ("=CONFIDENCE.NORM(0.05,2.5,50)", None, 0.6929519121748389, "scipy"),
    ("=CONFIDENCE.NORM(1E-20,1,1)", None, 9.33604484923406, "scipy: a tiny alpha keeps its digits"),
    ("=CONFIDENCE.NORM(0.05,1,0.5)", None, NUM, "size truncates to 0"),
    ("=CONFIDENCE.NORM(1,1,10)", None, NUM, "alpha below 1"),
    ("=CONFIDENCE.NORM(0,1,10)", None, NUM, "alpha above 0"),
    ("=CONFIDENCE(0.05,2.5,50)", None, 0.6929519121748389, "older name"),
    # Far out z * z overflows; the probability is 0 or 1 all the same.
    ("=NORM.S.DIST(1E+155,TRUE)", None, 1.0, "z squared overflows"),
    ("=NORM.S.DIST(-1E+155,TRUE)", None, 0.0, ""),
    ("=NORM.S.DIST(1E+155,FALSE)", None, 0.0, "the density"),
    ("=NORM.DIST(1E+300,0,1,TRUE)", None, 1.0, ""),
    ("=NORM.DIST(-1E+300,1,0.5,TRUE)", None, 0.0, ""),
    ("=LOGNORM.DIST(1E+300,0,1E-160,TRUE)", None, 1.0, ""),
    ("=LOGNORM.DIST(1E-300,0,1E-160,TRUE)", None, 0.0, ""),
    ("=GAUSS(-1E+200)", None, -0.5, ""),
]

# The cumulative argument is a number: 0 (FALSE, empty, omitted) the density, any other the
# distribution; text that is no number is #VALUE!.
CUMULATIVE = [
    ("=NORM.S.DIST(1.5,2)", None, 0.9331927987311421, "2 is the distribution"),
    ("=NORM.S.DIST(1.5,-1)", None, 0.9331927987311421, "so is -1"),
    ('=NORM.S.DIST(1.5,"1")', None, 0.9331927987311421, "numeric text reads as a number"),
    ('=NORM.S.DIST(1.5,"TRUE")', None, VAL, "the text TRUE is no number"),
    ("=NORM.S.DIST(0,A1)", {}, 0.39894228040143265, "an empty cell is the density"),
    ("=NORM.S.DIST(0,)", None, 0.39894228040143265, "an omitted argument is the density"),
    ("=GAMMA.DIST(1,2,2,A1)", {"A1": 5}, 0.09020401043104986, "5 is the distribution"),
    ('=T.DIST(1,1,"TRUE")', None, VAL, "the text TRUE is no number"),
    ("=F.DIST(1,2,2,TRUE)", None, 0.5, "x/(1+x)"),
]

# Arguments from cells read like typed ones; a range is no number.
ARGUMENTS = [
    ("=NORM.S.DIST(A1,TRUE)", {"A1": "1.5"}, 0.9331927987311421, "numeric text in a cell"),
    ("=NORM.S.DIST(A1,TRUE)", {"A1": "abc"}, VAL, "other text"),
    ("=NORM.S.DIST(A1,A2)", {"A1": True, "A2": 1}, 0.841344746068543, "TRUE is 1"),
    ("=NORM.S.DIST(A1:A2,TRUE)", {"A1": 1, "A2": 2}, [[0.841344746068543], [0.9772498680518211]],
     "a range lifts"),
    ("=T.DIST(A1,A2,TRUE)", {"A1": "#N/A", "A2": 0}, NA, "a cell's error, before the df check"),
    ("=CHISQ.DIST.RT(A1,2)", {}, 1.0, "an empty cell is 0"),
]

GAMMA = [
    ("=GAMMALN(4.5)", None, 2.453736570842443, "math.lgamma"),
    ("=GAMMALN(0.25)", None, 1.2880225246980772, "math.lgamma: reflection branch"),
    ("=GAMMALN(100)", None, 359.1342053695754, "math.lgamma"),
    ("=GAMMALN.PRECISE(4.5)", None, 2.453736570842443, "same handler"),
    ("=GAMMALN(0)", None, NUM, "x above 0"),
    ("=GAMMALN(-1)", None, NUM, "x above 0"),
    ("=GAMMA(2.5)", None, 1.3293403881791372, "math.gamma"),
    ("=GAMMA(5)", None, 24.0, "the exponential of ln gamma", 1e-13),
    ("=GAMMA(-0.5)", None, -3.544907701811032, "-2 sqrt(pi) by reflection"),
    ("=GAMMA(-3.7)", None, 0.25164399590242265, "math.gamma", 1e-13),
    ("=GAMMA(170.5)", None, 5.56209241456e+305, "math.gamma; ln gamma is 700, so its last bits", 1e-11),
    ("=GAMMA(0)", None, NUM, "pole"),
    ("=GAMMA(-1)", None, NUM, "pole"),
    ("=GAMMA(-2)", None, NUM, "pole"),
    ("=GAMMA(172)", None, NUM, "overflow"),
    ("=GAMMA.DIST(10.00001131,9,2,FALSE)", None, 0.03263913041829396, "scipy; the reference page's example"),
    ("=GAMMA.DIST(10.00001131,9,2,TRUE)", None, 0.0680940038697872, "scipy"),
    ("=GAMMA.DIST(0,1,2,FALSE)", None, 0.5, "1/beta at 0 when alpha is 1"),
    ("=GAMMA.DIST(0,0.5,2,FALSE)", None, NUM, "infinite density"),
    ("=GAMMA.DIST(0,2,2,FALSE)", None, 0.0, "x^(alpha-1) is 0 at 0"),
    ("=GAMMA.DIST(0,2,2,TRUE)", None, 0.0, "P(a, 0)"),
    ("=GAMMA.DIST(-1,2,2,TRUE)", None, NUM, "x at least 0"),
    ("=GAMMA.DIST(1,2,0,TRUE)", None, NUM, "beta above 0"),
    ("=GAMMADIST(10.00001131,9,2,TRUE)", None, 0.0680940038697872, "older name"),
    ("=GAMMA.INV(0.068094,9,2)", None, 10.000011191437181, "scipy", Q),
    ("=GAMMA.INV(0.5,2,1)", None, 1.6783469900166612, "scipy", Q),
    ("=GAMMA.INV(0.001,0.5,3)", None, 2.356195723893738e-06, "scipy", Q),
    ("=GAMMA.INV(0,2,1)", None, NUM, "open interval"),
    ("=GAMMA.INV(1,2,1)", None, NUM, "open interval"),
    ("=GAMMAINV(0.5,2,1)", None, 1.6783469900166612, "older name", Q),
    ("=CHISQ.DIST(0.5,1,TRUE)", None, 0.5204998778130466, "scipy; the reference page's example"),
    ("=CHISQ.DIST(2,3,FALSE)", None, 0.2075537487102974, "scipy"),
    ("=CHISQ.DIST(1,2,TRUE)", None, 0.3934693402873665, "1 - exp(-1/2)"),
    ("=CHISQ.DIST(1,0.5,TRUE)", None, 0.8464864041916774, "scipy: 0.5 degrees, untruncated"),
    ("=CHISQ.DIST(0,3,FALSE)", None, 0.0, "x^(k-1) is 0 at 0"),
    ("=CHISQ.DIST(0,2,FALSE)", None, 0.5, "a zero exponent contributes 0"),
    ("=CHISQ.DIST(0,1,FALSE)", None, NUM, "infinite density"),
    ("=CHISQ.DIST(1,0,TRUE)", None, NUM, "df above 0"),
    ("=CHISQ.DIST.RT(1,2)", None, 0.6065306597126334, "exp(-1/2)"),
    ("=CHISQ.DIST.RT(1,2.7)", None, 0.6065306597126334, "df truncated to 2"),
    ("=CHISQ.DIST.RT(400,3)", None, 2.2138865931011112e-86, "scipy: the tail keeps its digits"),
    ("=CHISQ.DIST.RT(1,0.9)", None, NUM, "df truncates to 0"),
    ("=CHISQ.DIST.RT(-1,2)", None, NUM, "x at least 0"),
    ("=CHIDIST(18.307,10)", None, 0.05000058909139812, "scipy, older name"),
    ("=CHISQ.INV(0.95,2)", None, 5.991464547107979, "scipy", Q),
    ("=CHISQ.INV(0.93,1)", None, 3.283020286759539, "scipy", Q),
    ("=CHISQ.INV(0.5,2.5)", None, 1.8738477677808791, "scipy: df untruncated", Q),
    ("=CHISQ.INV(1,2)", None, NUM, "the quantile is infinite"),
    ("=CHISQ.INV(0,2)", None, NUM, "p above 0"),
    ("=CHISQ.INV.RT(0.05,2)", None, 5.991464547107979, "scipy", Q),
    ("=CHISQ.INV.RT(0.05,10)", None, 18.30703805327515, "LibreOffice, scipy", Q),
    ("=CHISQ.INV.RT(0.05,10.9)", None, 18.30703805327515, "df truncated to 10", Q),
    ("=CHISQ.INV.RT(1E-15,4)", None, 76.41529646119896, "scipy: solved on the tail", Q),
    ("=CHISQ.INV.RT(1E-80,3)", None, 373.8913252063283, "scipy: solved on the tail", Q),
    ("=CHISQ.INV.RT(1,2)", None, 7.888609052210118e-31, "2 x 2^-101: the last midpoint"),
    ("=CHISQ.INV.RT(0,2)", None, NUM, "p above 0"),
    ("=CHIINV(0.05,10)", None, 18.30703805327515, "older name", Q),
    ("=EXPON.DIST(0.2,10,TRUE)", None, 0.8646647167633873, "scipy; the reference page's example"),
    ("=EXPON.DIST(0.2,10,FALSE)", None, 1.353352832366127, "scipy"),
    ("=EXPON.DIST(1E-20,1,TRUE)", None, 1e-20, "1 - exp(-x) keeps its digits near 0"),
    ("=EXPON.DIST(0,2,TRUE)", None, 0.0, "1 - e^0"),
    ("=EXPON.DIST(0,2,FALSE)", None, 2.0, "lambda"),
    ("=EXPON.DIST(1,0,TRUE)", None, NUM, "lambda above 0"),
    ("=EXPONDIST(0.2,10,TRUE)", None, 0.8646647167633873, "older name"),
    ("=WEIBULL.DIST(105,20,100,TRUE)", None, 0.9295813900692769, "scipy; the reference page's example"),
    ("=WEIBULL.DIST(105,20,100,FALSE)", None, 0.035588864024504334, "scipy"),
    ("=WEIBULL.DIST(0,1,2,FALSE)", None, 0.5, "pow(0, 0) is 1"),
    ("=WEIBULL.DIST(0,0.5,2,FALSE)", None, NUM, "infinite density"),
    ("=WEIBULL.DIST(0,2,1,FALSE)", None, 0.0, "pow(0, 1) is 0"),
    ("=WEIBULL.DIST(-1,2,1,TRUE)", None, NUM, "x at least 0"),
    ("=WEIBULL(105,20,100,TRUE)", None, 0.9295813900692769, "older name"),
]

STUDENT = [
    ("=T.DIST(60,1,TRUE)", None, 0.9946953263673767, "scipy; the reference page's example"),
    ("=T.DIST(8,3,FALSE)", None, 0.0007369065209469264, "scipy"),
    ("=T.DIST(-1.3,4.5,TRUE)", None, 0.128098043972017, "scipy: fractional df"),
    ("=T.DIST(0,7,TRUE)", None, 0.5, "w is 1"),
    ("=T.DIST(1,1,TRUE)", None, 0.75, "Cauchy"),
    ("=T.DIST(-1,1,TRUE)", None, 0.25, "Cauchy"),
    ("=T.DIST(0.5,1.5,TRUE)", None, 0.65971644466503, "scipy: 1.5 degrees, untruncated"),
    ("=T.DIST(0.5,0.5,TRUE)", None, NUM, "df at least 1"),
    ("=T.DIST.RT(0.5,1.5)", None, 0.35241638234956674, "scipy: df truncated to 1"),
    ("=T.DIST.RT(1E6,3)", None, 1.1026577908396144e-18, "scipy: the tail keeps its digits"),
    ("=T.DIST.RT(0,1)", None, 0.5, "half the mass"),
    ("=T.DIST.RT(-1,5)", None, NUM, "x at least 0"),
    ("=T.DIST.2T(1.959999998,60)", None, 0.0546449299759209, "scipy; the reference page's example"),
    ("=T.DIST.2T(0.5,1.5)", None, 0.68056711066994, "scipy: untruncated"),
    ("=T.DIST.2T(0,1)", None, 1.0, "all of it"),
    ("=T.DIST.2T(-1,5)", None, NUM, "x at least 0"),
    ("=TDIST(1,10,1)", None, 0.17044656615103, "scipy: T.DIST.RT"),
    ("=TDIST(1,10,2)", None, 0.34089313230206, "scipy: T.DIST.2T"),
    ("=TDIST(1,10,2.9)", None, 0.34089313230206, "tails truncated to 2"),
    ("=TDIST(1,10,3)", None, NUM, "tails 1 or 2"),
    ("=TDIST(1,10,0)", None, NUM, "tails 1 or 2"),
    ('=TDIST("x",10,3)', None, NUM, "tails read first; x not read"),
    ('=TDIST("x",10,1)', None, VAL, "then x"),
    ("=TDIST(1,10,A1)", {"A1": "abc"}, VAL, "tails' own read error"),
    ("=T.INV(0.75,2)", None, 0.8164965809277261, "scipy", Q),
    ("=T.INV(0.975,10)", None, 2.228138851986274, "scipy", Q),
    ("=T.INV(0.025,10)", None, -2.228138851986274, "the negative", Q),
    ("=T.INV(0.3,2.5)", None, -0.597307738252318, "scipy: df untruncated", Q),
    ("=T.INV(1E-12,5)", None, -393.95695957760375, "scipy: solved on the tail", Q),
    ("=T.INV(0.5,3)", None, 3.944304526105059e-31, "2^-101: the last midpoint"),
    ("=T.INV(0,10)", None, NUM, "p above 0"),
    ("=T.INV(1,10)", None, NUM, "the quantile is infinite"),
    ("=T.INV(0.6,0.9)", None, NUM, "df at least 1"),
    ("=T.INV.2T(0.05,10)", None, 2.228138851986275, "LibreOffice, scipy", Q),
    ("=T.INV.2T(0.05,10.9)", None, 2.228138851986275, "df truncated to 10", Q),
    ("=T.INV.2T(0.546449,60)", None, 0.6065330758257549, "scipy; the reference page's example", Q),
    ("=T.INV.2T(1E-12,5)", None, 452.5392243334008, "scipy: solved on the tail", Q),
    ("=T.INV.2T(1E-12,1)", None, 636619772367.5814, "cot(pi/2 p): a tiny p keeps its digits", Q),
    ("=T.INV(5E-13,1)", None, -636619772367.5814, "-cot(pi p)", Q),
    ("=T.INV.2T(0,5)", None, NUM, "p above 0"),
    ("=T.INV.2T(1.5,5)", None, NUM, "p at most 1"),
    ("=TINV(0.05,10)", None, 2.228138851986275, "older name", Q),
    ("=CONFIDENCE.T(0.05,1,50)", None, 0.2841968554957299, "scipy", Q),
    ("=CONFIDENCE.T(0.05,1,1)", None, NUM, "no degrees of freedom"),
    ("=CONFIDENCE.T(0.05,1,1.5)", None, NUM, "size truncates to 1"),
    ("=CONFIDENCE.T(0.05,0,50)", None, NUM, "sd above 0"),
    ("=F.DIST(15.2069,6,4,TRUE)", None, 0.9900000430027627, "scipy; the reference page's example"),
    ("=F.DIST(15.2069,6,4,FALSE)", None, 0.00122379170878318, "scipy"),
    ("=F.DIST(0.5,2.5,3.5,TRUE)", None, 0.3213283121228825, "scipy: fractional degrees"),
    ("=F.DIST(0,4,5,FALSE)", None, 0.0, "x^(a-1) is 0 at 0"),
    ("=F.DIST(0,2,5,FALSE)", None, 1.0, "a zero exponent contributes 0"),
    ("=F.DIST(0,1,5,FALSE)", None, NUM, "infinite density"),
    ("=F.DIST(0,4,5,TRUE)", None, 0.0, "I_0 is 0"),
    ("=F.DIST(1,0,5,TRUE)", None, NUM, "d1 above 0"),
    ("=F.DIST.RT(15.2069,6,4)", None, 0.009999956997237313, "scipy"),
    ("=F.DIST.RT(1E5,3,7)", None, 1.428569550580423e-16, "scipy: the tail keeps its digits"),
    ("=F.DIST.RT(-1,3,7)", None, NUM, "x at least 0"),
    ("=FDIST(15.2069,6,4)", None, 0.009999956997237313, "older name"),
    ("=F.INV(0.01,6,4)", None, 0.10930991412457852, "scipy", Q),
    ("=F.INV(0.9,3,8)", None, 2.923796288313781, "scipy", Q),
    ("=F.INV(0,6,4)", None, 0.0, "exactly 0"),
    ("=F.INV(-0.1,6,4)", None, NUM, "p at least 0"),
    ("=F.INV(1,6,4)", None, NUM, "the quantile is infinite"),
    ("=F.INV.RT(0.01,6,4)", None, 15.206864861157523, "scipy; the reference page's example", Q),
    # scipy's isf is off in the 6th digit here; its sf of this value is 1.0000000000000036e-12.
    ("=F.INV.RT(1E-12,3,7)", None, 7966.55103825816, "scipy sf: solved on the tail", Q),
    ("=F.INV.RT(1,6,4)", None, 0.0, "exactly 0"),
    ("=F.INV.RT(0,6,4)", None, NUM, "p above 0"),
    ("=FINV(0.01,6,4)", None, 15.206864861157523, "older name", Q),
    ("=BETA.DIST(2,8,10,TRUE,1,3)", None, 0.6854705810546875, "scipy; the reference page's example"),
    ("=BETA.DIST(2,8,10,FALSE,1,3)", None, 1.4837646484374996, "scipy"),
    ("=BETA.DIST(0.3,2,3,TRUE)", None, 0.3483, "closed form"),
    ("=BETA.DIST(0.2,0.5,0.5,TRUE)", None, 0.2951672353008665, "2/pi asin sqrt(x)"),
    ("=BETA.DIST(0,2,2,FALSE)", None, 0.0, "x^(alpha-1) is 0 at 0"),
    ("=BETA.DIST(0,1,2,FALSE)", None, 2.0, "a zero exponent contributes 0"),
    ("=BETA.DIST(1,2,1,FALSE)", None, 2.0, "a zero exponent contributes 0, at B"),
    ("=BETA.DIST(0,0.5,2,FALSE)", None, NUM, "infinite density"),
    ("=BETA.DIST(0.5,2,2,TRUE,0.2)", None, 0.5, "a lower bound alone is not used"),
    ("=BETA.DIST(0.5,2,2,TRUE,0,0)", None, NUM, "A = B"),
    ("=BETA.DIST(0.5,2,2,TRUE,1,3)", None, NUM, "x below A"),
    ("=BETA.DIST(4,2,2,TRUE,1,3)", None, NUM, "x above B"),
    ("=BETA.DIST(2,2,2,TRUE,3,1)", None, NUM, "A above B holds no x"),
    ('=BETA.DIST(0.5,-1,2,TRUE,"x",1)', None, VAL, "the bounds are read before the domain"),
    ("=BETA.DIST(0.5,2,2)", None, VAL, "4 to 6 arguments"),
    ("=BETADIST(0.5,2,3,0,1)", None, 0.6875, "BETA.DIST(0.5,2,3,TRUE,0,1)"),
    ("=BETADIST(2,8,10,1,3)", None, 0.6854705810546875, "older name: the distribution"),
    ("=BETADIST(0.5,2,2,0.2)", None, 0.5, "a lower bound alone is not used"),
    ("=BETA.INV(0.685470581,8,10,1,3)", None, 1.9999999999631428, "scipy; the reference page's example", Q),
    ("=BETA.INV(0.1,2,3)", None, 0.14255931671003072, "scipy", Q),
    ("=BETA.INV(0.5,2,2)", None, 0.5, "symmetric", Q),
    ("=BETA.INV(0.5,2,2,10)", None, 0.5, "a lower bound alone is not used", Q),
    ("=BETA.INV(0.5,2,2,1,3)", None, 2.0, "scaled to [1, 3]", Q),
    ("=BETA.INV(1,2,3)", None, 1.0, "the whole mass lies below B"),
    ("=BETA.INV(1,2,3,1,3)", None, 3.0, "the bound itself"),
    ("=BETA.INV(0,2,3)", None, NUM, "p above 0"),
    ("=BETA.INV(0.5,2,3,1,1)", None, NUM, "A = B"),
    ("=BETAINV(0.1,2,3)", None, 0.14255931671003072, "older name", Q),
    # Huge degrees of freedom: from 1e7 on Wallace's normal transformation, exact to about
    # 1e-13 there and the normal limit beyond (mpmath quadrature of the density).
    ("=T.INV.2T(0.05,1E+20)", None, 1.9599639845400542, "the normal quantile (was 90.5)", Q),
    ("=T.INV(0.975,1E+20)", None, 1.9599639845400542, "the normal quantile", Q),
    ("=CONFIDENCE.T(0.05,1,1E+300)", None, 1.9599639845400542e-150, "the normal limit", Q),
    ("=T.INV.2T(0.05,1E+8)", None, 1.9599640082627668, "mpmath", Q),
    ("=T.DIST(1.96,1E+10,TRUE)", None, 0.97500210483791513, "mpmath (was 0.975002114)"),
    ("=T.DIST.2T(1.96,1E+7)", None, 0.049995818025314192, "mpmath", 1e-11),
    ("=T.DIST.2T(4,5E+7)", None, 6.334257467083982e-05, "mpmath", 1e-11),
    ("=T.DIST(1,1E+20,FALSE)", None, 0.24197072451914335, "the normal density (was 3.4e-11)"),
    ("=T.DIST(0.5,2E+7,FALSE)", None, 0.3520653204381257, "mpmath"),
    ("=T.DIST(3,1E+9,FALSE)", None, 0.004431848480631658, "mpmath"),
    # A distribution with alpha 1E+300 sits at its upper bound; parameters whose series do
    # not converge within the cap give #NUM!, not the last partial sum.
    ("=BETA.INV(0.685,1E+300,10,1,3)", None, 3.0, "the upper bound (was the lower)"),
    ("=BETA.DIST(0.5,1E+300,10,TRUE)", None, 0.0, "no overflow in the fraction's coefficients"),
    ("=GAMMA.DIST(1E+10,1E+10,1,TRUE)", None, NUM, "no convergence (was 0.0398)"),
    ("=GAMMA.INV(0.5,1E+10,1)", None, NUM, "nor for its quantile"),
]


@pytest.mark.parametrize("case", NORMAL, ids=case_id)
def test_normal(case):
    check(case)


@pytest.mark.parametrize("case", CUMULATIVE, ids=case_id)
def test_cumulative_is_a_number(case):
    check(case)


@pytest.mark.parametrize("case", ARGUMENTS, ids=case_id)
def test_arguments_from_cells(case):
    check(case)


@pytest.mark.parametrize("case", GAMMA, ids=case_id)
def test_gamma_chi_square_exponential_weibull(case):
    check(case)


@pytest.mark.parametrize("case", STUDENT, ids=case_id)
def test_student_f_beta(case):
    check(case)


def test_gammaln_of_one_is_zero_to_rounding():
    assert abs(_belvo.evaluate("=GAMMALN(1)")) < 1e-14


@pytest.mark.parametrize("left, right", [
    ("=T.INV(0.025,10)", "=-T.INV(0.975,10)"),
    ("=CHISQ.INV(0.95,7)", "=CHISQ.INV.RT(0.05,7)"),
    ("=F.INV(0.9,3,8)", "=1/F.INV.RT(0.9,8,3)"),
    ("=NORM.S.DIST(NORM.S.INV(0.123),TRUE)", "=0.123"),
    ("=T.DIST.2T(T.INV.2T(1E-9,4),4)", "=1E-9"),
    ("=CHISQ.DIST.RT(CHISQ.INV.RT(1E-12,6),6)", "=1E-12"),
    ("=GAMMA.DIST(GAMMA.INV(0.3,2.5,4),2.5,4,TRUE)", "=0.3"),
])
def test_quantiles_invert_their_distributions(left, right):
    assert math.isclose(_belvo.evaluate(left), _belvo.evaluate(right), rel_tol=1e-10)


def test_every_name_is_listed():
    names = {name for name, category in _belvo.list_functions() if category == "Statistical"}
    expected = {row[0][1:row[0].index("(")] for table in (NORMAL, GAMMA, STUDENT) for row in table}
    assert expected <= names
