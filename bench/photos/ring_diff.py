#!/usr/bin/python3
"""How far one ring file lies from another, for bench/photos.sh: `ring_diff.py A.rin B.rin` prints the mean and the
largest difference of their bytes, each ring's 33 renditions of red, green, blue and gray levels."""
import sys

a, b = (open(path, "rb").read() for path in sys.argv[1:3])
if len(a) != len(b) or not a:
    sys.exit("the ring files differ in length")
differences = [abs(x - y) for x, y in zip(a, b)]
print(f"{sum(differences) / len(differences):.3f} {max(differences)}")
