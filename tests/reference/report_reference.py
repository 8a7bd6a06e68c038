#!/usr/bin/env python3
# Regenerate the golden reports with: python3 tests/reference/report_reference.py
# (needs mpmath; writes tests/data/reports/cases.tsv and <case>.data, .report, .params).
#
# A stand-alone second implementation of one fitter iteration and its report, used to check
# the engine: the engine's reports must equal the files written here byte for byte.
#
# Stored values are IEEE doubles, which Python floats are. The model functions keep their
# intermediate results in x87 extended precision (64-bit significand, round to nearest even)
# and round only the final value to double; mpmath at 64 bits stands in for that. Everything
# else is plain double arithmetic in the order the fitter performs it. The report's number
# texts are built from the exact decimal value of each double with the decimal module.

import math
import os
import sys
from decimal import ROUND_HALF_UP, Decimal, localcontext

import mpmath
from mpmath import mp, mpf

mp.prec = 64

HERE = os.path.dirname(os.path.abspath(__file__))
OUT_DIR = os.path.normpath(os.path.join(HERE, "..", "data", "reports"))

CRLF = "\r\n"


class CalculationError(Exception):
    """A model function failed: outside its domain, or a result that is not a finite double."""


# ---------------------------------------------------------------------------------------------
# Model functions, evaluated at 64-bit precision.


def X(v):
    return mpf(v)  # exact: a double fits into 64 bits


def ln64(v):
    if v <= 0:
        raise CalculationError("ln of a value <= 0")
    return mpmath.ln(v)


def sqrt64(v):
    if v < 0:
        raise CalculationError("sqrt of a negative value")
    return mpmath.sqrt(v)


def div64(num, den):
    if den == 0:
        raise CalculationError("division by zero")
    return num / den


def power64(base, exponent):
    """base^exponent: 1 for exponent 0, 0 for a zero base and a positive exponent, repeated
    squaring for an integral exponent (reciprocal when negative), else exp(exponent * ln base)."""
    if exponent == 0:
        return mpf(1)
    if base == 0 and exponent > 0:
        return mpf(0)
    if exponent == int(exponent) and abs(exponent) <= 2147483647:
        n = abs(int(exponent))
        result = mpf(1)
        square = base
        while n > 0:
            if n & 1:
                result = result * square
            n >>= 1
            if n > 0:
                square = square * square
        return div64(mpf(1), result) if exponent < 0 else result
    return mpmath.exp(exponent * ln64(base))


def f0(x, p):  # ( a - c ) * exp( - b * x ) + c
    a, b, c = X(p[0]), X(p[1]), X(p[2])
    return mpmath.exp(-b * X(x[0])) * (a - c) + c


def f1(x, p):  # a*x + b
    return X(p[0]) * X(x[0]) + X(p[1])


def f2(x, p):
    xv = X(x[0])
    if xv <= 0:
        raise CalculationError("x <= 0")
    a, b, c, d, e, f, g, h, i = (X(v) for v in p[:9])
    v = a + b * xv
    v = v + c * xv * ln64(xv)
    v = v + d * power64(xv, 2)
    v = v + e * power64(xv, -1)
    v = v + f * power64(xv, 3)
    v = v + g * power64(xv, 4)
    v = v + h * power64(xv, 7)
    v = v + i * power64(xv, -9)
    return v


def f3(x, p):
    xv = X(x[0])
    if xv < 0:
        raise CalculationError("x < 0")
    return X(p[0]) + X(p[1]) * xv + X(p[2]) * sqrt64(xv)


def f4(x, p):
    xv = X(x[0])
    if xv <= 0:
        raise CalculationError("x <= 0")
    return X(p[0]) + X(p[1]) * ln64(xv) + X(p[2]) * xv


def f5(x, p):
    return mpmath.exp(-X(p[1]) * X(x[0])) + X(p[0]) + X(p[2])


def f6(x, p):
    xv = X(x[0])
    return X(p[0]) + X(p[1]) * xv + xv * xv


def f7(x, p):
    return X(p[0]) * 1000 - (X(x[0]) - 15) * X(p[1])


def f8(x, p):
    xv = X(x[0])
    if xv == 0:
        raise CalculationError("x = 0")
    r = mpf(1)
    return X(p[0]) * mpmath.exp(div64(X(p[1]), r * xv))


