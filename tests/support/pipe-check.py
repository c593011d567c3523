#!/usr/bin/env python3
"""Finds pipelines in the project's shell scripts whose reader may stop before its writer is done.

Under `set -o pipefail` such a pipeline fails by chance: `grep -q` or `head` exits at what it wanted,
the writer's next write kills it with SIGPIPE, and the pipeline reports the writer's status (141).
It happens only when the writer has more to write after that moment, so mostly under load, and
shellcheck does not see it.

  pipe-check.py ROOT            every shell script below ROOT; exit 1 with a line per finding
  pipe-check.py --cases FILE    FILE marks each line that must be found with '# caught' and holds
                                lines that must not be; exit 1 unless exactly the marked ones are
"""
import os
import re
import sys

SKIP_DIRS = {".git", "dist", "node_modules"}

# Short grep options that end its reading early: -q quiet, -m N at most N, -l/-L names only.
GREP_EARLY_SHORT = set("qmlL")
GREP_EARLY_LONG = ("--quiet", "--silent", "--max-count", "--files-with-matches", "--files-without-match")


def is_shell_script(path):
    if path.endswith(".sh"):
        return True
    try:
        with open(path, "rb") as f:
            first = f.readline(200)
    except OSError:
        return False
    return first.startswith(b"#!") and (b"bash" in first or b"/sh" in first)


def scripts_below(root):
    for folder, dirs, files in os.walk(root):
        dirs[:] = sorted(d for d in dirs if d not in SKIP_DIRS and not d.startswith("build"))
        for name in sorted(files):
            path = os.path.join(folder, name)
            # The checker's own cases hold such pipelines on purpose.
            if name != "pipe-check-cases.sh" and is_shell_script(path):
                yield path


def logical_lines(text):
    """(first line number, code, offsets) with continuations joined, comments and here-document
    bodies left out; offsets[k] is where the k-th physical line after the first begins in code."""
    lines = text.split("\n")
    i = 0
    pending_heredocs = []
    while i < len(lines):
        start = i + 1
        code = lines[i]
        offsets = []
        while code.endswith("\\") and i + 1 < len(lines):
            i += 1
            code = code[:-1] + " "
            offsets.append(len(code))
            code += lines[i]
        i += 1
        blanked, heredocs = blank_quotes_and_comment(code)
        yield start, blanked, code[:len(blanked)], offsets
        pending_heredocs.extend(heredocs)
        # A here-document's body is another language's text (Python, a config file), not shell.
        while pending_heredocs and i < len(lines):
            tag, tabs = pending_heredocs[0]
            body = lines[i].lstrip("\t") if tabs else lines[i]
            i += 1
            if body == tag:
                pending_heredocs.pop(0)


HEREDOC = re.compile(r"<<(-?)\s*(['\"]?)([A-Za-z_][A-Za-z0-9_]*)\2")


def blank_quotes_and_comment(code):
    """The line without its comment, quoted text blanked (so that a quoted | is no pipe) but for
    command substitutions inside double quotes, which are code. Positions are kept."""
    out = []
    heredocs = []
    # Contexts: ("code", paren depth) or ("'",) or ('"',).
    stack = [["code", 0]]
    j = 0
    while j < len(code):
        c = code[j]
        top = stack[-1]
        if top[0] == "'":
            if c == "'":
                stack.pop()
                out.append(c)
            else:
                out.append(c if c in " \t" else "_")
            j += 1
            continue
        if top[0] == '"':
            if c == "\\" and j + 1 < len(code):
                out.append("__")
                j += 2
            elif c == '"':
                stack.pop()
                out.append(c)
                j += 1
            elif code.startswith("$(", j):
                stack.append(["code", 0])
                out.append("$(")
                j += 2
            else:
                out.append(c if c in " \t" else "_")
                j += 1
            continue
        # Code.
        if c == "\\" and j + 1 < len(code):
            out.append("__")
            j += 2
            continue
        if c in "'\"":
            stack.append([c])
            out.append(c)
            j += 1
            continue
        if c == "#" and (j == 0 or code[j - 1] in " \t;|&("):
            break
        if c == "(":
            top[1] += 1
        elif c == ")":
            if top[1] == 0 and len(stack) > 1:
                stack.pop()
            else:
                top[1] = max(0, top[1] - 1)
        if code.startswith("<<", j) and not code.startswith("<<<", j):
            m = HEREDOC.match(code, j)
            if m:
                heredocs.append((m.group(3), m.group(1) == "-"))
        out.append(c)
        j += 1
    return "".join(out), heredocs


