#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Reference values of the engine's test of the goodness of fit (tests/engine/GoodnessOfFitTest.cpp),
# worked out independently of the program with numpy and scipy. Run once with
#   /usr/bin/python3 tests/reference/known_errors_and_runs_reference.py
# and copy the figures it prints into the test.
#
# 1. A fit with known standard errors: an exponential decay to an offset, a * exp(-b x) + c, on
#    twelve points, each with its own standard error s, fitted by scipy's curve_fit with
#    sigma=s and absolute_sigma=True. Printed: chi-square (the weighted sum of squares with
#    weights 1 / s^2), its degrees of freedom and the probability of a larger chi-square,
#    scipy.stats.chi2.sf.
# 2. The Wald-Wolfowitz runs test of a fixed vector of residuals (two of them zero, which the
#    test leaves out): the runs counted with itertools.groupby, the two-sided p of the normal
#    approximation without a continuity correction from scipy.stats.norm.sf.
import itertools
import math

import numpy as np
from scipy import stats
from scipy.optimize import curve_fit

x = np.arange(12, dtype=float)
y = np.array([10.21, 8.05, 6.71, 5.38, 4.66, 3.87, 3.55, 3.06, 2.96, 2.63, 2.60, 2.41])
s = np.array([0.20, 0.18, 0.15, 0.14, 0.12, 0.11, 0.10, 0.10, 0.09, 0.09, 0.08, 0.08])


def model(x, a, b, c):
    return a * np.exp(-b * x) + c


p, cov = curve_fit(model, x, y, p0=[8, 0.3, 2], sigma=s, absolute_sigma=True,
                   xtol=1e-15, ftol=1e-15, gtol=1e-15, maxfev=10000)
chi2 = float(np.sum(((y - model(x, *p)) / s) ** 2))
df = len(x) - len(p)
print("chi-square:", repr(chi2), "df:", df, "P(X >= chi-square):", repr(float(stats.chi2.sf(chi2, df))))

residuals = [0.8, 1.1, -0.3, -0.7, -1.2, 0.4, 0.0, 0.9, -0.2, 0.5, 0.6, 1.3, -0.9, -0.4,
             0.0, -0.8, 0.2, -0.1, 0.3, 0.7, -0.6, -1.0, 1.4, 0.1]
signs = [r > 0 for r in residuals if r != 0]
runs = sum(1 for _ in itertools.groupby(signs))
n1 = sum(signs)
n2 = len(signs) - n1
n = n1 + n2
mean = 2.0 * n1 * n2 / n + 1
variance = 2.0 * n1 * n2 * (2.0 * n1 * n2 - n) / (n * n * (n - 1))
z = (runs - mean) / math.sqrt(variance)
print("runs:", runs, "positive:", n1, "negative:", n2, "z:", repr(z),
      "p:", repr(float(2 * stats.norm.sf(abs(z)))))