def f9(x, p):
    xv = X(x[0])
    if xv <= 0:
        raise CalculationError("x <= 0")
    return X(p[0]) + X(p[1]) * ln64(xv) + div64(X(p[2]), xv)


def f10(x, p):
    xv = X(x[0])
    if xv <= 0:
        raise CalculationError("x <= 0")
    return X(p[0]) + X(p[1]) * xv + X(p[2]) * xv * ln64(xv)


def f11(x, p):
    v = X(p[0])
    for k in range(8):
        v = v + X(p[k + 1]) * X(x[k])
    return v


def f12(x, p):
    x1, x2, x3, x4 = (X(v) for v in x[:4])
    if x2 <= 0:
        raise CalculationError("x2 <= 0")
    a, b, c, d = (X(v) for v in p[:4])
    return a + b * x1 + c * x3 * x3 * ln64(x2) + 4 * d * x4


def f13(x, p):
    return X(p[0]) + X(p[1]) * X(x[0]) + X(p[2]) * X(x[1])


def f14(x, p):
    xv = X(x[0])
    if xv <= 0:
        raise CalculationError("x <= 0")
    return X(p[0]) + power64(X(p[1]), xv)


# (text, parameters, variables, function)
FORMULAS = [
    ("( a - c ) * exp( - b * x ) + c", 3, 1, f0),
    ("a*x + b", 2, 1, f1),
    ("a+b*x+c*x*ln(x)+d*x^2+e*x^-1+f*x^3+g*x^4+h*x^7+i*x^-9", 9, 1, f2),
    ("a + b*x + c*sqrt(x)", 3, 1, f3),
    ("a + b*ln(x) + c*x", 3, 1, f4),
    ("a + exp((-b)*x) + c", 3, 1, f5),
    ("a + b*x + x^2", 2, 1, f6),
    ("a*10^3 - (b*(x - 15))", 2, 1, f7),
    ("a*exp(b/Rx)", 2, 1, f8),
    ("a + b*ln(x) + c/x", 3, 1, f9),
    ("a+b*x+c*x*ln(x)", 3, 1, f10),
    ("a+b*x1+c*x2+d*x3+e*x4+f*x5+g*x6+h*x7+i*x8", 9, 8, f11),
    ("a+b*x1+c*x3^2*ln(x2)+4*d*x4", 4, 4, f12),
    ("a + b * x1 + c * x2", 3, 2, f13),
    ("a + b^x", 2, 1, f14),
]


def calculate(formula, x, p):
    value = float(FORMULAS[formula][3](x, p))  # round to nearest double
    if not math.isfinite(value):
        raise CalculationError("result out of the double range")
    return value


# ---------------------------------------------------------------------------------------------
# Student t distribution.

HALF_PI = mpf("1.5707963267948966193")  # rounded to 64 bits, like the extended constant


def over_half_pi(numerator):
    """numerator / (pi/2) divided at extended precision, then rounded to double."""
    return float(mpf(numerator) / HALF_PI)


def student_t_series(q, first, last, offset):
    total = 1.0
    term = 1.0
    k = first
    while k <= last:
        term = term * q * k / (k - offset)
        total += term
        k += 2
    return total


def student_t_probability(df, t):
    t = abs(t)
    w = t / math.sqrt(df)
    theta = math.atan(w)
    if df == 1:
        return 1.0 - over_half_pi(theta)
    s = math.sin(theta)
    c = math.cos(theta)
    if df % 2 == 1:
        return 1.0 - over_half_pi(theta + s * c * student_t_series(c * c, 2.0, df - 3.0, -1.0))
    return 1.0 - s * student_t_series(c * c, 1.0, df - 3.0, -1.0)


def student_t_quantile(df, p):
    v = 0.5
    dv = 0.5
    t = 0.0
    while dv > 1e-6:
        t = 1.0 / v - 1.0
        dv = dv / 2.0
        if student_t_probability(df, t) > p:
            v -= dv
        else:
            v += dv
    return t


def max_of_two(a, b):
    return a if a > b else b


# ---------------------------------------------------------------------------------------------
# Number texts, from the exact decimal value of the double, rounded half up.


