#!/usr/bin/env python3
"""Prints the native date words as Python's codecs encode them, one line per
table and field: codec, field, index, hex bytes."""
import sys

ZH = dict(month=["%d\u6708" % m for m in range(1, 13)], am="\u4e0a\u5348", pm="\u4e0b\u5348",
          bc="\u516c\u5143\u524d", ad="\u516c\u5143",
          day=["\u661f\u671f" + c for c in "\u65e5\u4e00\u4e8c\u4e09\u56db\u4e94\u516d"],
          ys="\u5e74", ms="\u6708", ds="\u65e5")
KO = dict(month=["%d\uc6d4" % m for m in range(1, 13)], am="\uc624\uc804", pm="\uc624\ud6c4",
          bc="\uae30\uc6d0\uc804", ad="\uae30\uc6d0",
          day=[c + "\uc694\uc77c" for c in "\uc77c\uc6d4\ud654\uc218\ubaa9\uae08\ud1a0"],
          ys="\ub144", ms="\uc6d4", ds="\uc77c")
out = []
for codec, words in (("gb18030", ZH), ("utf-8", ZH), ("euc_kr", KO), ("big5", ZH)):
    for field in ("month", "day"):
        for i, w in enumerate(words[field]):
            out.append("%s %s %d %s" % (codec, field, i, w.encode(codec).hex()))
    for field in ("am", "pm", "bc", "ad", "ys", "ms", "ds"):
        out.append("%s %s 0 %s" % (codec, field, words[field].encode(codec).hex()))
sys.stdout.write("\n".join(out) + "\n")
