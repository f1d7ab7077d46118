#!/usr/bin/env python3
"""Every qm471.conf example of the README, the manual page and the shipped
file, taken as written by the real qm471d: each is written beside a
QM471ini.txt of the simulated converter, and the service must read it and
go on (a refusal ends it at once with status 78). The files an example
names beside it are made first, as a user would have them; the page's port
is the test's own."""

import os
import re
import signal
import socket
import subprocess
import sys
import tempfile
import time

QM471D, SOURCE = os.path.abspath(sys.argv[1]), sys.argv[2]

INI = "aaQM471ini.txt file\n0 <- port\n9 <- the simulated converter\nIDA:0D00000007A35120\n"
# A users file line the reader takes (a bcrypt hash of cost 4).
USERS = "reader:$2b$04$abcdefghijklmnopqrstuuUG0ZC4w3P7b9BOs8p2pHu0xxxUKB3/y\n"


def readme_examples(path):
    text = open(path, encoding="utf-8").read()
    return [("README.md", m.group(1)) for m in re.finditer(r"```ini\n(.*?)```", text, re.S)]


def manual_examples(path):
    text = open(path, encoding="utf-8").read()
    found = []
    for m in re.finditer(r"^\.nf\n(.*?)^\.fi\n", text, re.S | re.M):
        block = m.group(1).replace("\\-", "-").replace("\\(de", "°")
        if "=" in block and "[" in block:
            found.append((os.path.basename(path), block))
    return found


def files_named(example):
    names = []
    for line in example.splitlines():
        key, _, value = line.partition("=")
        if key.strip().endswith("_file") and value.strip() and not line.lstrip().startswith((";", "#")):
            names.append((key.strip(), value.strip()))
    return names


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def run(where, example):
    # Written as the example has it but for the page's port: the test's own,
    # not 8471 of the machine's.
    example = re.sub(r"^(listen=.*:)8471$", lambda m: m.group(1) + str(free_port()), example, flags=re.M)
    with tempfile.TemporaryDirectory() as folder:
        open(os.path.join(folder, "QM471ini.txt"), "w").write(INI)
        open(os.path.join(folder, "qm471.conf"), "w", encoding="utf-8").write(example)
        for key, name in files_named(example):
            path = name if os.path.isabs(name) else os.path.join(folder, name)
            if os.path.exists(path):
                continue
            if not path.startswith(folder):
                return f"{where}: names {name}, outside the example's folder: write it beside qm471.conf"
            contents = USERS if key == "users_file" else "-----BEGIN CERTIFICATE-----\n-----END CERTIFICATE-----\n"
            with open(path, "w") as f:
                f.write(contents)
            os.chmod(path, 0o600)
        os.chmod(os.path.join(folder, "qm471.conf"), 0o600)
        service = subprocess.Popen([QM471D, "--config-dir", folder], cwd=folder, stdout=subprocess.PIPE,
                                   stderr=subprocess.STDOUT, text=True, start_new_session=True)
        try:
            status = service.wait(timeout=1.5)
        except subprocess.TimeoutExpired:
            status = None
        finally:
            if service.poll() is None:
                os.killpg(service.pid, signal.SIGTERM)
                try:
                    service.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    os.killpg(service.pid, signal.SIGKILL)
                    service.wait()
        said = service.stdout.read()
        if status is not None or "Program will terminate" in said:
            return f"{where}: refused (status {status}):\n{example}\n{said}"
    return None


def main():
    readme = readme_examples(os.path.join(SOURCE, "README.md"))
    manual = manual_examples(os.path.join(SOURCE, "packaging", "qm471.conf.5"))
    if not readme or not manual:
        print("no example found in the README or the manual page: the way they are found is broken")
        return 1
    shipped = [("packaging/qm471.conf", open(os.path.join(SOURCE, "packaging", "qm471.conf")).read())]
    examples = readme + manual + shipped
    failures = [f for f in (run(where, example) for where, example in examples) if f]
    for failure in failures:
        print(failure)
    print(f"{len(examples) - len(failures)} of {len(examples)} examples taken as written")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