def _round_significant(magnitude, digits):
    """Rounds a positive Decimal to `digits` significant digits. Returns (digit string without
    trailing zeros, E) such that the rounded value is 0.d1d2... x 10^E."""
    with localcontext() as ctx:
        ctx.prec = 2000
        quantum = Decimal(1).scaleb(magnitude.adjusted() - digits + 1)
        rounded = magnitude.quantize(quantum, rounding=ROUND_HALF_UP)
        sign, digit_tuple, exponent = rounded.as_tuple()
        text = "".join(str(d) for d in digit_tuple).rstrip("0")
        return text, rounded.adjusted() + 1


def general(x, digits):
    if x == 0:
        return "0"
    text, e = _round_significant(abs(Decimal(x)), digits)
    sign = "-" if x < 0 else ""
    if -3 <= e <= digits:
        if e > 0:
            whole = text[:e].ljust(e, "0")
            rest = text[e:]
            return sign + whole + ("." + rest if rest else "")
        return sign + "0." + "0" * (-e) + text
    mantissa = text[0] + ("." + text[1:] if len(text) > 1 else "")
    return sign + mantissa + "E" + ("-" if e - 1 < 0 else "") + str(abs(e - 1))


def shortest(x):
    # The fewest digits that read back as x (those of repr), laid out as general() lays out
    # 17 digits; a negative zero keeps its sign. Parameter files hold these texts.
    if x == 0:
        return "-0" if math.copysign(1.0, x) < 0 else "0"
    d = Decimal(repr(abs(x)))
    text = "".join(str(v) for v in d.as_tuple().digits).rstrip("0")
    e = d.adjusted() + 1
    s = "-" if x < 0 else ""
    if -3 <= e <= 17:
        if e > 0:
            whole = text[:e].ljust(e, "0")
            rest = text[e:]
            return s + whole + ("." + rest if rest else "")
        return s + "0." + "0" * (-e) + text
    mantissa = text[0] + ("." + text[1:] if len(text) > 1 else "")
    return s + mantissa + "E" + ("-" if e - 1 < 0 else "") + str(abs(e - 1))


def format_general(x):
    return general(x, 15)


def format_short(x):
    return general(x, 5).rjust(11)


def format_long(x):
    # Below a thousandth (the exact value, not its six-decimal rounding) the file format's six
    # significant digits take the place of the fixed decimals; zero stays "0.000000".
    if x != 0 and math.isfinite(x) and abs(Decimal(x)) < Decimal("0.001"):
        return format_file(x).rjust(14)
    if abs(x) >= 1e15:
        return format_general(x).rjust(14)
    magnitude = abs(Decimal(x))
    if magnitude == 0:
        return "0.000000".rjust(14)
    with localcontext() as ctx:
        ctx.prec = 2000
        places = min(6, 15 - (magnitude.adjusted() + 1))
        rounded = magnitude.quantize(Decimal(1).scaleb(-places), rounding=ROUND_HALF_UP)
        text = format(rounded.quantize(Decimal("0.000001")), "f")
    sign = "-" if x < 0 and rounded != 0 else ""
    return (sign + text).rjust(14)


def format_file(x):
    return general(x, 6)


# ---------------------------------------------------------------------------------------------
# Data files.


def parse_table(text):
    rows = []
    for line in text.splitlines():
        line = line.replace("\t", " ").replace(";", " ").replace(",", ".")
        rows.append([float(v) for v in line.split()])
    return rows


def transform(code, v):
    if code == 0:
        return v
    if code == 1:
        return math.log(v)
    if code == 2:
        return math.sqrt(v)
    if code == 3:
        return 1.0 / v
    raise ValueError("Illegal xTrans or yTrans")


def se_of(mode, y, se_data, se_repl):
    return [1.0, y, math.sqrt(y) if mode == 2 else 0.0, se_data, se_repl][mode]


# ---------------------------------------------------------------------------------------------
# The fitter.


