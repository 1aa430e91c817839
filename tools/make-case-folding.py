#!/usr/bin/env python3
"""Prints the rows of kFoldRanges (src/cli/CaseFolding.cpp): Unicode simple case folding
(statuses C and S) from Python's Unicode database, as ranges of characters that fold by one
delta, every character (stride 1) or every other one (stride 2, upper and lower alternating).

A character whose full folding is one character folds to it; one whose full folding is longer
(status F) folds to its lower-case form when that is one other character (its S mapping:
U+1E9E to U+00DF), else to itself (U+00DF, U+0130).
"""
import sys
import unicodedata


def simple_folding():
    fold = {}
    for cp in range(0x110000):
        if 0xD800 <= cp <= 0xDFFF:
            continue
        c = chr(cp)
        full = c.casefold()
        if len(full) == 1:
            if full != c:
                fold[cp] = ord(full)
        elif len(c.lower()) == 1 and c.lower() != c:
            fold[cp] = ord(c.lower())
    for cp, to in fold.items():
        assert fold.get(to, to) == to, "folding twice changes U+%04X" % cp
    return fold


def ranges(fold):
    keys = sorted(fold)
    rows = []
    i = 0
    while i < len(keys):
        first = keys[i]
        delta = fold[first] - first
        best_last, best_stride, best_end = first, 1, i
        for stride in (1, 2):
            j, last = i, first
            while (j + 1 < len(keys) and keys[j + 1] == last + stride
                   and fold[keys[j + 1]] - keys[j + 1] == delta):
                j += 1
                last = keys[j]
            if last > best_last:
                best_last, best_stride, best_end = last, stride, j
        rows.append((first, best_last, best_stride, delta))
        i = best_end + 1
    return rows


def main():
    fold = simple_folding()
    rows = ranges(fold)
    print("Unicode %s: %d characters in %d rows" % (unicodedata.unidata_version, len(fold),
                                                    len(rows)), file=sys.stderr)
    line, lines = "    ", []
    for first, last, stride, delta in rows:
        text = "{0x%04X, 0x%04X, %d, %d}, " % (first, last, stride, delta)
        if len(line) + len(text.rstrip()) > 100:
            lines.append(line.rstrip())
            line = "    "
        line += text
    lines.append(line.rstrip())
    print("\n".join(lines))


if __name__ == "__main__":
    main()
