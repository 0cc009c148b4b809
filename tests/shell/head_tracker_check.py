"""Loads the test head-tracker driver with ctypes, scripts three readings, reads
them back through "VFXGetTracking" and prints them less 32768, in the order the
entry point fills its three arguments."""
import ctypes
import sys


def main():
    driver, readings = sys.argv[1], [int(v) for v in sys.argv[2:5]]
    lib = ctypes.CDLL(driver)
    lib.VFXTestScript(1, *readings)
    got = [ctypes.c_int32() for _ in range(3)]
    result = lib.VFXGetTracking(*(ctypes.byref(v) for v in got))
    if result != 1:
        print("tracking answered", result)
        return 1
    print(" ".join(str(v.value - 32768) for v in got))
    return 0


if __name__ == "__main__":
    sys.exit(main())