def readers(code, original):
    """Each command that reads a pipe in the line: (where it starts, its words, the words as written)."""
    # Single | (not ||, not |&, not >|) outside quotes; the blanked code keeps positions.
    for m in re.finditer(r"(?<![|>])\|(?![|&])", code):
        tail = code[m.end():]
        end = re.search(r"\|\||&&|[;|&)]|$", tail).start()
        written = original[m.end():m.end() + end].split()
        blanked = tail[:end].split()
        # Assignments and wrappers in front of the command.
        while blanked and (re.match(r"^[A-Za-z_][A-Za-z0-9_]*=", blanked[0]) or blanked[0] in ("sudo", "command", "env", "exec")):
            blanked.pop(0)
            written.pop(0)
        if blanked:
            yield m.end(), blanked, written


def stops_early(words, written):
    name = os.path.basename(words[0])
    if name == "head":
        return "head"
    if name in ("grep", "egrep", "fgrep"):
        for w in words[1:]:
            if w == "--":
                break
            if w.startswith("--"):
                if w.split("=")[0] in GREP_EARLY_LONG:
                    return "grep " + w
            elif w.startswith("-") and GREP_EARLY_SHORT & set(w[1:]):
                return "grep " + w
        return None
    if name == "sed":
        script = " ".join(written[1:])
        # A q or Q command: after an address, a ; or a brace, or as the whole script.
        if re.search(r"(^|[\s'\";{}0-9$/])[qQ]([\s'\";}]|$)", script):
            return "sed with q"
        return None
    if name == "awk":
        if re.search(r"\bexit\b", " ".join(written[1:])):
            return "awk with exit"
    return None


def findings(text):
    found = []
    for number, code, original, offsets in logical_lines(text):
        for position, words, written in readers(code, original):
            why = stops_early(words, written)
            if why:
                found.append((number + sum(1 for o in offsets if o <= position), why))
    return found


def report(path, number, why):
    print(f"{path}:{number}: '{why}' reads a pipe and may stop before its writer is done; under pipefail "
          "the writer's SIGPIPE then fails the pipeline: read the output whole first (a variable, sed -n 1p)")


def main(argv):
    if len(argv) == 3 and argv[1] == "--cases":
        path = argv[2]
        text = open(path, encoding="utf-8").read()
        want = {n for n, line in enumerate(text.split("\n"), 1) if line.rstrip().endswith("# caught")}
        got = {n for n, _ in findings(text)}
        for n in sorted(want - got):
            print(f"{path}:{n}: a reader that stops early was not found")
        for n in sorted(got - want):
            print(f"{path}:{n}: found, but it reads to the end")
        print(f"pipe-check cases: {len(want & got)} found as marked, {len(want - got)} missed, {len(got - want)} wrong")
        return 0 if want == got and want else 1
    if len(argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    root = argv[1]
    count = 0
    checked = 0
    for path in scripts_below(root):
        checked += 1
        text = open(path, encoding="utf-8", errors="replace").read()
        for number, why in findings(text):
            report(os.path.relpath(path, root), number, why)
            count += 1
    print(f"pipe-check: {checked} scripts, {count} pipelines that may end early")
    return 1 if count or not checked else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
