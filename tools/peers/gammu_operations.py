#!/usr/bin/python3
"""Runs gammu's modem operations against gsmsim, every model, and counts those that pass.

usage: gammu_operations.py [--gsmsim PATH] [--model NAME]... [--verbose]

An operation passes when gammu ends with status 0 and, where it reads back what an earlier
operation stored or sent, finds it. Each model runs on a fresh simulated device with a stored
message, the PIN "1234" and the model's own quirks; gammu talks at the model's line speed.
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile

MODELS = ["A1", "M1", "M20", "GM12", "Nokia6210", "Nokia6650", "Nokia9110", "M35", "S25", "T260",
          "WaveCom", "TC35", "Fasttrack", "ZText"]
NUMBER = "+4917012345"

# (name, arguments, text the output must contain or None[, text that makes a failure fine]).
# In order: later ones read what earlier ones stored. Phonebook, clock, calls and files are no
# part of the simulated device.
OPERATIONS = [
    ("identify", ["identify"], "IMEI"),
    ("getsecuritystatus", ["getsecuritystatus"], None),
    # Models without a PIN step have a SIM that asks for none.
    ("entersecuritycode", ["entersecuritycode", "PIN", "1234"], None, "Nothing to enter"),
    ("networkinfo", ["networkinfo"], "Network state"),
    ("monitor", ["monitor", "1"], "Signal"),
    ("getsmsc", ["getsmsc"], "Number"),
    ("setsmsc", ["setsmsc", "1", "+491710760000"], None),
    ("getsmsfolders", ["getsmsfolders"], "Inbox"),
    ("getallsms", ["getallsms"], "soak peer"),
    ("geteachsms", ["geteachsms"], "soak peer"),
    ("getsms", ["getsms", "1", "1"], "soak peer"),
    ("sendsms text", ["sendsms", "TEXT", NUMBER, "-text", "hello from gammu"], "OK"),
    ("sendsms report", ["sendsms", "TEXT", NUMBER, "-text", "with a report", "-report"], "OK"),
    ("sendsms unicode", ["sendsms", "TEXT", NUMBER, "-unicode", "-text", "Grüße €"], "OK"),
    ("sendsms multipart", ["sendsms", "TEXT", NUMBER, "-len", "400", "-text", "x" * 400], "OK"),
    ("sendsms flash", ["sendsms", "TEXT", NUMBER, "-flash", "-text", "flash"], "OK"),
    ("savesms", ["savesms", "TEXT", "-folder", "2", "-text", "kept"], None),
    ("getallsms again", ["getallsms"], "kept"),
    ("deletesms", ["deletesms", "1", "1"], None),
    ("deleteallsms", ["deleteallsms", "1"], None),
]


def run_model(gsmsim, model, verbose):
    sim = subprocess.Popen([gsmsim, "--model", model, "--pin", "1234", "--exit-on-eof", "--quiet"],
                           stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    try:
        line = sim.stdout.readline()
        match = re.search(r" on (\S+)", line)
        if not match:
            raise RuntimeError(f"gsmsim did not say its port: {line!r}")
        sim.stdin.write("sms +4930123456 soak peer\n")
        sim.stdin.flush()
        with tempfile.TemporaryDirectory() as directory:
            rc = os.path.join(directory, "gammurc")
            with open(rc, "w") as f:
                f.write(f"[gammu]\ndevice = {match.group(1)}\nconnection = at19200\n"
                        "pin = 1234\n")
            results = []
            for name, arguments, expect, *fine in OPERATIONS:
                try:
                    done = subprocess.run(["gammu", "-c", rc] + arguments, capture_output=True, text=True,
                                          errors="replace", timeout=60)
                    output = done.stdout + done.stderr
                    passed = (done.returncode == 0 and (expect is None or expect in output)) or \
                        (bool(fine) and fine[0] in output)
                except subprocess.TimeoutExpired:
                    output, passed = "timed out", False
                results.append((name, passed))
                if verbose and not passed:
                    print(f"--- {model} {name} failed:\n{output.strip()}\n", file=sys.stderr)
            return results
    finally:
        sim.stdin.close()
        sim.wait(timeout=10)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--gsmsim", default="build/sim/gsmsim")
    parser.add_argument("--model", action="append")
    parser.add_argument("--verbose", action="store_true")
    options = parser.parse_args()
    total = passed = 0
    for model in options.model or MODELS:
        results = run_model(options.gsmsim, model, options.verbose)
        good = sum(ok for _, ok in results)
        failed = [name for name, ok in results if not ok]
        print(f"{model:10} {good}/{len(results)}" + (f"  failed: {', '.join(failed)}" if failed else ""))
        total += len(results)
        passed += good
    print(f"gammu: {passed} of {total} operations passed")
    return 0 if passed == total else 1


if __name__ == "__main__":
    sys.exit(main())
