#!/usr/bin/python3
# The comparison for a whole fit: loads a data file of "x y" lines and fits formula 0,
# (a - c) exp(-b x) + c, from the guesses 5.2, 0.52, 1.3 with scipy's curve_fit (its default
# Levenberg-Marquardt), printing the values and their standard errors. Needs the Debian
# packages python3-scipy and python3-pandas.
import sys

import numpy as np
import pandas as pd
from scipy.optimize import curve_fit

data = pd.read_csv(sys.argv[1], sep=' ', header=None).to_numpy()
x, y = data[:, 0], data[:, 1]
values, covariance = curve_fit(lambda x, a, b, c: (a - c) * np.exp(-b * x) + c, x, y,
                               p0=[5.2, 0.52, 1.3])
print(values, np.sqrt(np.diag(covariance)))
