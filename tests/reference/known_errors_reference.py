#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Reference values of the engine's test of a fit with known standard errors
# (tests/engine/KnownErrorsTest.cpp), worked out independently of the program with numpy
# and scipy. Run once with
#   /usr/bin/python3 tests/reference/known_errors_reference.py
# and copy the figures it prints into the test.
#
# The exponential decay to an offset, a * exp(-b x) + c, on twelve points each with its own
# standard error s, fitted by scipy's curve_fit with sigma=s twice: with absolute_sigma=True
# (the errors known: the covariance is the inverse of the weighted normal matrix, not scaled)
# and with the default (relative errors: scaled by the reduced chi-square). Printed: the values,
# their standard errors both ways, the covariance of a and b with known errors, the chi-square,
# its degrees of freedom and the probability of a larger one (scipy.stats.chi2.sf).
import numpy as np
from scipy import stats
from scipy.optimize import curve_fit

x = np.arange(12, dtype=float)
y = np.array([10.21, 8.05, 6.71, 5.38, 4.66, 3.87, 3.55, 3.06, 2.96, 2.63, 2.60, 2.41])
s = np.array([0.20, 0.18, 0.15, 0.14, 0.12, 0.11, 0.10, 0.10, 0.09, 0.09, 0.08, 0.08])


def model(x, a, b, c):
    return a * np.exp(-b * x) + c


kw = dict(p0=[8, 0.3, 2], sigma=s, xtol=1e-15, ftol=1e-15, gtol=1e-15, maxfev=10000)
p, known = curve_fit(model, x, y, absolute_sigma=True, **kw)
_, relative = curve_fit(model, x, y, **kw)
chi2 = float(np.sum(((y - model(x, *p)) / s) ** 2))
df = len(x) - len(p)
print("values:", [repr(float(v)) for v in p])
print("errors, known:", [repr(float(v)) for v in np.sqrt(np.diag(known))])
print("errors, relative:", [repr(float(v)) for v in np.sqrt(np.diag(relative))])
print("covariance a b, known:", repr(float(known[0, 1])))
print("chi-square:", repr(chi2), "df:", df, "P(X >= chi-square):",
      repr(float(stats.chi2.sf(chi2, df))))
