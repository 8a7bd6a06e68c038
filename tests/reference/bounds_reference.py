#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Fits whose least-squares solution lies on a limit of a parameter, solved independently of the
# program by two other solvers of bounded least squares: scipy's trust-region reflective method
# (least_squares, method='trf', tolerances at the rounding level) and R's nlsLM (minpack.lm) with
# lower= and upper=. Writes the data files of the two made-up problems (tests/data/bounds_decay.txt,
# tests/data/bounds_fraction.txt), checks that both solvers agree on every parameter to at least
# 6 significant digits and on which parameters sit on a limit (where nlsLM stops short, at a
# higher sum of squares, scipy's solution stands and the table says so), and prints the table of cases the
# engine's test of limits holds. A start outside its limits starts on the nearest one, as the
# program's run does. Run once; the test holds the figures it printed.
import json
import os
import subprocess
import numpy as np
from scipy.optimize import least_squares

here = os.path.dirname(os.path.abspath(__file__))
data_dir = os.path.join(here, "..", "data")
inf = float("inf")


def read_nist(name):
    lines = open(os.path.join(data_dir, "nist", name + ".dat")).read().splitlines()
    first = last = None
    for line in lines:
        t = line.split()
        if first is None and len(t) >= 5 and t[0] == "Data" and "(lines " in line:
            part = line[line.index("(lines ") + 7:].replace(")", "").split()
            first, last = int(part[0]), int(part[2])
    rows = [list(map(float, lines[i - 1].split())) for i in range(first, last + 1)]
    y = np.array([r[0] for r in rows])
    x = np.array([r[1] for r in rows])
    return x, y


def write_data(name, x, y, title):
    with open(os.path.join(data_dir, name), "w") as f:
        f.write("# %s: x, y\n" % title)
        for xi, yi in zip(x, y):
            f.write("%s %s\n" % (repr(float(xi)), repr(float(yi))))
    return name


# An exponential decay whose free fit has a negative baseline: c >= 0 holds it at 0.
xd = np.array([0.5 * i for i in range(20)])
yd = np.round(5 * np.exp(-0.4 * xd) - 0.3 + 0.05 * np.sin(1.7 * np.arange(20) + 0.3), 6)
write_data("bounds_decay.txt", xd, yd, "A decay whose free fit has a negative baseline")
# A fraction f of a decaying part beside a constant part, whose free fit has f above 1.
xf = np.array([0.25 * i for i in range(24)])
yf = np.round(3 * (1.2 * np.exp(-0.8 * xf) - 0.2) + 0.02 * np.cos(2.3 * np.arange(24)), 6)
write_data("bounds_fraction.txt", xf, yf, "A fraction whose free fit is above 1")

# name, data (NIST file or data file), the program's formula, numpy's model, R's formula,
# lower, upper, two starts.
cases = [
    ("Misra1a", "nist:Misra1a", "y = b1*(1-exp(-b2*x))",
     lambda b, x: b[0] * (1 - np.exp(-b[1] * x)), "y ~ b1*(1-exp(-b2*x))",
     [-inf, -inf], [200, inf], [[500, 1e-4], [250, 5e-4]]),
    ("DanWood", "nist:DanWood", "y = b1*x**b2",
     lambda b, x: b[0] * x ** b[1], "y ~ b1*x^b2",
     [-inf, -inf], [inf, 3.5], [[1, 5], [0.7, 4]]),
    ("BoxBOD", "nist:BoxBOD", "y = b1*(1-exp(-b2*x))",
     lambda b, x: b[0] * (1 - np.exp(-b[1] * x)), "y ~ b1*(1-exp(-b2*x))",
     [-inf, -inf], [inf, 0.4], [[100, 0.75], [200, 0.3]]),
    ("Chwirut2", "nist:Chwirut2", "y = exp(-b1*x)/(b2+b3*x)",
     lambda b, x: np.exp(-b[0] * x) / (b[1] + b[2] * x), "y ~ exp(-b1*x)/(b2+b3*x)",
     [-inf, -inf, 0.013], [inf, inf, inf], [[0.1, 0.01, 0.02], [0.15, 0.008, 0.010]]),
    ("Rat42", "nist:Rat42", "y = b1 / (1+exp(b2-b3*x))",
     lambda b, x: b[0] / (1 + np.exp(b[1] - b[2] * x)), "y ~ b1 / (1+exp(b2-b3*x))",
     [-inf, -inf, -inf], [inf, inf, 0.06], [[100, 1, 0.1], [75, 2.5, 0.05]]),
    ("Decay", "bounds_decay.txt", "a*exp(-b*x)+c",
     lambda b, x: b[0] * np.exp(-b[1] * x) + b[2], "y ~ a*exp(-b*x)+cc",
     [-inf, 0, 0], [inf, inf, inf], [[4, 0.3, 1], [6, 1, -1]]),
    ("Fraction", "bounds_fraction.txt", "a*(f*exp(-k*x)+1-f)",
     lambda b, x: b[0] * (b[1] * np.exp(-b[2] * x) + 1 - b[1]), "y ~ a*(f*exp(-k*x)+1-f)",
     [-inf, 0, 0], [inf, 1, inf], [[2, 0.5, 1], [4, 0.9, 0.3]]),
    ("MisraBoth", "nist:Misra1a", "y = b1*(1-exp(-b2*x))",
     lambda b, x: b[0] * (1 - np.exp(-b[1] * x)), "y ~ b1*(1-exp(-b2*x))",
     [250, -inf], [inf, 5e-4], [[500, 1e-4], [300, 6e-4]]),
]


