#!/usr/bin/env python3
"""Checks that includes follow the declared links.

Every `#include <libX/...>` in a target's sources (and in the headers they reach through
quoted includes or their own library's includes), and in every header of a library's
folder, needs target libX among the target's links: direct, or reached through PUBLIC or
INTERFACE links of what it links. A file inside libX's own folder may include libX.

The link table is written by cmake/QvIncludeCheck.cmake at configure time.
  checkincludes.py --links <build>/qv_target_links.txt --root <source tree>
  checkincludes.py --self-test
Exit status 1 lists every violation as "file:line: includes <libX/...> but <target> does
not link libX".
"""

import argparse
import os
import re
import sys
import tempfile

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)
HEADER_EXTS = ('.h', '.hpp', '.hxx', '.txx')
SOURCE_EXTS = HEADER_EXTS + ('.c', '.cpp', '.cxx', '.cc')


class Target:
    def __init__(self, name, kind, folder, sources, links, ilinks):
        self.name = name
        self.kind = kind
        self.folder = os.path.normpath(folder)
        self.sources = [os.path.normpath(os.path.join(folder, s)) for s in sources]
        self.links = links
        self.ilinks = ilinks


def split_list(text):
    return [x for x in text.split(';') if x]


def link_name(item):
    """Target name of one link item; None for link-only items (they grant no headers)."""
    if item.startswith('$<LINK_ONLY:'):
        return None
    item = re.sub(r'^\$<BUILD_INTERFACE:(.*)>$', r'\1', item)
    item = re.sub(r'::@\(?[0-9a-fx]*\)?$', '', item)  # directory-scoped link decoration
    item = re.sub(r'^::@\(?[0-9a-fx]*\)?;?', '', item)
    return item


def read_links(path):
    targets = {}
    with open(path, encoding='utf-8') as f:
        for line in f:
            line = line.rstrip('\n')
            if not line:
                continue
            name, kind, folder, sources, links, ilinks = line.split('|')
            targets[name] = Target(name, kind, folder, split_list(sources),
                                   [n for n in map(link_name, split_list(links)) if n],
                                   [n for n in map(link_name, split_list(ilinks)) if n])
    return targets


def reachable(target, targets):
    """Names whose headers `target` may include: its links and their usage closure."""
    start = target.ilinks if target.kind == 'INTERFACE_LIBRARY' else target.links
    seen = set()
    todo = list(start)
    while todo:
        name = todo.pop()
        if name in seen:
            continue
        seen.add(name)
        if name in targets:
            todo.extend(targets[name].ilinks)
    return seen


def includes(path):
    try:
        with open(path, encoding='utf-8', errors='replace') as f:
            text = f.read()
    except OSError:
        return []
    result = []
    for m in INCLUDE.finditer(text):
        line = text.count('\n', 0, m.start()) + 1
        result.append((line, m.group(1), m.group(2)))
    return result


def inside(path, folder):
    return os.path.commonpath([path, folder]) == folder


def check_target(target, targets, libraries, root):
    """Violations of one target, as (file, line, include, library)."""
    allowed = reachable(target, targets)
    files = [(s, allowed) for s in target.sources
             if s.endswith(SOURCE_EXTS) and inside(s, root) and os.path.isfile(s)]
    if target.kind.endswith('_LIBRARY') and target.name in libraries:
        # Headers no source includes still count; a folder holding several parts (as the
        # test support does) lends its headers the links of all of them.
        folder_allowed = set()
        for t in targets.values():
            if t.kind.endswith('_LIBRARY') and t.folder == target.folder:
                folder_allowed |= reachable(t, targets)
        files += [(os.path.join(target.folder, f), folder_allowed)
                  for f in sorted(os.listdir(target.folder)) if f.endswith(HEADER_EXTS)]
    violations = []
    done = set()
    while files:
        path, allowed_here = files.pop()
        if (path, id(allowed_here)) in done:
            continue
        done.add((path, id(allowed_here)))
        for line, kind, name in includes(path):
            if kind == '"':
                local = os.path.normpath(os.path.join(os.path.dirname(path), name))
                if os.path.isfile(local) and inside(local, root):
                    files.append((local, allowed_here))
                continue
            lib = name.split('/')[0]
            if '/' not in name or lib not in libraries:
                continue
            owner = targets[lib]
            if lib == target.name:
                header = os.path.join(owner.folder, name[len(lib) + 1:])
                if os.path.isfile(header):
                    files.append((header, allowed_here))
                continue
            if grants(allowed_here, lib, targets) or owning_library(path, targets, libraries) == lib:
                continue
            violations.append((path, line, name, lib))
    return violations


def grants(allowed, lib, targets):
    """Whether linking `allowed` lets a file include <lib/...>: a link to libX itself, or to a
    part of it (an interface target declared in libX's own folder)."""
    folder = targets[lib].folder
    return lib in allowed or any(a in targets and targets[a].folder == folder for a in allowed)


