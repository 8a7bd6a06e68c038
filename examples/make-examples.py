#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Writes the example data sets of this folder. Each is made from a known curve with a fixed,
# deterministic ripple in place of measurement noise, so that the files are the same on every
# run and a fit of each lands near (not on) the values it was made from. Run once:
#   python3 examples/make-examples.py
import math
import os

here = os.path.dirname(os.path.abspath(__file__))


def ripple(i, size):
    # Two incommensurate waves: looks like noise, repeats exactly.
    return size * (0.6 * math.sin(2.3 * i + 0.4) + 0.4 * math.cos(0.71 * i * i + 1.1))


def write(name, header, rows):
    with open(os.path.join(here, name), "w", newline="\n") as f:
        for line in header:
            f.write(line + "\n")
        for row in rows:
            f.write(" ".join("%.6g" % v for v in row) + "\n")


# An exponential decay towards a baseline: y = 5.2 * exp(-0.35 * t) + 0.8.
write("decay.txt",
      ["# A decay towards a baseline, y = a * exp(-b * t) + c, made with a = 5.2, b = 0.35, c = 0.8.",
       "# Columns: time (s), signal."],
      [(0.5 * i, 5.2 * math.exp(-0.35 * 0.5 * i) + 0.8 + ripple(i, 0.05)) for i in range(25)])

# Logistic growth with a line of column names: OD = K / (1 + exp(-r * (t - t0))).
write("growth.txt",
      ["time_h OD600"],
      [(0.5 * i, 1.45 / (1 + math.exp(-0.62 * (0.5 * i - 7.5))) + ripple(i, 0.012))
       for i in range(31)])

# Michaelis-Menten kinetics with a standard error per point (third column), 4 % of v plus a
# floor: v = Vmax * S / (Km + S), Vmax = 212, Km = 0.064.
rows = []
for i, s in enumerate([0.02, 0.02, 0.06, 0.06, 0.11, 0.11, 0.22, 0.22, 0.56, 0.56, 1.10, 1.10]):
    v = 212 * s / (0.064 + s)
    se = 0.04 * v + 1.5
    rows.append((s, v + se * ripple(i, 0.8), se))
write("michaelis_menten.txt",
      ["# Enzyme kinetics, v = Vmax * S / (Km + S), made with Vmax = 212, Km = 0.064.",
       "# Columns: substrate S (mM), rate v, standard error of v."],
      rows)

# Two variables: a rate against concentration (x1) and temperature in kelvin (x2),
# rate = k0 * exp(-E / (8.314 * T)) * C^n, k0 = 3.1e6, E = 42000, n = 1.4.
rows = []
i = 0
for T in (288.15, 298.15, 308.15, 318.15):
    for C in (0.05, 0.1, 0.2, 0.4, 0.8):
        rate = 3.1e6 * math.exp(-42000 / (8.314 * T)) * C ** 1.4
        rows.append((C, T, rate * (1 + ripple(i, 0.02))))
        i += 1
write("two_variables.txt",
      ["# A reaction rate against concentration and temperature,",
       "# rate = k0 * exp(-E / (8.314 * x2)) * x1^n, made with k0 = 3.1e6, E = 42000, n = 1.4.",
       "# Columns: concentration x1 (mol/L), temperature x2 (K), rate."],
      rows)

# A plate reader's long table: one growth curve per well, the well's name in the first column.
# Every well grows at the same rate r = 0.55 per hour to its own plateau K and midpoint t0, so a
# global fit with r shared suits it: OD = K / (1 + exp(-r * (t - t0))).
with open(os.path.join(here, "plate.txt"), "w", newline="\n") as f:
    f.write("well time_h OD600\n")
    i = 0
    for w, (K, t0) in enumerate([(1.20, 6.5), (1.35, 7.0), (1.10, 6.0), (1.50, 7.5),
                                 (1.25, 8.0), (1.40, 6.8), (1.05, 7.2), (1.30, 6.2)]):
        well = "AB"[w // 4] + str(w % 4 + 1)
        for k in range(25):
            t = 0.6 * k
            f.write("%s %.6g %.6g\n" % (well, t, K / (1 + math.exp(-0.55 * (t - t0))) + ripple(i, 0.01)))
            i += 1
