"""Times the 33 odd squares 1 x 1 ... 65 x 65 made from one decoded picture with Pillow or OpenCV.

Usage: python_ring.py pillow|opencv FILE RUNS. Prints the median and the fastest run in milliseconds. Only the
resizing is timed: the picture is decoded into memory once, and one run before the timed ones warms the caches.
"""
import statistics
import sys
import time


def pillow_resizer(path):
    from PIL import Image  # single-threaded by design

    picture = Image.open(path)
    picture.load()
    return lambda n: picture.resize((n, n), Image.BOX)


def opencv_resizer(path):
    import cv2

    cv2.setNumThreads(1)
    picture = cv2.imread(path, cv2.IMREAD_COLOR)
    if picture is None:
        sys.exit("python_ring: OpenCV cannot read " + path)
    return lambda n: cv2.resize(picture, (n, n), interpolation=cv2.INTER_AREA)


def main():
    library, path, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
    resize = {"pillow": pillow_resizer, "opencv": opencv_resizer}[library](path)
    times = []
    for run in range(-1, runs):  # run -1 warms the caches and is not counted
        start = time.perf_counter()
        for n in range(1, 66, 2):
            resize(n)
        if run >= 0:
            times.append((time.perf_counter() - start) * 1000)
    print("median %.3f ms  fastest %.3f ms" % (statistics.median(times), min(times)))


main()
