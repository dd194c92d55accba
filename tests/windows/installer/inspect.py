#!/usr/bin/env python3
"""What the installer's test reads from Windows files, printed as name=value lines (UTF-8):
  inspect.py resources EXE   the resources windres reads back from a program: the manifest (its
                             bytes' SHA-256), the icon's sizes and the version resource's numbers
  inspect.py shortcut LNK    a shell link's target, working folder, icon and description
  inspect.py registry REG    the values of a key exported by `reg export` (UTF-16)"""
import hashlib
import re
import struct
import subprocess
import sys
import tempfile

RT_ICON, RT_VERSION, RT_GROUP_ICON, RT_MANIFEST = 3, 16, 14, 24


def res_entries(data):
    """(type, name, bytes) of every entry of a .res file."""
    def ident(at):
        if struct.unpack_from("<H", data, at)[0] == 0xFFFF:
            return struct.unpack_from("<H", data, at + 2)[0], at + 4
        end = at
        while data[end:end + 2] != b"\0\0":
            end += 2
        return data[at:end].decode("utf-16-le"), end + 2

    at = 0
    while at < len(data):
        size, header = struct.unpack_from("<II", data, at)
        kind, rest = ident(at + 8)
        name, _ = ident(rest)
        yield kind, name, data[at + header:at + header + size]
        at += (header + size + 3) & ~3


def resources(exe):
    with tempfile.NamedTemporaryFile(suffix=".res") as res:
        subprocess.run(["x86_64-w64-mingw32-windres", "-i", exe, "-O", "res", "-o", res.name], check=True)
        entries = {(k, n): d for k, n, d in res_entries(open(res.name, "rb").read()) if k}
    manifest = entries.get((RT_MANIFEST, 1))
    print("manifest-sha256=" + (hashlib.sha256(manifest).hexdigest() if manifest else ""))
    # The first icon group is the one Explorer shows.
    group = next((d for (k, _n), d in sorted(entries.items(), key=lambda e: str(e[0])) if k == RT_GROUP_ICON), b"")
    sizes = []
    for i in range(struct.unpack_from("<H", group, 4)[0] if group else 0):
        w, _h, _c, _r, _planes, bits, size, icon_id = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
        if len(entries.get((RT_ICON, icon_id), b"")) != size:
            sys.exit(f"inspect: icon {icon_id} of the group is missing or of another size")
        sizes.append(f"{w or 256}x{bits}")
    print("icon=" + " ".join(sizes))
    version = entries.get((RT_VERSION, 1), b"")
    fixed = version.find(struct.pack("<I", 0xFEEF04BD))
    if fixed < 0:
        print("fileversion=\nproductversion=")
        return
    fms, fls, pms, pls = struct.unpack_from("<IIII", version, fixed + 8)
    print(f"fileversion={fms >> 16}.{fms & 0xFFFF}.{fls >> 16}.{fls & 0xFFFF}")
    print(f"productversion={pms >> 16}.{pms & 0xFFFF}.{pls >> 16}.{pls & 0xFFFF}")


def shortcut(path):
    """A shell link (MS-SHLLINK): the local path of its LinkInfo and its strings."""
    data = open(path, "rb").read()
    flags = struct.unpack_from("<I", data, 20)[0]
    at = 76
    if flags & 0x1:  # HasLinkTargetIDList
        at += 2 + struct.unpack_from("<H", data, at)[0]
    target = ""
    if flags & 0x2:  # HasLinkInfo
        info = data[at:at + struct.unpack_from("<I", data, at)[0]]
        header, info_flags, _vol, local = struct.unpack_from("<IIII", info, 4)
        if info_flags & 0x1:
            if header >= 0x24:
                start = struct.unpack_from("<I", info, 28)[0]
                end = start
                while info[end:end + 2] != b"\0\0":
                    end += 2
                target = info[start:end].decode("utf-16-le")
            else:
                target = info[local:info.index(b"\0", local)].decode("latin-1")
        at += len(info)
    strings = {}
    wide = flags & 0x80
    for bit, name in ((0x4, "description"), (0x8, "relative"), (0x10, "workdir"),
                      (0x20, "arguments"), (0x40, "icon")):
        if flags & bit:
            count = struct.unpack_from("<H", data, at)[0]
            size = count * 2 if wide else count
            raw = data[at + 2:at + 2 + size]
            strings[name] = raw.decode("utf-16-le" if wide else "latin-1").rstrip("\0")
            at += 2 + size
    print("target=" + target)
    print(f"icon={strings.get('icon', '')},{struct.unpack_from('<i', data, 56)[0]}")
    for name in ("workdir", "description", "arguments"):
        print(f"{name}={strings.get(name, '')}")


def registry(path):
    text = open(path, "rb").read().decode("utf-16")
    for line in text.splitlines():
        m = re.match(r'^"((?:[^"\\]|\\.)*)"=(?:"((?:[^"\\]|\\.)*)"|dword:([0-9a-f]{8}))$', line)
        if m:
            unescape = lambda s: re.sub(r"\\(.)", r"\1", s)
            value = unescape(m[2]) if m[2] is not None else str(int(m[3], 16))
            print(f"{unescape(m[1])}={value}")


if __name__ == "__main__":
    commands = {"resources": resources, "shortcut": shortcut, "registry": registry}
    if len(sys.argv) != 3 or sys.argv[1] not in commands:
        sys.exit(__doc__)
    commands[sys.argv[1]](sys.argv[2])
