#!/usr/bin/env python3
"""Checks the layering rules that the compiler cannot see.

* The interpreter core (py/, extmod/) includes no supervisor, port or host header.
* Nothing above the host layer allocates outside the two heaps: no operator new, no C library
  malloc/calloc/realloc/free, no allocating standard containers or strings. The host layer
  (ports/zephyr-lk/host/) may use anything.
* Only the host layer includes Linux or POSIX headers.
Lines may opt out with a trailing comment "layering: allowed (<reason>)"."""
import pathlib, re, sys

root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
FIRMWARE = ["py", "extmod", "shared", "supervisor", "shared-bindings", "shared-module",
            "ports/zephyr-lk", "lib", "main.cpp"]
HOST = root / "ports/zephyr-lk/host"
SOURCE = {".c", ".cpp", ".h", ".hpp"}

ALLOC = re.compile(r"(?<![\w.>:])(malloc|calloc|realloc|free|strdup)\s*\(|\bnew\s+[\w:<]|"
                   r"std::(vector|string|map|unordered_map|set|list|deque|function|"
                   r"shared_ptr|unique_ptr|make_unique|make_shared)\b")
POSIX = re.compile(r"#\s*include\s*<(unistd|pthread|fcntl|termios|poll|signal|sys/(?!types\.h)[\w/]+|"
                   r"netinet/\w+|arpa/\w+|dirent)\.h>")
CORE_INCLUDE = re.compile(r'#\s*include\s*"(supervisor|ports|shared-bindings|shared-module|'
                          r'shared/runtime)/')
COMMENT = re.compile(r"//.*$")
STRING = re.compile(r'"(?:[^"\\]|\\.)*"')
# The port heap is the allocator of last resort: its fallback to the C library is its job.
EXEMPT = {"ports/zephyr-lk/supervisor/port_heap.cpp"}


def files():
    for top in FIRMWARE:
        p = root / top
        if p.is_file():
            yield p
        elif p.is_dir():
            for f in p.rglob("*"):
                if f.suffix in SOURCE and HOST not in f.parents:
                    yield f


problems = []
for f in files():
    rel = f.relative_to(root)
    if str(rel) in EXEMPT:
        continue
    core = rel.parts[0] in ("py", "extmod")
    for n, line in enumerate(f.read_text(errors="replace").splitlines(), 1):
        if "layering: allowed" in line:
            continue
        code = COMMENT.sub("", STRING.sub('""', line))
        if ALLOC.search(code):
            problems.append(f"{rel}:{n}: allocates outside the heaps: {line.strip()}")
        if POSIX.search(code):
            problems.append(f"{rel}:{n}: host header above the host layer: {line.strip()}")
        if core and CORE_INCLUDE.search(code):
            problems.append(f"{rel}:{n}: interpreter core includes a layer above it: {line.strip()}")

for p in problems:
    print(p)
print(f"{len(problems)} layering problem(s)" if problems else "layering ok")
sys.exit(1 if problems else 0)
