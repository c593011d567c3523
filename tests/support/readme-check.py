#!/usr/bin/env python3
"""The README and docs/ as a reader meets them: every link to a page of the project and every
picture is there (and the heading a link names, in that page), every path of the project and
script they name exists, and the README stays a page a user reads to the end.

  readme-check.py ROOT        checks ROOT's README.md and docs/*.md; exit 1 on any finding
  readme-check.py --cases     holds the checker to small trees of its own
"""
import os
import re
import sys
import tempfile

ROOMS = ('scripts', 'docs', 'tests', 'res', 'app', 'pages', 'rules', 'lock', 'settings', 'update', 'cmake')
PATH = re.compile(r'`((?:%s)/[A-Za-z0-9_./-]*[A-Za-z0-9_/-])`' % '|'.join(ROOMS))
LINK = re.compile(r'!?\[[^\]]*\]\(([^)\s]+)\)')
README_LINES = 260


def anchors(text):
    found = set()
    for line in text.split('\n'):
        m = re.match(r'#+\s+(.*)', line)
        if m:
            t = re.sub(r'[^\w\- ]', '', m.group(1).strip().lower())
            found.add(t.replace(' ', '-'))
    return found


def check(root):
    findings = []
    pages = ['README.md'] + sorted('docs/' + f for f in os.listdir(os.path.join(root, 'docs'))
                                   if f.endswith('.md')) if os.path.isdir(os.path.join(root, 'docs')) else ['README.md']
    for page in pages:
        text = open(os.path.join(root, page), encoding='utf-8').read()
        here = os.path.dirname(page)
        # Fenced blocks hold commands and file contents, not links.
        prose = re.sub(r'```.*?```', '', text, flags=re.S)
        for target in LINK.findall(prose):
            if re.match(r'[a-z]+:', target):
                continue
            path, _, anchor = target.partition('#')
            file = os.path.normpath(os.path.join(here, path)) if path else page
            if not os.path.exists(os.path.join(root, file)):
                findings.append('%s: the link %s leads to nothing' % (page, target))
            elif anchor and file.endswith('.md') and anchor not in anchors(open(os.path.join(root, file), encoding='utf-8').read()):
                findings.append('%s: the link %s names no heading of %s' % (page, target, file))
        for path in PATH.findall(text):
            if not os.path.exists(os.path.join(root, path.rstrip('/'))):
                findings.append('%s: `%s` is not in the project' % (page, path))
        for command in re.findall(r'^(scripts/[\w.-]+)', text, flags=re.M):
            if not os.path.exists(os.path.join(root, command)):
                findings.append('%s: the command %s is not in the project' % (page, command))
    readme = open(os.path.join(root, 'README.md'), encoding='utf-8').read()
    if readme.count('\n') > README_LINES:
        findings.append('README.md: %d lines; a user reads about %d' % (readme.count('\n'), README_LINES))
    return findings


# name, files of the tree, the findings expected (parts of their text)
CASES = [
    ('all there', {'README.md': '[a](docs/a.md#two) `scripts/x.sh` ![p](p.png)\n```\nscripts/x.sh\n```\n',
                   'docs/a.md': '# One\n## Two\n[back](../README.md)\n', 'scripts/x.sh': '', 'p.png': ''}, []),
    ('a page that is not there', {'README.md': '[a](docs/b.md)\n', 'docs/a.md': '# A\n'}, ['docs/b.md leads to nothing']),
    ('a heading that is not there', {'README.md': '[a](docs/a.md#three)\n', 'docs/a.md': '# A\n'},
     ['names no heading']),
    ('a picture that is not there', {'README.md': '![p](q.png)\n', 'docs/a.md': '# A\n'}, ['q.png leads to nothing']),
    ('a path that is not there', {'README.md': 'see `lock/gone.cpp`\n', 'docs/a.md': '# A\n'},
     ['`lock/gone.cpp` is not in the project']),
    ('a command that is not there', {'README.md': '```\nscripts/gone.sh --x\n```\n', 'docs/a.md': '# A\n'},
     ['scripts/gone.sh is not in the project']),
    ('a link in docs/ that is not there', {'README.md': 'x\n', 'docs/a.md': '[r](../READ.md)\n'},
     ['READ.md leads to nothing']),
    ('a long README', {'README.md': 'x\n' * (README_LINES + 1), 'docs/a.md': '# A\n'}, ['lines; a user reads']),
    ('outside addresses are not followed', {'README.md': '[w](https://example.invalid/x)\n', 'docs/a.md': '# A\n'}, []),
]


def run_cases():
    failed = 0
    for name, files, expected in CASES:
        with tempfile.TemporaryDirectory() as root:
            for path, text in files.items():
                os.makedirs(os.path.join(root, os.path.dirname(path)) or root, exist_ok=True)
                open(os.path.join(root, path), 'w', encoding='utf-8').write(text)
            findings = check(root)
        ok = len(findings) == len(expected) and all(any(e in f for f in findings) for e in expected)
        if not ok:
            failed += 1
            print('case "%s": expected %s, found %s' % (name, expected, findings))
    print('%d cases, %d not as expected' % (len(CASES), failed))
    return 1 if failed else 0


if __name__ == '__main__':
    if sys.argv[1:] == ['--cases']:
        sys.exit(run_cases())
    found = check(sys.argv[1])
    for f in found:
        print(f)
    sys.exit(1 if found else 0)
