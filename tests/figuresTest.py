#!/usr/bin/env python3
"""scripts/figures held to its word, in a copy of the tree:

  - every figure it derives from (each number statedStack.hpp states, the
    release's shape in the library's source), changed, must make it fail;
  - every copy of a derived figure of four or more digits in the documents
    it checks, changed, must make it fail: a copy no check reads is a
    figure that drifts.

usage: tests/figuresTest.py    (prints each change that passed unnoticed)
"""
import contextlib
import importlib.machinery
import importlib.util
import io
import os
import re
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# Where the documents state figures, and where a copy of one must be checked.
DOCUMENTS = ["README.md", "include/zelCond.h", "debian/control", "fuzz/fuzzRelease.cpp"]
DOCUMENT_FOLDERS = ["man", "docs"]


def load_figures(root):
    path = os.path.join(root, "scripts", "figures")
    loader = importlib.machinery.SourceFileLoader("figures_under_test", path)
    module = importlib.util.module_from_spec(importlib.util.spec_from_loader(loader.name, loader))
    loader.exec_module(module)
    return module


def copy_tree(destination):
    files = subprocess.run(["git", "ls-files", "--cached", "--others", "--exclude-standard"], cwd=ROOT,
                           check=True, capture_output=True, text=True).stdout.split()
    for name in files:
        source = os.path.join(ROOT, name)
        if not os.path.isfile(source):
            continue
        os.makedirs(os.path.dirname(os.path.join(destination, name)), exist_ok=True)
        shutil.copy2(source, os.path.join(destination, name))


def fails(figures, write_first=False):
    with contextlib.redirect_stdout(io.StringIO()):
        if write_first:
            figures.main(["--write"])
        return figures.main([]) != 0


def changed(match):
    """The figure matched, its last digit changed."""
    text = match.group(0)
    return text[:-1] + str((int(text[-1]) + 1) % 10)


def with_change(root, path, start, end, replacement):
    """A context in which path's text from start to end is replacement."""
    full = os.path.join(root, path)
    with open(full, encoding="utf-8") as file:
        original = file.read()

    @contextlib.contextmanager
    def change():
        with open(full, "w", encoding="utf-8") as file:
            file.write(original[:start] + replacement + original[end:])
        try:
            yield
        finally:
            with open(full, "w", encoding="utf-8") as file:
                file.write(original)
    return change()


@contextlib.contextmanager
def restored_documents(root):
    """The documents scripts/figures --write may write, restored after."""
    saved = {path: open(os.path.join(root, path), encoding="utf-8").read() for path in ("README.md", "docs/stack.md")}
    try:
        yield
    finally:
        for path, text in saved.items():
            with open(os.path.join(root, path), "w", encoding="utf-8") as file:
                file.write(text)


def sources_of_figures(root):
    """Each change of a number the figures derive from: (path, start, end,
    replacement), one number's last digit changed; and, since the heights
    the figures step at follow from the path's segments, not only their
    sum, one entry moved from each segment to the next.  Returns the
    changes of the stated step heights apart from the others."""
    steps, others = [], []
    stated = open(os.path.join(root, "tests/statedStack.hpp"), encoding="utf-8").read()
    blocks = re.finditer(r"kStepHeights\[\] = (\{[^}]*\})|defined\(__\w+__\)\)?\s*\n\s*(\{[^;]*\});", stated)
    for block in blocks:
        group, places = (1, steps) if block.group(1) else (2, others)
        for number in re.finditer(r"\d+", block.group(group)):
            start = block.start(group) + number.start()
            places.append(("tests/statedStack.hpp", start, start + len(number.group(0)), changed(number)))
    source = open(os.path.join(root, "src/releaseWalk.hpp"), encoding="utf-8").read()
    for name in ("ZELCOND_PATH_SEGMENTS", "ZELCOND_RECURSION_LEVELS", "ZELCOND_WAYS_IN_HAND"):
        for line in re.finditer(r"^#define %s (.*)$" % name, source, re.M):
            for number in re.finditer(r"\d+", line.group(1)):
                start = line.start(1) + number.start()
                others.append(("src/releaseWalk.hpp", start, start + len(number.group(0)), changed(number)))
            entries = [int(n) for n in re.findall(r"\d+", line.group(1))]
            for i in range(len(entries) - 1):
                moved = entries[:i] + [entries[i] - 1, entries[i + 1] + 1] + entries[i + 2:]
                others.append(("src/releaseWalk.hpp", line.start(1), line.end(1), ", ".join(map(str, moved))))
    return steps, others


