#!/usr/bin/python3
# Reference values of GlobalFitTest: three decay curves a_i exp(-b x) + c with b and c shared,
# fitted as one stacked least-squares problem by scipy, and each curve fitted on its own for
# the F test of sharing. Run: /usr/bin/python3 tests/reference/global_fit_reference.py
import numpy as np
from scipy.optimize import least_squares, curve_fit
from scipy.stats import f as fdist

x = np.arange(8) * 0.5
ys = [
    np.array([2.2949, 1.9073, 1.5707, 1.312, 1.0945, 0.945, 0.8407, 0.7225]),
    np.array([2.9207, 2.3811, 1.9657, 1.6275, 1.3238, 1.1612, 0.9842, 0.8482]),
    np.array([1.7662, 1.4629, 1.2386, 1.0544, 0.916, 0.7861, 0.6993, 0.5977]),
]


def residuals(p):
    a, b, c = p[:3], p[3], p[4]
    return np.concatenate([ys[i] - (a[i] * np.exp(-b * x) + c) for i in range(3)])


fit = least_squares(residuals, [1, 1, 0, 1, 0], method="lm", xtol=1e-15, ftol=1e-15,
                    gtol=1e-15, max_nfev=100000)
J = fit.jac
ss = float(np.sum(fit.fun ** 2))
n, k = 24, 5
df = n - k
cov = np.linalg.inv(J.T @ J) * ss / df
print("global values", [repr(v) for v in fit.x])
print("global errors", [repr(v) for v in np.sqrt(np.diag(cov))])
print("global ss", repr(ss), "df", df)

ssIndependent = 0.0
for y in ys:
    p, _ = curve_fit(lambda x, a, b, c: a * np.exp(-b * x) + c, x, y, p0=[1, 1, 0],
                     xtol=1e-15, ftol=1e-15, gtol=1e-15, maxfev=100000)
    ssIndependent += float(np.sum((y - (p[0] * np.exp(-p[1] * x) + p[2])) ** 2))
dfIndependent = n - 9
F = ((ss - ssIndependent) / (df - dfIndependent)) / (ssIndependent / dfIndependent)
print("independent ss", repr(ssIndependent), "df", dfIndependent)
print("F", repr(F), "p", repr(float(fdist.sf(F, df - dfIndependent, dfIndependent))))
