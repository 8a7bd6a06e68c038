#!/usr/bin/python3
# The comparison of many independent fits: scipy's curve_fit of a exp(-b x) + c from 1 1 0 for
# every group of a long table "set x y", in one process. Needs python3-scipy and python3-pandas.
import sys

import numpy as np
import pandas as pd
from scipy.optimize import curve_fit

table = pd.read_csv(sys.argv[1], sep=' ')
for name, group in table.groupby('set', sort=False):
    try:
        values, covariance = curve_fit(lambda x, a, b, c: a * np.exp(-b * x) + c,
                                       group['x'].to_numpy(), group['y'].to_numpy(), p0=[1, 1, 0])
    except RuntimeError:
        pass
