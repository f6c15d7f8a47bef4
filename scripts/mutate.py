#!/usr/bin/env python3
"""A mutation pass over the product code: faults made one at a time.

Each mutant of the list (scripts/mutants.list) names a file, an exact text
that must occur in it once, and the text that replaces it. The pass makes
worker copies of the tree under a scratch directory, builds each once with
the release-tests preset, then for each mutant: writes the change into a
worker's copy, rebuilds, runs the whole suite through ctest (the tests'
own timeouts; the Debian package tests, which make and install packages,
left out), and puts the file back. A mutant is

  caught        when the suite fails (a test's own timeout included) and
                the failed tests fail again when run once more,
  passed        when every test passes with the fault in place (a test
                whose failure did not come again left out of a second run
                of the suite, or failures that did not come again twice),
  not applied   when its text is not in the file, or not once,
  not compiled  when the build fails (it does not count),
  set aside     when the list gives a reason why it changes no behaviour.

The report gives each mutant's outcome and, per folder of product code,
caught and passed with the share caught.

  scripts/mutate.py [--jobs N] [--only REGEX] [--scratch DIR] [--list FILE]
"""

import argparse
import collections
import concurrent.futures
import filecmp
import os
import re
import shutil
import subprocess
import sys
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FIELDS = ("id", "file", "find", "replace", "set-aside", "note")
# Per build and per suite run: a stuck build or a ctest that hangs past
# every test's own timeout ends the mutant as an error, never the pass.
BUILD_LIMIT = 900
SUITE_LIMIT = 1200


def read_list(path):
    """The mutants of the list, in order: blocks of "key: value" lines
    separated by blank lines; "#" starts a comment line. The value is the
    rest of the line after "key: " exactly (leading blanks kept); a line
    that starts with no key continues the value before it on a new line."""
    mutants, block, last = [], {}, None
    with open(path, encoding="utf-8") as f:
        for number, raw in enumerate(f, 1):
            line = raw.rstrip("\n")
            if line.startswith("#"):
                continue
            if not line.strip():
                if block:
                    mutants.append(block)
                block, last = {}, None
                continue
            key, sep, value = line.partition(":")
            if not sep or key not in FIELDS:
                if last is None:
                    sys.exit(f"{path}:{number}: not a 'key: value' line: {line!r}")
                block[last] += "\n" + line  # a find or replace over several lines
                continue
            if key in block:
                sys.exit(f"{path}:{number}: {key} given twice")
            block[key] = value[1:] if value.startswith(" ") else value
            block.setdefault("line", number)
            last = key
    if block:
        mutants.append(block)
    seen = set()
    for m in mutants:
        for key in ("id", "file", "find"):
            if key not in m:
                sys.exit(f"{path}:{m['line']}: mutant without {key}")
        if "replace" not in m and "set-aside" not in m:
            sys.exit(f"{path}:{m['line']}: mutant {m['id']} without replace")
        if m["id"] in seen:
            sys.exit(f"{path}:{m['line']}: id {m['id']} given twice")
        seen.add(m["id"])
        m["folder"] = os.path.dirname(m["file"]) + "/"
    return mutants


def run(cmd, cwd, limit, log):
    """Runs cmd, its output appended to log; returns its exit status, or
    None when it outlived limit seconds (its process group is ended)."""
    with open(log, "a") as out:
        out.write(f"$ {' '.join(cmd)}\n")
        out.flush()
        p = subprocess.Popen(cmd, cwd=cwd, stdout=out, stderr=subprocess.STDOUT,
                             stdin=subprocess.DEVNULL, start_new_session=True)
        try:
            return p.wait(timeout=limit)
        except subprocess.TimeoutExpired:
            os.killpg(p.pid, 9)
            p.wait()
            return None