class Fitter:
    def __init__(self, formula, starts, rows, sey, ytrans, xtrans, least_abs, percentile,
                 relax, tab):
        self.formula = formula
        self.rows = rows
        self.sey = sey
        self.ytrans = ytrans
        self.xtrans = xtrans
        self.least_abs = least_abs
        self.percentile = percentile
        self.relax = relax
        self.tab = tab
        self.table = [[v, 0.0, 0.0] for v in starts]
        self.mean_yc = 0.0
        self.cov = [[0.0] * 9 for _ in range(9)]
        self.rms = 0.0
        self.report = []

    def iterate(self):
        text, npar, nvar, _ = FORMULAS[self.formula]
        P, m = npar, nvar
        N = len(self.rows)
        c = len(self.rows[0])
        df = N - P
        tcrit = student_t_quantile(df, 0.05)
        q = self.percentile / 100
        a = [0.0] * 9
        for i, row in enumerate(self.table):
            a[i] = row[0]
        report = ["y = " + text]
        if self.tab:
            report.append("".join("x%d\t" % (i + 1) for i in range(m))
                          + "y\tyc\ty-yc\tSEest\tYcLo\tYcHi")
        else:
            report.append("".join("       x%d   " % (i + 1) for i in range(m))
                          + "      y          yc        y-yc       SEest       YcLo       YcHi")
        chi2 = 0.0
        M = [[0.0] * 10 for _ in range(9)]
        sum_w = sum_wyc = sum_wtot = 0.0

        for row in self.rows:
            xraw = [0.0] * 8
            for k in range(m):
                xraw[k] = row[k]
            xt = [transform(self.xtrans[k], xraw[k]) for k in range(8)]
            yc = calculate(self.formula, xt, a)
            y = row[m]
            se_data = row[m + 1] if self.sey == 3 else 0.0
            se_repl = 0.0
            if self.sey == 4:
                count, total, squares = 1, y, y * y
                for k in range(m + 1, c):
                    v = row[k]
                    count += 1
                    total += v
                    squares += v * v
                y = total / count
                se_repl = math.sqrt(abs(squares / count - y * y) / count)
            y_raw = y
            se = se_of(self.sey, y, se_data, se_repl)
            if se == 0:
                se = 0.001
            yt = transform(self.ytrans, y)
            if self.ytrans == 1:
                se = se / y
            elif self.ytrans == 2:
                se = se / yt
            elif self.ytrans == 3:
                se = se / (y * y)
            y = yt
            if self.least_abs:
                d = abs(y - yc)
                w = math.sqrt(d * q) if y < yc else math.sqrt(d * (1 - q))
                se = max_of_two(w, 0.001 * y) * se
            sum_w += 1 / (se * se)
            sum_wyc += yc / (se * se)
            sum_wtot += (y - self.mean_yc) * (y - self.mean_yc) / (se * se)
            g = [0.0] * (P + 1)
            for i in range(P):
                s = a[i]
                h = 0.0001 if s == 0 else s / 1000
                a[i] = s + h
                g[i] = (calculate(self.formula, xt, a) - yc) / (h * se)
                a[i] = s
            g[P] = (y - yc) / se
            chi2 += g[P] * g[P]
            for i in range(P):
                for j in range(P + 1):
                    M[i][j] += g[i] * g[j]

            total = 0.0
            for i in range(P):
                total += self.cov[i][i] * (g[i] * g[i])
                for j in range(i + 1, P):
                    total += 2 * self.cov[i][j] * g[i] * g[j]
            se_est = se * math.sqrt(total)
            band = tcrit * se_est
            lo, hi, ycb = yc - band, yc + band, yc
            if self.ytrans == 1:
                lo, hi, ycb = math.exp(lo), math.exp(hi), math.exp(ycb)
            elif self.ytrans == 2:
                lo, hi, ycb = lo * lo, hi * hi, ycb * ycb
            elif self.ytrans == 3:
                lo, hi, ycb = 1 / lo, 1 / hi, 1 / ycb
            values = [xraw[k] for k in range(m)] + [y_raw, ycb, y_raw - ycb, se_est, lo, hi]
            if self.tab:
                report.append("\t".join(format_general(v) for v in values))
            else:
                report.append("".join(format_short(v) for v in values))

        self.mean_yc = sum_wyc / sum_w
        mean_tot = sum_wtot / sum_w
        gen_r2 = (mean_tot - chi2 / sum_w) / mean_tot
        if gen_r2 < 0:
            raise ValueError("The value GenR2 is negative")
        corr = math.sqrt(gen_r2)
        rms = math.sqrt(chi2 / max_of_two(1.0, float(df)))
        self.rms = rms
        report.append("")
        if self.tab:
            report.append("Corr. Coeff. =\t" + format_general(corr) + "\tr*r  = \t"
                          + format_general(gen_r2))
            report.append("RMS Error =\t" + format_general(rms) + "\td.f =\t" + str(df))
        else:
            report.append("Corr. Coeff. = " + format_long(corr) + ";  r*r = "
                          + format_long(gen_r2))
            report.append("RMS Error = " + format_long(rms) + ";  d.f = " + str(df))

        for k in range(P):
            pivot = M[k][k]
            M[k][k] = 1.0
            for j in range(P + 1):
                M[k][j] = M[k][j] / pivot
            for i in range(P):
                if i == k:
                    continue
                f = M[i][k]
                M[i][k] = 0.0
                for j in range(P + 1):
                    M[i][j] = M[i][j] - f * M[k][j]

        report.append("")
        report.append("Parameter Estimates...")
        se_par = [0.0] * 9
        p_par = [0.0] * 9
        for i in range(P):
            a[i] = a[i] + M[i][P] * self.relax
            se_par[i] = math.sqrt(M[i][i]) * rms
            p_par[i] = student_t_probability(df, a[i] / se_par[i]) if se_par[i] != 0 else 0.0
            if self.tab:
                report.append("p%d=\t%s\t+/-\t%s\tp=\t%s" % (
                    i + 1, format_general(a[i]), format_general(se_par[i]),
                    format_general(p_par[i])))
            else:
                report.append("p%d=%s +/- %s; p=%s" % (
                    i + 1, format_long(a[i]), format_long(se_par[i]), format_short(p_par[i])))

        report.append("")
        report.append("Covariance Matrix Terms and Error-Correlations...")
        for i in range(P):
            for j in range(i, P):
                self.cov[i][j] = M[i][j] * rms * rms
                r = M[i][j] / math.sqrt(M[i][i] * M[j][j])
                label = "B(%d,%d)=" % (i + 1, j + 1)
                label += "       " if i == j else "B(%d,%d)=" % (j + 1, i + 1)
                if self.tab:
                    report.append(label + "\t" + format_general(self.cov[i][j]) + "\tr=\t"
                                  + format_general(r))
                else:
                    report.append(label + "   " + format_general(self.cov[i][j]) + "; r="
                                  + format_short(r))
        report.append("")

        for i in range(len(self.table)):
            self.table[i] = [a[i], se_par[i], p_par[i]]
        self.report = report
        return report

    def parameter_file(self):
        return "".join(" ".join(shortest(v) for v in row) + CRLF for row in self.table)


