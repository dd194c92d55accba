#!/usr/bin/env python3
"""The direction of the C++ includes: each folder of product code may include only itself and
the layers below it. Exits 1 and names every include that goes up or sideways.

  layers.py SOURCE_DIR     checks the tree
  layers.py --self-test    checks that the checker itself catches what it must
"""
import re
import sys
from pathlib import Path

CORE_BELOW = {
    "core/store": [],
    "core/system": ["core/store"],
    "core/ledger": ["core/system", "core/store", "label"],
    "core/movements": ["core/ledger", "core/system", "core/store"],
    "core/finance": ["core/movements", "core/ledger", "core/system", "core/store"],
    "core/imports": ["core/ledger", "core/system", "core/store"],
    "core/backup": ["core/ledger", "core/system", "core/store", "zipio"],
}
ALL_CORE = list(CORE_BELOW)

# folder (from the top) → what its files may include besides themselves, base/ and (above
# platform/ itself) platform/. An entry
# ending in ".h" is one header; any other a folder.
ALLOWED = {
    "internal/base": [],
    # The one folder that knows the system: over base, under everything else.
    "internal/platform": [],
    "internal/label": [],
    # libzip's handles and entry checks, under both readers of zip archives.
    "internal/zipio": [],
    **{"internal/" + k: v for k, v in CORE_BELOW.items()},
    "internal/excelio": ALL_CORE + ["zipio"],
    "internal/xlsread": ["excelio/xls_protocol.h"],
    "app": ALL_CORE + ["excelio", "label"],
    # The shells speak to the registry and its JSON records, never to a domain.
    "shell": ["app/app.h", "app/registry.h", "core/store/json.h"],
}
# The entry point puts the shells and the registry together.
EXCEPTIONS = {"app/main.cpp": ["shell"]}

# Where an include's path points: the folder it names, as ALLOWED spells folders.
HEADER_ROOTS = {"base": "internal/base", "platform": "internal/platform", "label": "internal/label", "zipio": "internal/zipio", "core": "internal/core",
                "excelio": "internal/excelio", "xlsread": "internal/xlsread", "app": "app",
                "shell": "shell"}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def folder_of(path):
    """The ALLOWED key a product file belongs to, or None for tests, bench and fuzz."""
    for key in sorted(ALLOWED, key=len, reverse=True):
        if path.startswith(key + "/"):
            return key
    return None


def allows(rules, included):
    for rule in rules:
        if included == rule or (not rule.endswith(".h") and included.startswith(rule + "/")):
            return True
    return False


def violations(files):
    """files: {path from the top: text}. Gives 'path: includes "x"' for each include that goes
    where its folder may not."""
    out = []
    for path, text in sorted(files.items()):
        folder = folder_of(path)
        if folder is None:
            continue
        own = folder[len("internal/"):] if folder.startswith("internal/") else folder
        below = ["base"] if folder == "internal/platform" else ["base", "platform"]
        rules = [own] + (below if folder != "internal/base" else []) + ALLOWED[folder] + EXCEPTIONS.get(path, [])
        for included in INCLUDE.findall(text):
            top = included.split("/", 1)[0]
            if "/" not in included or top not in HEADER_ROOTS:
                continue  # beside the file, or not ours
            if not allows(rules, included):
                out.append(f'{path}: includes "{included}", which {folder}/ may not use')
    return out


def tree_files(root):
    files = {}
    for sub in ("internal", "app", "shell"):
        for p in (root / sub).rglob("*"):
            if p.suffix in (".h", ".cpp", ".c") and p.is_file():
                files[p.relative_to(root).as_posix()] = p.read_text(encoding="utf-8")
    return files


def self_test():
    cases = [
        # (file, include, caught)
        ("internal/core/store/store.cpp", "core/ledger/label_template.h", True),
        ("internal/core/ledger/assets.cpp", "core/movements/issues.h", True),
        ("internal/core/movements/history.cpp", "core/finance/depreciation.h", True),
        ("internal/core/imports/import.cpp", "core/backup/backup.h", True),
        ("internal/core/backup/backup.cpp", "core/imports/import.h", True),
        ("internal/core/finance/reports.cpp", "app/registry.h", True),
        ("internal/core/ledger/labels.cpp", "shell/http_shell.h", True),
        ("internal/excelio/exports.cpp", "app/app.h", True),
        ("internal/zipio/zip_reader.cpp", "core/store/files.h", True),
        ("internal/core/ledger/images.cpp", "zipio/zip_reader.h", True),
        ("internal/base/text.cpp", "core/store/db.h", True),
        ("internal/base/error.cpp", "platform/files.h", True),
        ("internal/platform/files_posix.cpp", "core/store/files.h", True),
        ("internal/platform/files_posix.cpp", "label/image.h", True),
        ("shell/http_shell.cpp", "core/ledger/assets.h", True),
        ("shell/http_shell.cpp", "core/store/store.h", True),
        ("app/ops_assets.cpp", "shell/http_shell.h", True),
        ("internal/xlsread/main.cpp", "excelio/xlsx_reader.h", True),
        ("internal/core/finance/reports.cpp", "core/movements/issues.h", False),
        ("internal/core/ledger/labels.cpp", "label/symbols.h", False),
        ("internal/core/backup/archive_read.cpp", "zipio/zip_reader.h", False),
        ("internal/excelio/xlsx_archive.cpp", "zipio/zip_reader.h", False),
        ("shell/http_shell.cpp", "core/store/json.h", False),
        ("shell/http_shell.cpp", "app/registry.h", False),
        ("app/main.cpp", "shell/http_shell.h", False),
        ("internal/xlsread/main.cpp", "excelio/xls_protocol.h", False),
        ("internal/core/store/store.cpp", "store_private.h", False),
        ("tests/core/store/store_test.cpp", "app/app.h", False),
        ("internal/platform/private_folder.cpp", "base/error.h", False),
        ("internal/core/store/data_lock.cpp", "platform/files.h", False),
        ("internal/xlsread/main.cpp", "platform/process.h", False),
        ("shell/http_connections.cpp", "platform/sockets.h", False),
    ]
    failed = []
    for path, included, caught in cases:
        found = violations({path: f'#include "{included}"\n'})
        if bool(found) != caught:
            failed.append(f"{path} including {included}: expected {'a' if caught else 'no'} report, got {found}")
    for f in failed:
        print("self-test:", f)
    return 1 if failed else 0


def main(argv):
    if argv[1:] == ["--self-test"]:
        return self_test()
    if len(argv) != 2:
        print(__doc__)
        return 2
    found = violations(tree_files(Path(argv[1])))
    for v in found:
        print(v)
    if found:
        print(f"{len(found)} include(s) against the layers; see tests/layers.py for what each folder may use")
        return 1
    print("every include goes down the layers")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