def derived_values(figures):
    """Every figure of four or more digits that the documents may copy."""
    levels = figures.default_setting("ZELCOND_RECURSION_LEVELS")[0]
    segments = figures.default_setting("ZELCOND_PATH_SEGMENTS")
    stated, steps = figures.stated_figures()
    tree, _ = figures.stated_figures("kStatedTree")
    values = {levels + sum(segments) + 2, levels + sum(segments), sum(segments)} | set(steps)
    for arch in list(stated.values()) + list(tree.values()):
        values |= {arch["lone"], arch["short"], arch["ceiling"], arch["most"], arch["less_from"]}
        values |= set(arch["steps"]) | set(arch["nested"])
    return {v for v in values if v >= 1000}


def copies_in_documents(root, values):
    """Each copy of a value, written with or without its thousands
    separator, changed: (path, start, end, replacement)."""
    paths = list(DOCUMENTS)
    for folder in DOCUMENT_FOLDERS:
        for name in sorted(os.listdir(os.path.join(root, folder))):
            if name.endswith((".md", ".3")):
                paths.append(os.path.join(folder, name))
    forms = sorted({f"{v:,}" for v in values} | {str(v) for v in values}, key=len, reverse=True)
    pattern = re.compile(r"(?<![\d,.])(%s)(?![\d]|,\d)" % "|".join(map(re.escape, forms)))
    places = []
    for path in paths:
        text = open(os.path.join(root, path), encoding="utf-8").read()
        places += [(path, m.start(), m.end(), changed(m)) for m in pattern.finditer(text)]
    return places


def main():
    with tempfile.TemporaryDirectory() as root:
        copy_tree(root)
        figures = load_figures(root)
        if fails(figures):
            print("figuresTest: scripts/figures fails on the tree as it is")
            return 1
        steps, sources = sources_of_figures(root)
        sources += steps
        copies = copies_in_documents(root, derived_values(figures))
        unnoticed = []
        # The heights the figures step at are changed once more with the
        # tables written again from them: the source's shape must still
        # disagree with them.
        # The stack test's measurements, one height each, and the chart's
        # mark of them.
        for path in ("docs/stack-i386.csv", "docs/stack-x86_64.csv"):
            text = open(os.path.join(root, path), encoding="utf-8").read()
            rows = list(re.finditer(r"^\d+,\d*,(\d+),\d+$", text, re.M))
            row = rows[len(rows) // 2]
            sources.append((path, row.start(1), row.end(1), changed(re.match(r"\d+", row.group(1)))))
        for kind, places, write_first in (("figure it derives from", sources, False),
                                          ("step height, with the tables written again from it", steps, True),
                                          ("copy of a figure", copies, False)):
            for path, start, end, replacement in places:
                text = open(os.path.join(root, path), encoding="utf-8").read()
                line = text.count("\n", 0, start) + 1
                with with_change(root, path, start, end, replacement), restored_documents(root):
                    if not fails(figures, write_first):
                        unnoticed.append("%s:%d: a %s, %s made %s, passed unnoticed" %
                                         (path, line, kind, text[start:end], replacement))
        for problem in unnoticed:
            print("figuresTest: " + problem)
        print("figuresTest: %d figures changed, one at a time: %d unnoticed"
              % (len(sources) + len(steps) + len(copies), len(unnoticed)))
        return 1 if unnoticed else 0


if __name__ == "__main__":
    sys.exit(main())
