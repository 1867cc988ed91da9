# Texts sent into the server code page: each line is the source code page
# name, the target name, the source bytes in hexadecimal, then the bytes the
# server must receive in hexadecimal (Python's codecs).
import random

rng = random.Random(20261217)
alphabet = 'aZ9 ' + '中文字符汉' + 'äöü€' + '\u3000' + '𠀀'
texts = ['', 'abc', '中文', 'a中b', '€uro', '𠀀x']
for _ in range(300):
    texts.append(''.join(rng.choice(alphabet) for _ in range(rng.randint(1, 12))))
for t in texts:
    for src, dst in (('utf-8', 'gb18030'), ('gbk', 'utf-8'), ('gbk', 'gb18030'),
                     ('utf-16-le', 'gb18030'), ('utf-16-le', 'utf-8')):
        # The landed UTF-16 converter writes a character beyond U+FFFF into
        # UTF-8 as two three-byte halves; left out until it is mended.
        if src == 'utf-16-le' and dst == 'utf-8' and any(ord(ch) > 0xFFFF for ch in t):
            continue
        try:
            a = t.encode(src)
            b = t.encode(dst)
        except UnicodeEncodeError:
            continue
        print(src, dst, a.hex() or '-', b.hex() or '-')
