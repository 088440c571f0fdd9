#!/usr/bin/env python3
# payload.py: the benchmarks' large product: COUNT small text files (100 to
# 4,000 bytes) in directories of 200, and three large files (16 MB of text,
# 16 MB of random bytes, 8 MB of zeros), below TOP/files, with TOP/setup.ins
# installing each file to its own directory. The same seed gives the same
# files.
#
#   bench/payload.py COUNT TOP
import os
import random
import sys

count, top = int(sys.argv[1]), sys.argv[2]
random.seed(7)
words = "setup archive entry header window block table stream install product option readme".split()
os.makedirs(f"{top}/files", exist_ok=True)
records, total = [], 0


def put(sub, name, data):
    global total
    os.makedirs(f"{top}/files/{sub}", exist_ok=True)
    with open(f"{top}/files/{sub}/{name}", "wb") as f:
        f.write(data)
    records.append(f"FILE;0;{name};<INSTALLDEST>\\{sub}\\{name};{len(data)}")
    total += len(data)


for i in range(count):
    size = random.randint(100, 4000)
    text = " ".join(random.choice(words) for _ in range(size // 6 + 1))[:size] + "\n"
    put(f"d{i // 200:03d}", f"f{i:06d}.txt", text.encode())
text = " ".join(random.choice(words) for _ in range(3_000_000)).encode()[:16 << 20]
put("large", "large-text.txt", text)
put("large", "large-random.bin", random.randbytes(16 << 20))
put("large", "large-zeros.bin", bytes(8 << 20))
dirs = sorted({r.split("\\")[1] for r in records})
with open(f"{top}/setup.ins", "w") as f:
    f.write(f"Scale\n1.0\nCOMPONENT;1;7;{total};All;every file\n")
    for d in dirs:
        f.write(f"DIRECTORY;<INSTALLDEST>\\{d}\n")
    f.write("\n".join(records) + "\n---\n")