def sync_tree(source, copy):
    """Makes copy hold the files of source (but its build/ and .git): a file
    whose bytes differ is written anew, with a fresh time, so that the
    build sees it; a file with the same bytes keeps its time; a file that
    is no longer in source goes."""
    wanted = set()
    for top, dirs, files in os.walk(source):
        rel = os.path.relpath(top, source)
        if rel == ".":
            dirs[:] = [d for d in dirs if d not in ("build", ".git")]
        os.makedirs(os.path.join(copy, rel), exist_ok=True)
        for name in files:
            path = os.path.normpath(os.path.join(rel, name))
            wanted.add(path)
            there = os.path.join(copy, path)
            if not (os.path.exists(there) and filecmp.cmp(os.path.join(source, path), there, shallow=False)):
                shutil.copy(os.path.join(source, path), there)
    for top, dirs, files in os.walk(copy):
        rel = os.path.relpath(top, copy)
        if rel == ".":
            dirs[:] = [d for d in dirs if d not in ("build", ".git")]
        for name in files:
            path = os.path.normpath(os.path.join(rel, name))
            if path not in wanted:
                os.remove(os.path.join(copy, path))


class Worker:
    def __init__(self, index, scratch, build_jobs, test_jobs):
        self.src = os.path.join(scratch, f"w{index}")
        self.build = os.path.join(self.src, "build", "release-tests")
        self.log = os.path.join(scratch, f"w{index}.log")
        self.build_jobs, self.test_jobs = build_jobs, test_jobs

    def prepare(self):
        sync_tree(ROOT, self.src)
        if os.path.exists(self.log):
            os.remove(self.log)
        if run(["cmake", "--preset", "release-tests"], self.src, BUILD_LIMIT, self.log) != 0:
            raise RuntimeError(f"configure failed, see {self.log}")
        if self.compile() != 0:
            raise RuntimeError(f"the unchanged tree does not build, see {self.log}")
        # A test that depends on the machine's speed may fail once under the
        # load of the other workers' builds: the unchanged tree gets three tries.
        if all(self.suite() != "passed" for _ in range(3)):
            raise RuntimeError(f"the unchanged tree fails its tests, see {self.log}")

    def compile(self):
        return run(["cmake", "--build", self.build, "-j", str(self.build_jobs)],
                   self.src, BUILD_LIMIT, self.log)

    def suite(self):
        """The suite's verdict on the tree as it is. A failure counts when the
        failed tests fail again run on their own; one that does not come
        again was the machine's (a test that depends on its speed, under the
        load of the other workers, or a fault whose output varies from run to
        run), and as the suite stopped at it, the whole suite runs once more
        without it, so that the tests it hid still decide."""
        unsteady = []
        for _ in range(2):
            start = os.path.getsize(self.log) if os.path.exists(self.log) else 0
            leave_out = "^package_" + "".join("|^" + re.escape(name) + "$" for name in unsteady)
            status = run(["ctest", "--test-dir", self.build, "-j", str(self.test_jobs),
                          "--stop-on-failure", "-E", leave_out, "--output-on-failure"],
                         self.src, SUITE_LIMIT, self.log)
            if status is None:
                return "error (ctest outlived the pass's limit)"
            if status == 0:
                return "passed"
            with open(self.log, encoding="utf-8", errors="replace") as f:
                f.seek(start)
                failed = re.findall(r"^\s*\d+ - (\S+) \(", f.read(), re.M)
            if not failed:
                return "caught"
            again = run(["ctest", "--test-dir", self.build, "--output-on-failure",
                         "-R", "^(" + "|".join(re.escape(name) for name in failed) + ")$"],
                        self.src, SUITE_LIMIT, self.log)
            if again != 0:
                return "caught"
            unsteady += failed
        return "passed (failures that did not come again)"

    def mutate(self, m):
        path = os.path.join(self.src, m["file"])
        with open(path, encoding="utf-8") as f:
            original = f.read()
        count = original.count(m["find"])
        if count != 1:
            return "not applied" + (" (text not found)" if count == 0 else f" (text found {count} times)")
        with open(path, "w", encoding="utf-8") as f:
            f.write(original.replace(m["find"], m["replace"]))
        try:
            with open(self.log, "a") as out:
                out.write(f"\n=== {m['id']} {m['file']}\n")
            if self.compile() != 0:
                return "not compiled"
            return self.suite()
        finally:
            with open(path, "w", encoding="utf-8") as f:
                f.write(original)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--jobs", type=int, default=4, help="worker copies (at most 6)")
    parser.add_argument("--only", help="only the mutants whose id or file matches this regular expression")
    parser.add_argument("--scratch", default="/tmp/orlax-mutants", help="where the worker copies go")
    parser.add_argument("--list", default=os.path.join(ROOT, "scripts", "mutants.list"))
    args = parser.parse_args()
    jobs = max(1, min(args.jobs, 6))

    mutants = read_list(args.list)
    if args.only:
        pattern = re.compile(args.only)
        mutants = [m for m in mutants if pattern.search(m["id"]) or pattern.search(m["file"])]
    outcome = {}
    for m in mutants:
        if "set-aside" in m:
            outcome[m["id"]] = "set aside: " + m["set-aside"]
        elif not os.path.exists(os.path.join(ROOT, m["file"])):
            outcome[m["id"]] = "not applied (no such file)"
    todo = [m for m in mutants if m["id"] not in outcome]

    start = time.time()
    os.makedirs(args.scratch, exist_ok=True)
    workers = [Worker(i, args.scratch, 2, 2) for i in range(min(jobs, max(1, len(todo))))]
    with concurrent.futures.ThreadPoolExecutor(len(workers)) as pool:
        list(pool.map(Worker.prepare, workers))
    print(f"{len(workers)} workers ready in {time.time() - start:.0f} s", flush=True)

    free = list(workers)
    lock = threading.Lock()
    done = threading.Semaphore(len(workers))

    def one(m):
        with lock:
            w = free.pop()
        try:
            result = w.mutate(m)
        except Exception as e:  # the pass goes on; the mutant says why
            result = f"error ({e})"
        finally:
            with lock:
                free.append(w)
            done.release()
        with lock:
            outcome[m["id"]] = result
            print(f"{m['id']:<28} {m['file']:<34} {result}", flush=True)

    with concurrent.futures.ThreadPoolExecutor(len(workers)) as pool:
        for m in todo:
            done.acquire()
            pool.submit(one, m)

    print()
    print(f"{'folder':<20} {'caught':>6} {'passed':>6} {'caught %':>8} {'n/a':>4} {'no build':>8} {'aside':>5}")
    per = collections.OrderedDict()
    for m in sorted(mutants, key=lambda m: m["folder"]):
        per.setdefault(m["folder"], collections.Counter())[outcome[m["id"]].split(" (")[0].split(":")[0]] += 1
    short = False
    for folder, c in per.items():
        counted = c["caught"] + c["passed"]
        share = f"{100 * c['caught'] / counted:.0f}" if counted else "-"
        if counted and c["caught"] * 10 < counted * 9:
            short = True
        print(f"{folder:<20} {c['caught']:>6} {c['passed']:>6} {share:>8} {c['not applied']:>4} "
              f"{c['not compiled']:>8} {c['set aside']:>5}" + (f"  errors {c['error']}" if c["error"] else ""))
    passed = [m for m in mutants if outcome[m["id"]] == "passed"]
    if passed:
        print("\npassed (no test failed):")
        for m in passed:
            print(f"  {m['id']:<28} {m['file']}")
    aside = [m for m in mutants if "set-aside" in m]
    if aside:
        print("\nset aside:")
        for m in aside:
            print(f"  {m['id']:<28} {m['set-aside']}")
    print(f"\n{time.time() - start:.0f} s; logs in {args.scratch}")
    return 1 if short else 0


if __name__ == "__main__":
    sys.exit(main())
