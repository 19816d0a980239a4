#!/usr/bin/env python3
"""No text the user sees escaped gettext: every literal of the sources
with a French accented letter, or words separated by blanks, is a message
of the template made with the build's own keywords, unless it is one of
the few literals below that are never shown.

    literals_test.py SOURCE_DIR
"""
import os
import re
import subprocess
import sys
import tempfile

source_dir = sys.argv[1]

# Literals that are never shown, with why.
NOT_SHOWN = {
    "two different sums",  # engine/checksum.cxx: a marker compared by pointer
    "PAR 2.0",             # engine/recovery.cxx: a packet's magic in the files
}

KEYWORDS = ["-k_", "-kN_", "-kngettext:1,2"]
COMMON = ["--from-code=UTF-8", "-C", "--no-wrap", "--sort-by-file"]

sources = sorted(
    os.path.relpath(os.path.join(d, f), source_dir)
    for d, _, files in os.walk(os.path.join(source_dir, "src"))
    for f in files if f.endswith((".cxx", ".h")))


ESCAPES = {"n": "\n", "t": "\t", "r": "\r", '"': '"', "\\": "\\", "a": "\a", "b": "\b",
           "f": "\f", "v": "\v"}


def unquote(text):
    """A po file's quoted string as its text."""
    return re.sub(r"\\(.)", lambda m: ESCAPES.get(m.group(1), m.group(0)), text)


def messages(pot):
    """msgid (and msgid_plural) -> the "#:" places, of a po file."""
    found = {}
    places = []
    key = None
    if not os.path.exists(pot):  # xgettext writes nothing when it finds nothing
        return found
    with open(pot, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith("#:"):
                places += line[2:].split()
            m = re.match(r'^(msgid|msgid_plural) "(.*)"$', line)
            if m:
                key = m.group(1)
                found.setdefault("__current", []).append([unquote(m.group(2))])
                continue
            m = re.match(r'^"(.*)"$', line)
            if m and key:
                found["__current"][-1].append(unquote(m.group(1)))
                continue
            if line.startswith("msgstr"):
                for parts in found.pop("__current", []):
                    found.setdefault("".join(parts), []).extend(places)
                places = []
                key = None
    return found


def xgettext(options, out):
    run = subprocess.run(["xgettext"] + COMMON + options + ["-o", out] + sources,
                         cwd=source_dir, capture_output=True, text=True)
    if run.returncode != 0:
        sys.exit(f"xgettext failed: {run.stderr}")


with tempfile.TemporaryDirectory() as tmp:
    xgettext(KEYWORDS, os.path.join(tmp, "keywords.pot"))
    xgettext(["-a"], os.path.join(tmp, "all.pot"))
    translated = messages(os.path.join(tmp, "keywords.pot"))
    every = messages(os.path.join(tmp, "all.pot"))

FRENCH_LETTER = re.compile(r"[àâæçéèêëîïôœùûüÿÀÂÆÇÉÈÊËÎÏÔŒÙÛÜŸ]")
WORDS = re.compile(r"[^\W\d_]{2,} +[^\W\d_]{2,}")

escaped = []
for text, places in sorted(every.items()):
    if not text or text in translated or text in NOT_SHOWN:
        continue
    if FRENCH_LETTER.search(text) or WORDS.search(text):
        escaped.append(f"{' '.join(sorted(set(places)))}: {text!r}")

for line in escaped:
    print("not translated:", line)
print(f"{len(every)} literals, {len(translated)} messages, {len(escaped)} escaped gettext")
sys.exit(1 if escaped else 0)
