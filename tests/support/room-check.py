#!/usr/bin/env python3
"""Holds the program's folders ("rooms") to their order: a room includes only the rooms below it,
and the rooms below the pages make no window of the user interface.

  pages -> rules -> lock -> settings -> res, update beside (on settings and res), app on top.

  room-check.py ROOT            the rooms below ROOT; exit 1 with a line per finding
  room-check.py --cases FILE    FILE holds small trees ('--- path' starts a file of the tree, '===' a
                                new tree); exit 1 unless exactly the lines marked '// caught' are found

A finding is a quoted include that reaches a room it may not (or names no file), a window or
dialog procedure (the signature (HWND, UINT, WPARAM, LPARAM), or a subclass procedure's) declared
in lock/, rules/ or settings/, or a call there that shows a box or makes a dialog or a window
other than a message-only one (HWND_MESSAGE). A C++ source in a folder that is no room is one too,
so that a new folder gets its place in the order.
"""
import os
import re
import sys
import tempfile

# The rooms each room may include, besides its own.
MAY_INCLUDE = {
    "app": {"pages", "rules", "lock", "settings", "update", "res"},
    "pages": {"rules", "lock", "settings", "res"},
    "rules": {"lock", "settings", "res"},
    "lock": {"settings", "res"},
    "settings": {"res"},
    "update": {"settings", "res"},
    "res": set(),
}
# Below the pages: they know nothing of the windows that use them.
NO_WINDOWS = {"rules", "lock", "settings"}
# Not the program's sources.
NOT_ROOMS = {"tests", "scripts", "cmake", "dist", ".git"}
SOURCE_ENDINGS = (".cpp", ".h")

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
# A function (not a pointer to one) with a window procedure's parameters, or a subclass
# procedure's (two more: UINT_PTR, DWORD_PTR).
PROCEDURE = re.compile(
    r"\b\w+\s*\(\s*HWND\b[\w\s]*,\s*UINT\b[\w\s]*,\s*WPARAM\b[\w\s]*,\s*LPARAM\b[\w\s]*"
    r"(?:,\s*UINT_PTR\b[\w\s]*,\s*DWORD_PTR\b[\w\s]*)?\)")
USER_INTERFACE = re.compile(r"\b(CreateDialog\w*|DialogBox\w*|MessageBox\w*|CreateWindow\w*|TaskDialog\w*)\s*\(")


def blank_comments_and_strings(text):
    """The text with comments and the insides of string and character literals blanked; line
    breaks are kept, so that positions keep their line numbers."""
    out = []
    i = 0
    n = len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            end = text.find("\n", i)
            end = n if end < 0 else end
            out.append(" " * (end - i))
            i = end
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            out.append(re.sub(r"[^\n]", " ", text[i:end]))
            i = end
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(c + " " * (min(j, n) - i - 1) + (c if j < n and text[j] == c else ""))
            i = j + 1 if j < n and text[j] == c else j
        else:
            out.append(c)
            i += 1
    return "".join(out)


def line_of(text, position):
    return text.count("\n", 0, position) + 1


def call_arguments(code, open_paren):
    depth = 0
    for j in range(open_paren, len(code)):
        if code[j] == "(":
            depth += 1
        elif code[j] == ")":
            depth -= 1
            if depth == 0:
                return code[open_paren + 1:j]
    return code[open_paren + 1:]


def room_of(root, path):
    return os.path.relpath(path, root).split(os.sep)[0]


def included_room(root, path, name):
    """The room of the file an include names, or None when it names no file of the tree. A header
    made at build time from NAME.in beside the file belongs to that file's room."""
    folder = os.path.dirname(path)
    target = os.path.normpath(os.path.join(folder, name))
    if os.path.isfile(target) or os.path.isfile(target + ".in"):
        rel = os.path.relpath(target, root)
        return None if rel.startswith("..") else rel.split(os.sep)[0]
    return None


def findings_in(root, path):
    room = room_of(root, path)
    rel = os.path.relpath(path, root)
    with open(path, encoding="utf-8", errors="replace") as f:
        text = f.read()
    found = []
    if room not in MAY_INCLUDE:
        return [(rel, 1, f"a C++ source in '{room}/', which is no room (give it its place in {os.path.basename(__file__)})")]
    for number, line in enumerate(text.split("\n"), 1):
        match = INCLUDE.match(line)
        if not match:
            continue
        target = included_room(root, path, match.group(1))
        if target is None:
            found.append((rel, number, f'"{match.group(1)}" names no file of the tree'))
        elif target != room and target not in MAY_INCLUDE[room]:
            found.append((rel, number, f'{room}/ includes "{match.group(1)}": {target}/ is not below it'))
    if room in NO_WINDOWS:
        code = blank_comments_and_strings(text)
        for match in PROCEDURE.finditer(code):
            found.append((rel, line_of(code, match.start()), f"{room}/ declares a window procedure"))
        for match in USER_INTERFACE.finditer(code):
            arguments = call_arguments(code, match.end() - 1)
            if match.group(1).startswith("CreateWindow") and re.search(r"\bHWND_MESSAGE\b", arguments):
                continue
            found.append((rel, line_of(code, match.start()), f"{room}/ calls {match.group(1)}: the user interface is above it"))
    return found


def sources_below(root):
    for folder, dirs, files in os.walk(root):
        dirs[:] = sorted(d for d in dirs if d not in NOT_ROOMS and not d.startswith("build") and not d.startswith("."))
        if folder == root:
            continue
        for name in sorted(files):
            if name.endswith(SOURCE_ENDINGS):
                yield os.path.join(folder, name)


def check(root):
    found = []
    for path in sources_below(root):
        found.extend(findings_in(root, path))
    return found


def trees_of(text):
    """The trees of a cases file: lists of (path, lines)."""
    trees = [[]]
    for line in text.split("\n"):
        if line.startswith("==="):
            trees.append([])
        elif line.startswith("--- "):
            trees[-1].append((line[4:].strip(), []))
        elif trees[-1]:
            trees[-1][-1][1].append(line)
    return [tree for tree in trees if tree]


def run_cases(cases_path):
    with open(cases_path, encoding="utf-8") as f:
        trees = trees_of(f.read())
    bad = 0
    for tree in trees:
        with tempfile.TemporaryDirectory() as root:
            want = set()
            for rel, lines in tree:
                path = os.path.join(root, rel)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "w", encoding="utf-8") as f:
                    f.write("\n".join(lines) + "\n")
                want |= {(rel, n) for n, line in enumerate(lines, 1) if line.rstrip().endswith("// caught")}
            got = {(rel, number) for rel, number, _ in check(root)}
            for rel, number in sorted(want - got):
                print(f"{cases_path}: not found: {rel}:{number}")
                bad += 1
            for rel, number in sorted(got - want):
                print(f"{cases_path}: found but not marked: {rel}:{number}")
                bad += 1
    if not trees:
        print(f"{cases_path}: no cases")
        return 1
    print(f"{len(trees)} trees: {'all as marked' if not bad else f'{bad} lines not as marked'}")
    return 1 if bad else 0


def main(argv):
    if len(argv) == 3 and argv[1] == "--cases":
        return run_cases(argv[2])
    if len(argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    found = check(argv[1])
    for rel, number, why in found:
        print(f"{rel}:{number}: {why}")
    if found:
        print(f"{len(found)} findings: a room reaches up or makes a window below the pages")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