# ---------------------------------------------------------------------------------------------
# The cases: name, formula, start values, SEy, YTrans, XTrans x1..x8, least-abs, percentile,
# fractional adjustment factor, tab-delimited, iterations, data file text.

NO_X = (0, 0, 0, 0, 0, 0, 0, 0)

CASES = [
    # The straight line through three points, first step from zero.
    ("line_first_step", 1, "0 0", 0, 0, NO_X, 0, 50, "1", 0, 1,
     "1 1\n2 3\n3 5\n"),
    # The same series one step further: the second step starts at the fitted values.
    ("line_second_step", 1, "0 0", 0, 0, NO_X, 0, 50, "1", 0, 2,
     "1 1\n2 3\n3 5\n"),
    # Exponential decay of counts (standard error sqrt(y)), three steps.
    ("decay_counts_three_steps", 0, "10 0.3 1", 2, 0, NO_X, 0, 50, "1", 0, 3,
     "0 12.1\n1 8.6\n2 6.6\n3 4.9\n4 4.1\n5 3.3\n6 2.95\n7 2.55\n"),
    # Two variables, sqrt of x1, three replicate y values per row (one row all equal),
    # tab-delimited report.
    ("plane_replicates_tab", 13, "1 1 1", 4, 0, (2, 0, 0, 0, 0, 0, 0, 0), 0, 50, "1", 1, 2,
     "1 2 3.1 3.3 3.2\n4 1 3.9 4.2 4.0\n9 3 7.1 6.8 7.0\n"
     "16 0.5 5.9 6.1 6.3\n25 2.5 9.2 9.0 9.1\n36 1.5 8.8 8.8 8.8\n"),
    # Growth fitted on ln(y) with standard errors from the data, half of each correction.
    ("growth_ln_data_half", 1, "0.4 0.5", 3, 1, NO_X, 0, 50, "0.5", 0, 2,
     "0 2.1 0.1\n1 3.2 0.2\n2 5.5 0.3\n3 8.9 0.5\n4 15 0.8\n"),
    # a + b*ln(x) + c*x on sqrt(y) with relative standard errors, tab-delimited.
    ("log_sqrt_relative_tab", 4, "1 1 0.1", 1, 2, NO_X, 0, 50, "1", 1, 1,
     "1 1.2\n2 2.3\n3 3.1\n5 4.4\n8 6.2\n12 8.1\n"),
    # a*exp(b/x) on 1/y, least-absolute-value fit with 75 per cent below the curve.
    ("recip_least_abs_75", 8, "0.5 1", 0, 3, NO_X, 1, 75, "1", 1, 2,
     "1 0.74\n2 1.2\n3 1.45\n4 1.55\n5 1.65\n6 1.68\n7 1.74\n"),
    # Four variables and four parameters, reciprocal of x1, twelve points.
    ("four_variables_recip_x1", 12, "1 2 0.5 0.25", 0, 0, (3, 0, 0, 0, 0, 0, 0, 0), 0, 50, "1",
     0, 2,
     "1 1 1 0 4.6\n2 2 1 1 5.1\n4 3 2 0 5.3\n5 4 1 2 6.9\n"
     "0.5 1.5 2.03125 1 7.4\n2.5 5 0.5 3 6.2\n8 2.5 1.5 1 4.5\n10 6 1 2 5.8\n"
     "0.25 1.2 3 0 11.4\n3 8 2 3 12.8\n6 3.5 2.5 1 8.9\n1.5 7 1.5 2 8.6\n"),
    # A decay of values around 1E-6, three steps: amplitude, offset (negative), their standard
    # errors and the RMS error lie below a thousandth, the rate and its error above it.
    ("decay_micro_three_steps", 0, "1E-5 0.3 -1E-7", 0, 0, NO_X, 0, 50, "1", 0, 3,
     "0 9.7E-6\n1 6.2E-6\n2 4.2E-6\n3 2.5E-6\n4 1.7E-6\n5 9E-7\n6 5.5E-7\n7 1.5E-7\n"),
]


