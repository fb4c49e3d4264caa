#!/usr/bin/python3
"""The numpy yardstick for `orderstat limits`: read a file of numbers and pick two order
statistics with partition, timed from start to end. Not part of the build or of CI
(python3-numpy from Debian). Usage: numpy_limits.py FILE [COLUMN]: one number a line, or
column COLUMN (from 1) of a CSV with a header line."""
import sys
import time

import numpy as np

start = time.perf_counter()
path = sys.argv[1]
if len(sys.argv) > 2:
    values = np.loadtxt(path, delimiter=",", skiprows=1, usecols=int(sys.argv[2]) - 1)
else:
    values = np.fromfile(path, sep="\n")
n = len(values)
r, s = n // 200, n - n // 200  # the ranks of a 99% / 95% interval of ten million, 0-based
values.partition([r, s])
print(f"{n} values, X({r + 1}) = {values[r]:g}, X({s + 1}) = {values[s]:g}, "
      f"{time.perf_counter() - start:.3f} s")
