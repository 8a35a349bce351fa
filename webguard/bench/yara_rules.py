#!/usr/bin/env python3
"""Writes the signature list (standins/scriptviruslib/signatures.txt) as YARA rules, so that the
end-to-end comparison runs YARA's engine on the same list the checker uses.
  yara_rules.py signatures.txt rules.yar

Plain entries become text strings, a thousand to a rule ("any of them"); an extended entry becomes
a rule of its own that needs all its parts. YARA has no normalised view: the parts of an N entry
are matched case-blind in the file's text, and W and S become a condition on the parts' offsets
and the file's size. The answers thus differ a little; the work (every string looked for over
every byte) is the same kind."""
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "standins",
                                "scriptviruslib"))
from make_signature_table import decode_escapes  # noqa: E402

PLAIN_PER_RULE = 1000


def yara_text(data):
    # Hex strings carry any byte (GBK, quotes, backslashes) without YARA's escape rules.
    return "{ " + " ".join("%02X" % b for b in data) + " }"


def yara_nocase(data):
    out = []
    for b in data:
        c = chr(b)
        if c.isascii() and (c.isalnum() or c in " !#$%&'()*+,-./:;<=>?@[]^_`{|}~"):
            out.append(c)
        else:
            out.append("\\x%02x" % b)
    return '"' + "".join(out) + '" nocase'


def main():
    source, target = sys.argv[1], sys.argv[2]
    plain, extended = [], []
    with open(source, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\r\n")
            if not line or line.startswith("#"):
                continue
            if not line.startswith("@"):
                plain.append(decode_escapes(line))
                continue
            head, _, rest = line.partition(" ")
            flags = head[1:]
            parts = [decode_escapes(t) for t in rest.split(" && ")]
            window = re.search(r"W(\d+)", flags)
            size = re.search(r"S(\d+)", flags)
            extended.append(("N" in flags, parts, int(window.group(1)) if window else 0,
                             int(size.group(1)) if size else 0))
    with open(target, "w", encoding="ascii") as out:
        for start in range(0, len(plain), PLAIN_PER_RULE):
            out.write("rule plain_%d {\n strings:\n" % start)
            for i, data in enumerate(plain[start:start + PLAIN_PER_RULE]):
                out.write("  $s%d = %s\n" % (i, yara_text(data)))
            out.write(" condition:\n  any of them\n}\n")
        for n, (normalised, parts, window, size) in enumerate(extended):
            out.write("rule extended_%d {\n strings:\n" % n)
            for i, data in enumerate(parts):
                out.write("  $p%d = %s\n" % (i, yara_nocase(data) if normalised else yara_text(data)))
            condition = "all of them"
            if window and len(parts) > 1:
                condition += "".join(" and @p%d[1] > @p%d[1] and @p%d[1] - @p%d[1] <= %d" %
                                     (i, i - 1, i, i - 1, window + len(parts[i - 1]))
                                     for i in range(1, len(parts)))
            if size:
                condition += " and filesize <= %d" % size
            out.write(" condition:\n  %s\n}\n" % condition)
    print("%d plain entries, %d extended entries" % (len(plain), len(extended)))


if __name__ == "__main__":
    main()
