#!/usr/bin/python3
# Reference values of GlobalFitTest's fits with limits, held parameters and rows left out: the
# three decay curves a_i exp(-b x) + c of global_fit_reference.py fitted as one stacked
# least-squares problem by scipy's trust-region reflective method with bounds
# (least_squares(method='trf', bounds=...)), tolerances at the rounding level.
# Run: /usr/bin/python3 tests/reference/global_fit_limits_reference.py
import numpy as np
from scipy.optimize import least_squares

x = np.arange(8) * 0.5
ys = [
    np.array([2.2949, 1.9073, 1.5707, 1.312, 1.0945, 0.945, 0.8407, 0.7225]),
    np.array([2.9207, 2.3811, 1.9657, 1.6275, 1.3238, 1.1612, 0.9842, 0.8482]),
    np.array([1.7662, 1.4629, 1.2386, 1.0544, 0.916, 0.7861, 0.6993, 0.5977]),
]
inf = float("inf")
tight = dict(xtol=1e-15, ftol=1e-15, gtol=1e-15, max_nfev=100000)


def report(name, fit, rows, names):
    # scipy's active set: the parameters it ended on a limit that the fit pulls past.
    on = [{-1: "lower", 1: "upper", 0: "-"}[int(m)] for m in fit.active_mask]
    # A parameter on a limit is out of the covariance, as a held one.
    free = [k for k in range(len(fit.x)) if on[k] == "-"]
    J = fit.jac[:, free]
    ss = float(np.sum(fit.fun ** 2))
    df = rows - len(free)
    cov = np.linalg.inv(J.T @ J) * ss / df
    errors = dict(zip(free, np.sqrt(np.diag(cov))))
    print(name, "ss", repr(ss), "points", rows, "free", len(free), "df", df)
    for k, n in enumerate(names):
        print("  %-3s %-22r %-24r %s" % (n, float(fit.x[k]), float(errors.get(k, 0.0)), on[k]))


# Limits: a in [1.5, 2.5] for every set, c <= 0.3; b and c shared. The free fit has a_2 = 2.58,
# a_3 = 1.43 and c = 0.339: a_2 ends on its upper limit, a_3 on its lower and c on its upper.
# The start a = 1 lies below the lower limit: it starts at 1.5.
lower = [1.5, 1.5, 1.5, -inf, -inf]
upper = [2.5, 2.5, 2.5, inf, 0.3]


def stacked(p):
    a, b, c = p[:3], p[3], p[4]
    return np.concatenate([ys[i] - (a[i] * np.exp(-b * x) + c) for i in range(3)])


fit = least_squares(stacked, [1.5, 1.5, 1.5, 1, 0], bounds=(lower, upper), method="trf", **tight)
report("limits", fit, 24, ["a1", "a2", "a3", "b", "c"])

# Held c = 0.3 and rows left out: rows 1 and 2 of set 1 and row 8 of set 3; b shared.
active = [np.array([0, 0, 1, 1, 1, 1, 1, 1], bool), np.ones(8, bool),
          np.array([1, 1, 1, 1, 1, 1, 1, 0], bool)]


def held(p):
    a, b = p[:3], p[3]
    return np.concatenate([(ys[i] - (a[i] * np.exp(-b * x) + 0.3))[active[i]] for i in range(3)])


fit = least_squares(held, [1, 1, 1, 1], method="trf", **tight)
report("held", fit, 21, ["a1", "a2", "a3", "b"])
