#!/usr/bin/env python3
"""The README's "first hour with a board", run as written: its block of
commands, from the checkout, in a home folder of its own, with a mosquitto
of its own. Only the ports differ from the text (the page's 8471 and the
broker's default are each given a free port, as parallel tests need), the
build folder is the one under test, and
each step is said as it starts, so a failure names its step. Every process
the walk starts is ended with it."""

import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

SOURCE = os.path.abspath(sys.argv[1])
BUILD = os.path.abspath(sys.argv[2]) if len(sys.argv) > 2 else os.path.join(SOURCE, "build")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def walk():
    text = open(os.path.join(SOURCE, "README.md"), encoding="utf-8").read()
    found = re.search(r"```sh\n(# The first hour with a board\n.*?)```", text, re.S)
    if not found:
        sys.exit("the README has no block that starts with '# The first hour with a board'")
    return found.group(1)


def main():
    if shutil.which("mosquitto") is None or shutil.which("mosquitto_sub") is None or shutil.which("curl") is None:
        print("SKIP: the walk needs mosquitto, mosquitto_sub and curl (scripts/install-deps.sh installs them)")
        return 77
    block = walk()
    http, mqtt = free_port(), free_port()
    block = block.replace("bin=$PWD/build", "bin=" + BUILD)
    block = block.replace("8471", str(http))
    block = block.replace("mqtt://localhost", "mqtt://127.0.0.1:%d" % mqtt)
    block = block.replace("-h localhost", "-h 127.0.0.1 -p %d" % mqtt)
    # Each step said before it runs.
    lines = []
    for line in block.splitlines():
        step = re.match(r"# (\d+)\. ", line)
        if step:
            lines.append("echo '== step %s' >&2" % step.group(1))
        lines.append(line)
    home = tempfile.mkdtemp(prefix="qm471-first-hour-")
    broker = subprocess.Popen(["mosquitto", "-p", str(mqtt)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                              start_new_session=True)
    started = time.monotonic()
    env = dict(os.environ, HOME=home)
    env.pop("DISPLAY", None)
    walker = subprocess.Popen(["bash", "-euo", "pipefail", "-c", "\n".join(lines)], cwd=SOURCE, env=env,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, start_new_session=True)
    try:
        said, _ = walker.communicate(timeout=120)
    except subprocess.TimeoutExpired:
        os.killpg(walker.pid, signal.SIGTERM)
        said = (walker.communicate()[0] or "") + "\nthe walk did not end within 120 s"
    finally:
        for process in (walker, broker):
            try:
                os.killpg(process.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.killpg(process.pid, signal.SIGKILL)
    took = time.monotonic() - started
    folder = os.path.join(home, "qm471")
    failures = []
    if walker.returncode != 0:
        failures.append("the walk ended with %s" % walker.returncode)
    conf = open(os.path.join(folder, "qm471.conf")).read() if os.path.exists(os.path.join(folder, "qm471.conf")) else ""
    checks = [
        (os.path.exists(os.path.join(folder, "QM471ini.txt")), "step 2 wrote no QM471ini.txt"),
        ("[port]\ndevice=/" in conf and conf.count("[converter ") == 2, "step 2's qm471.conf: " + conf),
        ("Reading 3 converters on the 1-Wire net" in said, "step 4: the service did not say how it reads the net"),
        ('"converters":[{"id":' in said and '"intact":true' in said, "step 5: the state has no intact converter"),
        (len(re.findall(r"^qm471/shed/[0-9A-F]{16}/", said, re.M)) >= 6, "step 6: no readings over MQTT"),
        (os.path.getsize(os.path.join(folder, "trend.png")) > 1000 if os.path.exists(os.path.join(folder, "trend.png"))
         else False, "step 7 drew no picture"),
        ("QStandardPaths" not in said, "Qt's noise on the terminal"),
    ]
    failures += [why for ok, why in checks if not ok]
    shutil.rmtree(home, ignore_errors=True)
    if failures:
        print(said)
        for failure in failures:
            print("FAILED:", failure)
        return 1
    print("the first hour's walk ran as written in %.1f s" % took)
    return 0


if __name__ == "__main__":
    sys.exit(main())