def load(source):
    if source.startswith("nist:"):
        return read_nist(source[5:])
    rows = [list(map(float, l.split())) for l in open(os.path.join(data_dir, source))
            if l.strip() and not l.startswith("#")]
    return np.array([r[0] for r in rows]), np.array([r[1] for r in rows])


def names_of(rformula):
    # The parameters of R's formula, in their order in the formula ("cc": R's c is a function).
    return {"y ~ a*exp(-b*x)+cc": ["a", "b", "cc"],
            "y ~ a*(f*exp(-k*x)+1-f)": ["a", "f", "k"]}.get(
        rformula, ["b%d" % (i + 1) for i in range(rformula.count("b") and 3)])


def r_fit(x, y, rformula, names, start, lower, upper):
    def num(v):
        return "Inf" if v == inf else "-Inf" if v == -inf else repr(float(v))
    script = """
suppressMessages(library(minpack.lm))
d <- data.frame(x = c(%s), y = c(%s))
f <- nlsLM(%s, data = d, start = list(%s), lower = c(%s), upper = c(%s),
           control = nls.lm.control(ftol = 1e-15, ptol = 1e-15, gtol = 0, maxiter = 1000))
cat(sprintf("%%.17g", coef(f)), sep = "\\n")
""" % (",".join(repr(float(v)) for v in x), ",".join(repr(float(v)) for v in y), rformula,
       ",".join("%s = %s" % (n, repr(float(s))) for n, s in zip(names, start)),
       ",".join(num(v) for v in lower), ",".join(num(v) for v in upper))
    out = subprocess.run(["Rscript", "-e", script], capture_output=True, text=True, check=True)
    return np.array([float(v) for v in out.stdout.split()])


def near(v, limit):
    return np.isfinite(limit) and (abs(v - limit) <= 1e-9 * max(abs(v), abs(limit))
                                   or (limit == 0 and abs(v) < 1e-12))


def on_limit(b, lower, upper, scale):
    return ["lower" if near(v, lo) else "upper" if near(v, hi) else ""
            for v, lo, hi in zip(b, lower, upper)]


def number(v):
    if v == inf:
        return "kInf"
    if v == -inf:
        return "-kInf"
    return repr(float(v))


print("// Printed by tests/reference/bounds_reference.py.")
for name, source, formula, model, rformula, lower, upper, starts in cases:
    x, y = load(source)
    n = len(lower)
    names = names_of(rformula)[:n]
    for start in starts:
        x0 = np.clip(np.array(start, dtype=float), lower, upper)
        fit = least_squares(lambda b: model(b, x) - y, x0, bounds=(lower, upper), method="trf",
                            xtol=1e-15, ftol=1e-15, gtol=1e-15, max_nfev=20000)
        b = fit.x
        r = r_fit(x, y, rformula, names, x0, lower, upper)
        scale = np.maximum(np.abs(b), 1e-300)
        agree = -np.log10(np.max(np.abs(b - r) / scale) + 1e-17)
        active = on_limit(b, lower, upper, scale)
        active_r = on_limit(r, lower, upper, scale)
        # A parameter the solvers leave within rounding of its limit is on it.
        b = np.array([lo if a == "lower" else hi if a == "upper" else v
                      for v, a, lo, hi in zip(b, active, lower, upper)])
        ssr = float(np.sum((model(b, x) - y) ** 2))
        ssr_r = float(np.sum((model(r, x) - y) ** 2))
        # Where nlsLM stops short (a higher sum of squares), scipy's solution stands.
        if ssr_r <= ssr * (1 + 1e-12):
            assert active == active_r, (name, start, active, active_r)
            assert agree >= 6, (name, start, b, r, agree)
            note = "R agrees to %.1f digits" % agree
        else:
            note = "R stops short: %.1f digits, sum of squares higher by %.1e" % (
                agree, ssr_r / ssr - 1)
        assert any(active), (name, start, b)
        print('    { "%s", "%s", "%s", { %s }, { %s }, { %s }, { %s }, { %s } }, // %s'
              % (name, source, formula, ", ".join(number(v) for v in lower),
                 ", ".join(number(v) for v in upper), ", ".join(number(v) for v in start),
                 ", ".join(repr(float(v)) for v in b),
                 ", ".join({"lower": "-1", "upper": "1", "": "0"}[a] for a in active), note))