def owning_library(path, targets, libraries):
    """The library whose folder holds `path` (its tests and fuzz folders excluded), or None."""
    best = None
    for lib in libraries:
        folder = targets[lib].folder
        if inside(path, folder) and (best is None or len(folder) > len(targets[best].folder)):
            best = lib
    if best is not None:
        first = os.path.relpath(path, targets[best].folder).split(os.sep)[0]
        if first in ('tests', 'fuzz'):
            return None
    return best


def run(links_file, root):
    root = os.path.realpath(root)
    targets = read_links(links_file)
    # Libraries whose headers are included as <name/...>: the project's own, by folder name.
    libraries = {n for n, t in targets.items()
                 if t.kind.endswith('_LIBRARY') and os.path.basename(t.folder) == n
                 and inside(os.path.realpath(t.folder), root)}
    found = []
    for name in sorted(targets):
        for path, line, inc, lib in check_target(targets[name], targets, libraries, root):
            found.append('%s:%d: includes <%s> but %s does not link %s'
                         % (os.path.relpath(path, root), line, inc, name, lib))
    for v in sorted(set(found)):
        print(v)
    if found:
        print('%d include(s) without a declared link' % len(set(found)))
        return 1
    print('includes match the declared links of %d targets' % len(targets))
    return 0


def self_test():
    """A tiny tree: lower <- middle (PUBLIC) <- upper (PRIVATE), then planted violations."""
    def write(path, text):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'w', encoding='utf-8') as f:
            f.write(text)

    def tree(tmp, lower_includes_upper=False, test_skips_link=False, header_only=False):
        write(tmp + '/liblower/lower.h',
              '#include <libupper/upper.h>\n' if lower_includes_upper else '#pragma once\n')
        write(tmp + '/liblower/lower.cpp', '#include <liblower/lower.h>\n')
        write(tmp + '/libmiddle/middle.h', '#include <liblower/lower.h>\n')
        write(tmp + '/libmiddle/middle.cpp', '#include <libmiddle/middle.h>\n')
        write(tmp + '/libupper/upper.h', '#include <libmiddle/middle.h>\n')
        write(tmp + '/libupper/upper.cpp', '#include <libupper/upper.h>\n#include <liblower/lower.h>\n')
        write(tmp + '/libupper/tests/helper.h', '#include <libupper/upper.h>\n')
        write(tmp + '/libupper/tests/upper_test.cpp',
              '#include "helper.h"\n#include <gtest/gtest.h>\n#include <liblower/lower.h>\n')
        write(tmp + '/libheader/inline.h',
              '#include <libupper/upper.h>\n' if header_only else '#include <liblower/lower.h>\n')
        rows = [
            'liblower|SHARED_LIBRARY|%s/liblower|lower.cpp||' % tmp,
            'libmiddle|SHARED_LIBRARY|%s/libmiddle|middle.cpp|liblower|liblower' % tmp,
            'libupper|SHARED_LIBRARY|%s/libupper|upper.cpp|libmiddle;Qt5::Core|libmiddle' % tmp,
            'libheader|INTERFACE_LIBRARY|%s/libheader|||liblower' % tmp,
            'upper_tests|EXECUTABLE|%s/libupper|tests/upper_test.cpp|%s|' % (
                tmp, 'libmiddle' if test_skips_link else 'libupper;GTest::gtest'),
        ]
        write(tmp + '/links.txt', '\n'.join(rows) + '\n')
        return tmp + '/links.txt'

    cases = [
        ('clean tree', {}, 0),
        ('lower library includes an upper one', {'lower_includes_upper': True}, 1),
        ('test includes a library it does not link', {'test_skips_link': True}, 1),
        ('header-only library includes beyond its links', {'header_only': True}, 1),
    ]
    failed = 0
    for label, options, expected in cases:
        with tempfile.TemporaryDirectory() as tmp:
            links = tree(tmp, **options)
            with open(os.devnull, 'w') as quiet:
                saved, sys.stdout = sys.stdout, quiet
                try:
                    status = run(links, tmp)
                finally:
                    sys.stdout = saved
        ok = status == expected
        failed += not ok
        print('%s: %s (status %d, expected %d)' % ('ok' if ok else 'FAILED', label, status, expected))
    return 1 if failed else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--links', help='link table written by the configure step')
    parser.add_argument('--root', help='source tree')
    parser.add_argument('--self-test', action='store_true', help='check the checker on planted violations')
    args = parser.parse_args()
    if args.self_test:
        return self_test()
    if not args.links or not args.root:
        parser.error('--links and --root are needed')
    return run(args.links, args.root)


if __name__ == '__main__':
    sys.exit(main())