def run_case(case):
    (name, formula, starts, sey, ytrans, xtrans, least_abs, percentile, relax, tab, iterations,
     data) = case
    fitter = Fitter(formula, [float(v) for v in starts.split()], parse_table(data), sey, ytrans,
                    xtrans, bool(least_abs), percentile, float(relax), bool(tab))
    for _ in range(iterations):
        fitter.iterate()
    return fitter


def write_bytes(path, text):
    with open(path, "wb") as f:
        f.write(text.encode("ascii"))


def main():
    os.makedirs(OUT_DIR, exist_ok=True)
    header = ("# name\tformula\tstart values\tSEy\tYTrans\tXTrans x1..x8\tLeastAbs\t"
              "Percentile\trelax factor\ttab-delimited\titerations\n")
    lines = [header]
    for case in CASES:
        (name, formula, starts, sey, ytrans, xtrans, least_abs, percentile, relax, tab,
         iterations, data) = case
        fitter = run_case(case)
        write_bytes(os.path.join(OUT_DIR, name + ".data"), data)
        write_bytes(os.path.join(OUT_DIR, name + ".report"),
                    "".join(line + CRLF for line in fitter.report))
        write_bytes(os.path.join(OUT_DIR, name + ".params"), fitter.parameter_file())
        fields = [name, str(formula), starts, str(sey), str(ytrans),
                  " ".join(str(v) for v in xtrans), str(least_abs), str(percentile), relax,
                  str(tab), str(iterations)]
        lines.append("\t".join(fields) + "\n")
        if "-v" in sys.argv:
            print("== " + name)
            print("\n".join(fitter.report).expandtabs(12))
            print(fitter.parameter_file().replace(CRLF, "\n"))
    write_bytes(os.path.join(OUT_DIR, "cases.tsv"), "".join(lines))


if __name__ == "__main__":
    main()
