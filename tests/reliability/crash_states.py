#!/usr/bin/env python3
"""Power cuts, explored: each operation of the real program (browser mode) runs once under
strace, which records its file-system calls with every byte written; then every state a POSIX
file system with ordered metadata may leave after a power cut during that call is rebuilt in
place of the data folder and checked with the program itself and with sqlite3.

The states, for a call whose recorded calls are e[0..n):
  - every prefix e[0..k), k = 0..n;
  - at each flush (fsync, fdatasync, or the end of the call): each write since its file's last
    flush missing, or torn at its first, middle or last 512-byte boundary, the rest kept; all
    of one file's unflushed writes missing; the names made, renamed or removed since their
    folder's last flush lost from any one of them on (metadata reaches the disk in order);
    everything unflushed lost at once.
A state passes when the program starts on it, answers a read call and stops cleanly;
`PRAGMA integrity_check` says ok; every table holds what it held before the call or after it,
the tables the call changes together all one or all the other, and the operation log no row
of the call without the call's change; every picture or attachment row names a whole file;
every workbook or backup under its final name is whole; nothing staged is left after the
start; and the next start logs in and lists the ledger.

  crash_states.py --exe build/tallowbrook [--sample N] [--only OP,...] [--jobs N] [--control]
                  [--strace PATH] [--work DIR]

--sample N checks at most N states per operation, chosen deterministically from its recording
(the flushes and renames first, then evenly spread); without it every state is checked.
--control pretends no flush makes anything last, and passes only when every operation then
shows a violation. Prints the states per operation; exits 1 on a violation. strace attaches to
the running program, so the user needs the right to trace their own processes.
"""
import argparse
import base64
import concurrent.futures
import hashlib
import http.client
import json
import os
import re
import shutil
import signal
import sqlite3
import subprocess
import sys
import threading
import time
import urllib.parse

import openpyxl  # Debian's python3-openpyxl: run with /usr/bin/python3

SECTOR = 512

TRACED = ("open,openat,creat,close,dup,dup2,dup3,fcntl,read,readv,lseek,write,pwrite64,writev,"
          "pwritev,pwritev2,ftruncate,truncate,fsync,fdatasync,rename,renameat,renameat2,unlink,"
          "unlinkat,mkdir,mkdirat,rmdir,link,linkat,symlink,symlinkat,copy_file_range,sendfile")


class Violation(Exception):
    pass


# ---------------------------------------------------------------- the program in browser mode

class Served:
    """tallowbrook --serve on the given folders; calls with the token; dialogs answered."""

    def __init__(self, exe, folders):
        self.folders = folders
        env = dict(os.environ, TALLOWBROOK_DATA_DIR=folders["data"], HOME=folders["home"],
                   TMPDIR=folders["tmp"])
        self.stderr = open(os.path.join(folders["tmp"], "stderr.txt"), "ab")
        # Through setpriv (util-linux): the kernel kills the program when the thread that
        # started it ends, so no server outlives a run that was stopped or failed.
        self.proc = subprocess.Popen(["setpriv", "--pdeathsig", "KILL", "--", exe, "--serve", "--port", "0",
                                      "--export-dir", folders["exports"]],
                                     env=env, stdout=subprocess.PIPE, stderr=self.stderr)
        line = self.proc.stdout.readline().decode("utf-8", "replace")
        m = re.match(r"Tallowbrook serving on http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]+)$", line.strip())
        if not m:
            self.proc.kill()
            self.proc.wait()
            raise Violation("the program does not start: %r" % line)
        self.port, self.token = int(m.group(1)), m.group(2)

    def request(self, method, path, body=None, headers=None):
        c = http.client.HTTPConnection("127.0.0.1", self.port, timeout=300)
        h = {"X-Tallowbrook-Token": self.token}
        h.update(headers or {})
        c.request(method, path, body, h)
        r = c.getresponse()
        data = r.read()
        c.close()
        return r.status, data

    def call(self, name, *args):
        status, data = self.request("POST", "/api/call/" + name, json.dumps(list(args)),
                                    {"Content-Type": "application/json"})
        if status != 200:
            raise Violation("%s answered HTTP %d" % (name, status))
        return json.loads(data)

    def must(self, name, *args):
        r = self.call(name, *args)
        if r.get("ok") is not True:
            raise RuntimeError("%s: %s" % (name, json.dumps(r, ensure_ascii=False)[:300]))
        return r.get("result")

    def with_dialogs(self, answers, fn):
        """Runs fn() while the dialogs it opens are answered in turn: ("save", name) or
        ("open", name, bytes)."""
        pending = list(answers)

        def answer():
            while pending:
                status, data = self.request("GET", "/api/dialog")
                if status != 200 or not data:
                    continue
                d = json.loads(data)
                a = pending.pop(0)
                if a[0] == "save":
                    self.request("POST", "/api/dialog/%d" % d["id"], json.dumps({"name": a[1]}),
                                 {"Content-Type": "application/json"})
                else:
                    self.request("POST", "/api/dialog/%d" % d["id"], a[2],
                                 {"Content-Type": "application/octet-stream",
                                  "X-File-Name": urllib.parse.quote(a[1])})

        t = threading.Thread(target=answer, daemon=True)
        t.start()
        try:
            return fn()
        finally:
            t.join(60)

    def log_in(self):
        if self.call("Login", "admin", "Admin123").get("ok") is not True:
            self.must("CreateFirstAdmin", "admin", "管理员甲", "Admin123")
            self.must("Login", "admin", "Admin123")

    def stop(self):
        self.proc.send_signal(signal.SIGTERM)
        try:
            rc = self.proc.wait(30)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            rc = "no exit within 30 s"
        self.proc.stdout.close()
        self.stderr.close()
        return rc


# ---------------------------------------------------------------- the operations

def picture(i, size):
    raw = bytes([(i * 37 + j) % 251 for j in range(size)])
    return {"fileName": "p%d.png" % i, "data": "data:image/png;base64," + base64.b64encode(raw).decode()}


def asset_input(name, pictures):
    return {"name": name, "category": "电子设备", "dept": "信息中心", "owner": "张三",
            "purchaseDate": "2023-01-15", "price": 100, "status": "在用",
            "images": [picture(i, 9000 + 700 * i) for i in range(pictures)]}


def save_assets(s, prefix):
    for i in range(3):
        s.must("SaveAsset", asset_input("%s%d" % (prefix, i), 2))


def import_workbook(s, rows, prefix):
    """The program's own import template with `rows` rows filled in."""
    path = s.with_dialogs([("save", "template.xlsx")], lambda: s.must("DownloadAssetTemplate"))
    wb = openpyxl.load_workbook(path)
    ws = wb.worksheets[0]
    for k in range(rows):
        ws.append([None, "%s%d" % (prefix, k + 1), "电子设备", "T14", "联想", "信息中心", "张三", "3 楼",
                   "2023-01-15", 100.0 + k, "在用", 5, 5, None][:ws.max_column])
    out = os.path.join(s.folders["tmp"], "book-%s.xlsx" % prefix)
    wb.save(out)
    os.remove(path)
    with open(out, "rb") as f:
        return f.read()


def import_rows(s, rows, prefix):
    book = import_workbook(s, rows, prefix)
    r = s.with_dialogs([("open", "book.xlsx", book)], lambda: s.must("ImportAssets"))
    if r["success"] != rows:
        raise RuntimeError("the setup's import stored %d of %d rows" % (r["success"], rows))


class Operation:
    name = ""
    # The tables each of the call's transactions changes: all as before or all as after. None:
    # every table the call changes, in one transaction.
    groups = None
    main_log = ""  # the log row of the call, present only with the change

    # setup(s) brings the folders to where the call starts; act(s) makes the call.

    def uploads(self):
        """The files the call's open dialogs are answered with, by name."""
        return {}


class PictureSave(Operation):
    name = "picture-save"
    main_log = "新增资产"

    def setup(self, s):
        s.must("SaveAsset", asset_input("旧资产", 1))

    def act(self, s):
        s.must("SaveAsset", asset_input("带图资产", 4))


class Import5000(Operation):
    name = "import-5000"
    # The automatic backup before it records its outcome in a transaction of its own.
    groups = [("asset",)]
    main_log = "批量导入资产"

    def setup(self, s):
        self.book = import_workbook(s, 5000, "断电导入")

    def act(self, s):
        s.with_dialogs([("open", "five-thousand.xlsx", self.book)], lambda: s.must("ImportAssets"))

    def uploads(self):
        return {"five-thousand.xlsx": self.book}


class StocktakeSave(Operation):
    name = "stocktake-save"
    main_log = "保存盘点"

    def setup(self, s):
        import_rows(s, 1000, "盘点资产")
        take = s.must("CreateStocktake", {"name": "断电盘点", "takeDate": "2024-06-01", "scopeType": "全部资产"})
        self.take_no = take["take"]["takeNo"]
        self.assets = [it["assetNo"] for it in take["items"]]

    def act(self, s):
        items = [{"assetNo": no, "bookQty": 1, "realQty": i % 2, "diffNote": "第%d行" % i}
                 for i, no in enumerate(self.assets)]
        s.must("SaveStocktake", self.take_no, items, False)


class DepreciationListing(Operation):
    name = "depreciation-listing"

    def setup(self, s):
        import_rows(s, 1000, "折旧资产")

    def act(self, s):
        s.must("ListDepreciation", "2024-06", "", "")


class Export(Operation):
    name = "export"
    main_log = "导出资产台账"

    def setup(self, s):
        import_rows(s, 1000, "导出资产")

    def act(self, s):
        s.with_dialogs([("save", "资产台账.xlsx")], lambda: s.must("ExportAssets", {}))


class Backup(Operation):
    name = "backup"
    main_log = "创建备份"

    def setup(self, s):
        save_assets(s, "备份资产")

    def act(self, s):
        s.with_dialogs([("save", "备份.zip")], lambda: s.must("CreateBackup"))


class Restore(Operation):
    name = "restore"
    main_log = "恢复备份"

    def setup(self, s):
        save_assets(s, "备份里的资产")
        made = s.with_dialogs([("save", "archive.zip")], lambda: s.must("CreateBackup"))
        with open(made["path"], "rb") as f:
            self.archive = f.read()
        os.remove(made["path"])
        for a in s.must("ListAssets", {"page": 1, "pageSize": 10})["items"]:
            s.must("DeleteAsset", a["assetNo"])
        s.must("SaveAsset", asset_input("现在的资产", 1))

    def act(self, s):
        staged = s.with_dialogs([("open", "backup.zip", self.archive)], lambda: s.must("InspectBackup"))
        s.must("RestoreBackup", staged["id"])

    def uploads(self):
        return {"backup.zip": self.archive}


class ConfirmedPreview(Operation):
    """The preview (the chosen file staged in the data folder) and its confirmation."""
    name = "confirmed-preview"
    groups = [("asset",)]  # as for the plain import
    main_log = "批量导入资产"

    def setup(self, s):
        self.book = import_workbook(s, 500, "预览资产")

    def act(self, s):
        preview = s.with_dialogs([("open", "preview.xlsx", self.book)],
                                 lambda: s.must("PreviewImport", {"mode": "create"}))
        s.must("ConfirmImport", preview["id"])

    def uploads(self):
        return {"preview.xlsx": self.book}


OPERATIONS = [PictureSave, Import5000, StocktakeSave, DepreciationListing, Export, Backup, Restore,
              ConfirmedPreview]


# ---------------------------------------------------------------- recording

def hexpath(tok):
    """'9<\\x2f\\x74>' or '"\\x2f\\x74"' → the bytes decoded as a path."""
    m = re.search(r'"((?:\\x[0-9a-f]{2})*)"|<((?:\\x[0-9a-f]{2})*)>', tok)
    if not m:
        return None
    h = m.group(1) if m.group(1) is not None else m.group(2)
    return bytes.fromhex(h.replace("\\x", "")).decode("utf-8", "surrogateescape")


def fdof(tok):
    m = re.match(r"\s*(-?\d+|AT_FDCWD)", tok)
    return None if not m or m.group(1) == "AT_FDCWD" else int(m.group(1))


def split_args(s):
    out, depth, cur = [], 0, ""
    for ch in s:
        if ch in "{[":
            depth += 1
        elif ch in "}]":
            depth -= 1
        if ch == "," and depth == 0:
            out.append(cur.strip())
            cur = ""
        else:
            cur += ch
    if cur.strip():
        out.append(cur.strip())
    return out


class Recording:
    """The recorded calls of one operation as events on a model of the folders under `roots`:
      ("write", ino, offset, bytes) ("trunc", ino, size) ("copy", src, srcoff, ino, off, n)
      ("fsync", ino) ("dirsync", dir) ("create", path, ino) ("mkdir", path) ("rename", a, b)
      ("unlink", path) ("rmdir", path)
    An inode is "snap:<path>" for a file that was there before the call, "new:<n>" for one
    made during it; src of a copy is an inode or "ext:<path>" outside the folders."""

    def __init__(self, roots, before):
        self.roots = [r.rstrip("/") + "/" for r in roots]
        self.before = before  # the folders' copy: original path → copy path
        self.events = []
        self.names = {}  # the live names during the call: path → inode, or None once removed
        self.dirs = {}  # path → True / False (removed)
        self.fds = {}
        self.serial = 0
        self.unmodelled = []

    def inside(self, p):
        return p is not None and any(p.startswith(r) or p + "/" == r for r in self.roots)

    def ino_at(self, path):
        if path in self.names:
            return self.names[path]
        if os.path.isfile(self.before(path)):
            self.names[path] = "snap:" + path
            return self.names[path]
        return None

    def is_dir(self, path):
        if path in self.dirs:
            return self.dirs[path]
        return os.path.isdir(self.before(path))

    def fd_entry(self, tok):
        fd = fdof(tok)
        e = self.fds.get(fd)
        p = hexpath(tok)
        if e is None or (p is not None and self.inside(p) and "ino" in e and self.names.get(p, e["ino"]) != e["ino"]):
            # Opened before the recording began (the database, its log).
            if p is None or not self.inside(p):
                return None
            if self.is_dir(p):
                e = {"dir": p, "path": p}
            else:
                ino = self.ino_at(p)
                if ino is None:
                    return None
                e = {"ino": ino, "pos": 0, "path": p}
            self.fds[fd] = e
        return e

    def parse(self, path):
        pending = {}
        last = None
        with open(path, "rb") as f:
            for raw in f:
                line = raw.decode("latin-1").rstrip("\n")
                if line.startswith(" | "):
                    if last is not None:
                        body = line[3:]
                        hexes = body[body.index("  ") + 2:][:49]
                        last["data"] += bytes.fromhex(hexes)
                    continue
                if line.startswith(" * "):
                    continue
                m = re.match(r"^(\d+) +(.*)$", line)
                if not m:
                    continue
                pid, rest = m.group(1), m.group(2)
                if rest.endswith("<unfinished ...>"):
                    pending[pid] = rest[: -len("<unfinished ...>")]
                    continue
                r = re.match(r"^<\.\.\. \w+ resumed>(.*)$", rest)
                if r:
                    rest = pending.pop(pid, "") + r.group(1)
                c = re.match(r"^(\w+)\((.*)\) += (.*)$", rest)
                if not c:
                    continue
                last = self.event(c.group(1), split_args(c.group(2)), c.group(3))

    def join(self, dirtok, p):
        if p is None:
            return None
        if p.startswith("/"):
            return os.path.normpath(p)
        base = hexpath(dirtok) if dirtok else None
        return os.path.normpath(os.path.join(base or "/", p))

    def emit(self, *e):
        self.events.append(list(e))
        return self.events[-1]

    def event(self, name, a, ret):
        if ret.startswith("-"):
            return None
        rv = fdof(ret)
        if name in ("open", "openat", "creat"):
            if name == "openat":
                p, flags = self.join(a[0], hexpath(a[1])), a[2]
            else:
                p, flags = self.join(None, hexpath(a[0])), (a[1] if name == "open" else "O_CREAT|O_TRUNC")
            p = hexpath(ret) or p
            if not self.inside(p):
                self.fds[rv] = {"ext": p, "pos": 0, "path": p}
                return None
            if "O_DIRECTORY" in flags or self.is_dir(p):
                self.fds[rv] = {"dir": p, "path": p}
                return None
            ino = self.ino_at(p)
            if ino is None and "O_CREAT" in flags:
                self.serial += 1
                ino = "new:%d" % self.serial
                self.names[p] = ino
                self.emit("create", p, ino)
            elif ino is not None and "O_TRUNC" in flags:
                self.emit("trunc", ino, 0)
            self.fds[rv] = {"ino": ino, "pos": 0, "path": p}
            return None
        if name == "close":
            self.fds.pop(fdof(a[0]), None)
            return None
        if name in ("dup", "dup2", "dup3") or (name == "fcntl" and "F_DUPFD" in a[1]):
            e = self.fds.get(fdof(a[0]))
            if e is not None:
                self.fds[rv] = e
            return None
        if name in ("read", "readv"):
            e = self.fds.get(fdof(a[0]))
            if e is not None and "pos" in e:
                e["pos"] += int(ret.split()[0])
            return None
        if name == "lseek":
            e = self.fds.get(fdof(a[0]))
            if e is not None and "pos" in e:
                e["pos"] = int(ret.split()[0])
            return None
        if name in ("write", "writev", "pwrite64", "pwritev", "pwritev2"):
            e = self.fd_entry(a[0])
            if e is None or "ino" not in e or e["path"].endswith("-shm"):
                return None
            n = int(ret.split()[0])
            if name in ("write", "writev"):
                off = e["pos"]
                e["pos"] += n
            else:
                off = int(a[3])
            holder = {"data": b"", "n": n}
            self.emit("write", e["ino"], off, holder)
            return holder
        if name in ("ftruncate", "truncate"):
            if name == "ftruncate":
                e = self.fd_entry(a[0])
                ino = e.get("ino") if e else None
            else:
                p = self.join(None, hexpath(a[0]))
                ino = self.ino_at(p) if self.inside(p) else None
            if ino is not None:
                self.emit("trunc", ino, int(a[1]))
            return None
        if name in ("fsync", "fdatasync"):
            e = self.fd_entry(a[0])
            if e is None:
                return None
            if "dir" in e:
                self.emit("dirsync", e["dir"])
            elif "ino" in e:
                self.emit("fsync", e["ino"])
            return None
        if name in ("rename", "renameat", "renameat2"):
            if name == "rename":
                src, dst = self.join(None, hexpath(a[0])), self.join(None, hexpath(a[1]))
            else:
                src, dst = self.join(a[0], hexpath(a[1])), self.join(a[2], hexpath(a[3]))
            if not (self.inside(src) or self.inside(dst)):
                return None
            if not (self.inside(src) and self.inside(dst)):
                self.unmodelled.append("rename %s → %s" % (src, dst))
                return None
            self.move(src, dst)
            self.emit("rename", src, dst)
            return None
        if name in ("unlink", "unlinkat", "rmdir"):
            if name == "unlinkat":
                p, rmdir = self.join(a[0], hexpath(a[1])), "AT_REMOVEDIR" in a[2]
            else:
                p, rmdir = self.join(None, hexpath(a[0])), name == "rmdir"
            if not self.inside(p):
                return None
            if rmdir:
                self.dirs[p] = False
                self.emit("rmdir", p)
            else:
                self.names[p] = None
                self.emit("unlink", p)
            return None
        if name in ("mkdir", "mkdirat"):
            p = self.join(a[0], hexpath(a[1])) if name == "mkdirat" else self.join(None, hexpath(a[0]))
            if self.inside(p):
                self.dirs[p] = True
                self.emit("mkdir", p)
            return None
        if name in ("link", "linkat"):
            if name == "link":
                src, dst = self.join(None, hexpath(a[0])), self.join(None, hexpath(a[1]))
            else:
                src, dst = self.join(a[0], hexpath(a[1])), self.join(a[2], hexpath(a[3]))
            if self.inside(src) and self.inside(dst) and self.ino_at(src) is not None:
                self.names[dst] = self.ino_at(src)
                self.emit("link", src, dst)
            elif self.inside(src) or self.inside(dst):
                self.unmodelled.append("%s %s → %s" % (name, src, dst))
            return None
        if name in ("symlink", "symlinkat"):
            if any(self.inside(hexpath(x)) for x in a if '"' in x):
                self.unmodelled.append(name + " " + " ".join(str(hexpath(x)) for x in a))
            return None
        if name in ("copy_file_range", "sendfile"):
            n = int(ret.split()[0])
            if name == "sendfile":
                out_tok, in_tok, off_tok = a[0], a[1], a[2]
                out_off_tok = "NULL"
            else:
                in_tok, off_tok, out_tok, out_off_tok = a[0], a[1], a[2], a[3]
            src, dst = self.fd_entry(in_tok) or self.fds.get(fdof(in_tok)), self.fd_entry(out_tok)
            if dst is None or "ino" not in dst:
                return None
            m = re.match(r"\[(\d+)\]", off_tok)
            if m:
                soff = int(m.group(1))
            else:
                soff = src["pos"] if src else 0
                if src:
                    src["pos"] += n
            m = re.match(r"\[(\d+)\]", out_off_tok)
            if m:
                doff = int(m.group(1))
            else:
                doff = dst["pos"]
                dst["pos"] += n
            sref = src.get("ino") if src and "ino" in src else "ext:" + (src["path"] if src else "?")
            self.emit("copy", sref, soff, dst["ino"], doff, n)
            return None
        return None

    def move(self, src, dst):
        if self.is_dir(src):
            self.dirs[src] = False
            self.dirs[dst] = True
            for p in list(self.names):
                if p.startswith(src + "/"):
                    self.names[dst + p[len(src):]] = self.names[p]
                    self.names[p] = None
            for p in list(self.dirs):
                if p.startswith(src + "/"):
                    self.dirs[dst + p[len(src):]] = self.dirs[p]
                    self.dirs[p] = False
            # Names of the copy below src that the call has not touched.
            root = self.before(src)
            if os.path.isdir(root):
                for d, subdirs, files in os.walk(root):
                    rel = os.path.relpath(d, root)
                    for x in files:
                        o = os.path.normpath(os.path.join(src, rel, x))
                        if o not in self.names:
                            self.names[os.path.normpath(os.path.join(dst, rel, x))] = "snap:" + o
                            self.names[o] = None
                    for x in subdirs:
                        o = os.path.normpath(os.path.join(src, rel, x))
                        if o not in self.dirs:
                            self.dirs[os.path.normpath(os.path.join(dst, rel, x))] = True
                            self.dirs[o] = False
        else:
            ino = self.ino_at(src)
            self.names[dst] = ino
            self.names[src] = None

    def finish(self):
        for e in self.events:
            if e[0] == "write":
                if len(e[3]["data"]) != e[3]["n"]:
                    raise SystemExit("the recording lost data of a write: %d of %d bytes" % (len(e[3]["data"]), e[3]["n"]))
                e[3] = e[3]["data"]


def record(exe, strace, op, folders, work):
    """Runs op's setup, copies the folders, runs op's call under strace, copies them again."""
    s = Served(exe, folders)
    try:
        s.log_in()
        op.setup(s)
        time.sleep(0.3)  # the copy is taken with the program idle
        before = os.path.join(work, "before")
        copy_folders(folders, before)
        trace = os.path.join(work, "trace.txt")
        st = subprocess.Popen([strace, "-f", "-qq", "-p", str(s.proc.pid), "-o", trace, "-xx", "-y", "-s", "1024",
                               "-e", "write=all", "-e", "trace=" + TRACED],
                              stderr=subprocess.DEVNULL)
        # With -qq strace says nothing once attached: wait until every thread of the process
        # names it as its tracer.
        deadline = time.time() + 30
        while True:
            if st.poll() is not None or time.time() > deadline:
                st.kill()
                raise SystemExit("strace could not attach to the program (it needs the right to trace its "
                                 "own user's processes: root, or kernel.yama.ptrace_scope = 0)")
            states = []
            for t in os.listdir("/proc/%d/task" % s.proc.pid):
                try:
                    with open("/proc/%d/task/%s/status" % (s.proc.pid, t)) as f:
                        states.append(re.search(r"TracerPid:\s+(\d+)", f.read()).group(1) != "0")
                except OSError:
                    pass
            if states and all(states):
                break
            time.sleep(0.01)
        op.act(s)
        # An automatic backup is finished after its call has answered: the listing answers
        # once it is whole, so its writes are recorded too (after a restore, which signs
        # everyone out, it is refused at once: that backup was finished before the call's answer).
        s.call("ListBackups")
        time.sleep(0.3)  # anything the call still writes after its answer is recorded too
        st.send_signal(signal.SIGINT)  # strace detaches
        st.wait(60)
        after = os.path.join(work, "after")
        copy_folders(folders, after)
    finally:
        s.stop()
    return before, after, trace


def copy_folders(folders, to):
    shutil.rmtree(to, ignore_errors=True)
    os.makedirs(to)
    for k in ("data", "exports"):
        shutil.copytree(folders[k], os.path.join(to, k), symlinks=True)


# ---------------------------------------------------------------- crash states

class State:
    def __init__(self, cut, kind, drop=(), torn=None, meta_from=None):
        self.cut, self.kind = cut, kind
        self.drop = frozenset(drop)
        self.torn = torn or {}
        self.meta_from = meta_from  # metadata events from this index on are lost

    def key(self):
        return (self.cut, self.drop, tuple(sorted(self.torn.items())), self.meta_from)


def is_meta(e):
    return e[0] in ("create", "mkdir", "rename", "link", "unlink", "rmdir")


def parents(e):
    if e[0] in ("rename", "link"):
        return {os.path.dirname(e[1]), os.path.dirname(e[2])}
    return {os.path.dirname(e[1])}


def states_of(events, flushes_count=True):
    """Every state of the model, in a fixed order: the prefixes, then the faults at each
    flush. With flushes_count false, no flush makes anything last (the control run)."""
    out = [State(k, "prefix") for k in range(len(events) + 1)]
    unsynced = {}  # inode → indices of its writes since its last flush
    meta = []  # metadata events since the last point every earlier one is known on disk
    flushes = [i for i, e in enumerate(events) if e[0] in ("fsync", "dirsync")] + [len(events)]
    fi = 0
    for i in range(len(events) + 1):
        if fi < len(flushes) and flushes[fi] == i:
            fi += 1
            writes = sorted(j for js in unsynced.values() for j in js)
            for j in writes:
                w = events[j]
                out.append(State(i, "write %d missing" % j, drop=[j]))
                if w[0] == "trunc":
                    continue
                off, n = (w[2], len(w[3])) if w[0] == "write" else (w[4], w[5])
                cuts = list(range((off // SECTOR + 1) * SECTOR, off + n, SECTOR))
                for b in sorted({cuts[0], cuts[len(cuts) // 2], cuts[-1]} if cuts else ()):
                    out.append(State(i, "write %d torn at %d" % (j, b - off), torn={j: b - off}))
            for ino, js in sorted(unsynced.items()):
                if len(js) > 1:
                    out.append(State(i, "unflushed writes of %s missing" % ino, drop=js))
            for j in meta:
                out.append(State(i, "names from event %d on lost" % j, meta_from=j))
            if len(writes) > 1 or (writes and meta):
                # The disk kept nothing that was not flushed.
                out.append(State(i, "everything unflushed lost", drop=writes, meta_from=meta[0] if meta else None))
        if i == len(events):
            break
        e = events[i]
        if e[0] in ("write", "trunc"):
            unsynced.setdefault(e[1], []).append(i)
        elif e[0] == "copy":
            unsynced.setdefault(e[3], []).append(i)
        elif not flushes_count:
            if is_meta(e):
                meta.append(i)
        elif e[0] == "fsync":
            unsynced.pop(e[1], None)
        elif e[0] == "dirsync":
            # Ordered metadata: a flushed folder brings every earlier name change with it.
            if any(e[1] in parents(events[j]) for j in meta):
                last = max(j for j in meta if e[1] in parents(events[j]))
                meta = [j for j in meta if j > last]
        elif is_meta(e):
            meta.append(i)
    return out


class Replayer:
    def __init__(self, rec, before, uploads):
        self.rec, self.before, self.uploads = rec, before, uploads
        self.cache = {}
        self.snap_names, self.snap_dirs = {}, set()
        for root in rec.roots:
            root = root.rstrip("/")
            self.snap_dirs.add(root)
            src = before(root)
            for d, subdirs, files in os.walk(src):
                rel = os.path.relpath(d, src)
                for x in subdirs:
                    self.snap_dirs.add(os.path.normpath(os.path.join(root, rel, x)))
                for x in files:
                    if not x.endswith("-shm"):
                        p = os.path.normpath(os.path.join(root, rel, x))
                        self.snap_names[p] = "snap:" + p

    def content(self, ref):
        if ref not in self.cache:
            if ref.startswith("snap:"):
                with open(self.before(ref[5:]), "rb") as f:
                    self.cache[ref] = f.read()
            elif ref.startswith("ext:"):
                self.cache[ref] = self.uploads.get(os.path.basename(ref[4:]), b"")
            else:
                self.cache[ref] = b""
        return self.cache[ref]

    def build(self, st):
        """The state's files: path → bytes, and its folders."""
        names, dirs = dict(self.snap_names), set(self.snap_dirs)
        data = {}

        def buf(ino):
            if ino not in data:
                data[ino] = bytearray(self.content(ino))
            return data[ino]

        for i, e in enumerate(self.rec.events[: st.cut]):
            k = e[0]
            if k in ("write", "trunc", "copy"):
                if i in st.drop:
                    continue
                if k == "write":
                    b, off, w = buf(e[1]), e[2], e[3]
                    if i in st.torn:
                        w = w[: st.torn[i]]
                    if len(b) < off:
                        b.extend(bytes(off - len(b)))
                    b[off: off + len(w)] = w
                elif k == "trunc":
                    b = buf(e[1])
                    del b[e[2]:]
                    if len(b) < e[2]:
                        b.extend(bytes(e[2] - len(b)))
                else:
                    src = buf(e[1]) if not e[1].startswith("ext:") else self.content(e[1])
                    piece = bytes(src[e[2]: e[2] + e[5]])
                    if i in st.torn:
                        piece = piece[: st.torn[i]]
                    b, off = buf(e[3]), e[4]
                    if len(b) < off:
                        b.extend(bytes(off - len(b)))
                    b[off: off + len(piece)] = piece
                continue
            if not is_meta(e) or (st.meta_from is not None and i >= st.meta_from):
                continue
            if k == "create":
                names[e[1]] = e[2]
            elif k == "mkdir":
                dirs.add(e[1])
            elif k == "link":
                if e[1] in names:
                    names[e[2]] = names[e[1]]
            elif k == "unlink":
                names.pop(e[1], None)
            elif k == "rmdir":
                dirs.discard(e[1])
            elif k == "rename":
                src, dst = e[1], e[2]
                if src in dirs:
                    for p in [p for p in dirs if p == src or p.startswith(src + "/")]:
                        dirs.discard(p)
                        dirs.add(dst + p[len(src):])
                    for p in [p for p in names if p.startswith(src + "/")]:
                        names[dst + p[len(src):]] = names.pop(p)
                elif src in names:
                    names[dst] = names.pop(src)
        files = {}
        for p, ino in names.items():
            if os.path.dirname(p) in dirs:
                files[p] = bytes(data[ino]) if ino in data else self.content(ino)
        return files, dirs


def write_state(roots, files, dirs):
    for r in roots:
        shutil.rmtree(r, ignore_errors=True)
    for d in sorted(dirs):
        os.makedirs(d, mode=0o700, exist_ok=True)
    for p, b in files.items():
        fd = os.open(p, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
        os.write(fd, b)
        os.close(fd)


def state_hash(files, dirs):
    h = hashlib.sha256()
    for d in sorted(dirs):
        h.update(b"D" + d.encode("utf-8", "surrogateescape") + b"\0")
    for p in sorted(files):
        h.update(b"F" + p.encode("utf-8", "surrogateescape") + b"\0" + hashlib.sha256(files[p]).digest())
    return h.digest()


# ---------------------------------------------------------------- checks

def table_rows(db):
    """Every table's rows, each as a sorted list of reprs; the log as a list in id order."""
    con = sqlite3.connect("file:%s?mode=ro" % urllib.parse.quote(db), uri=True)
    try:
        out = {}
        for (t,) in con.execute("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"):
            q = '"%s"' % t.replace('"', '""')
            if t == "oper_log":
                out[t] = [repr(r) for r in con.execute("SELECT * FROM oper_log ORDER BY id")]
            else:
                out[t] = sorted(repr(r) for r in con.execute("SELECT * FROM " + q))
        return out
    finally:
        con.close()


def file_rows(db):
    con = sqlite3.connect("file:%s?mode=ro" % urllib.parse.quote(db), uri=True)
    try:
        tables = {r[0] for r in con.execute("SELECT name FROM sqlite_master WHERE type = 'table'")}
        out = []
        for t in ("asset_image", "asset_attachment"):
            if t in tables:
                out += [r[0] for r in con.execute("SELECT file_path FROM " + t)]
        return out
    finally:
        con.close()


def open_with_program(exe, folders):
    """The program's first start on a state: a read call and a clean stop."""
    s = Served(exe, folders)
    try:
        r = s.call("GetBootstrap")
        if r.get("ok") is not True or r["result"].get("hasUsers") is not True:
            raise Violation("GetBootstrap after the crash: %s" % json.dumps(r, ensure_ascii=False)[:200])
    finally:
        rc = s.stop()
    if rc != 0:
        raise Violation("the program did not stop cleanly: %s" % rc)


def next_start(exe, folders, db):
    s = Served(exe, folders)
    try:
        if s.call("Login", "admin", "Admin123").get("ok") is not True:
            raise Violation("no login at the next start")
        r = s.call("ListAssets", {"page": 1, "pageSize": 10})
        con = sqlite3.connect("file:%s?mode=ro" % urllib.parse.quote(db), uri=True)
        n = con.execute("SELECT COUNT(*) FROM asset").fetchone()[0]
        con.close()
        if r.get("ok") is not True or r["result"]["total"] != n:
            raise Violation("ListAssets at the next start: %s" % json.dumps(r, ensure_ascii=False)[:200])
    finally:
        rc = s.stop()
    if rc != 0:
        raise Violation("the next start did not stop cleanly: %s" % rc)


def integrity(db):
    r = subprocess.run(["sqlite3", "-readonly", db, "PRAGMA integrity_check"], capture_output=True, text=True)
    if r.returncode != 0 or r.stdout.strip() != "ok":
        raise Violation("integrity_check: %s %s" % (r.stdout.strip()[:200], r.stderr.strip()[:200]))


class Checker:
    def __init__(self, exe, op, folders, before, after):
        self.exe, self.op, self.folders = exe, op, folders
        self.before_dir, self.after_dir = before, after
        self.db = os.path.join(folders["data"], "tallowbrook.db")
        self.sides = {}
        for side, d in (("before", before), ("after", after)):
            copy_back(d, folders)
            open_with_program(exe, folders)
            self.sides[side] = table_rows(self.db)
        self.changed = sorted(t for t in set(self.sides["before"]) | set(self.sides["after"])
                              if t not in ("oper_log", "sqlite_sequence") and
                              self.sides["before"].get(t) != self.sides["after"].get(t))

    def groups(self):
        """The changed tables of each of the call's transactions (all of them by default)."""
        if self.op.groups is None:
            return [self.changed]
        return [[t for t in g if t in self.changed] for g in self.op.groups]

    def whole(self, path, mirror):
        """Is the file at `path` whole: the same bytes as before or after the call?"""
        with open(path, "rb") as f:
            got = f.read()
        for d in (self.before_dir, self.after_dir):
            p = mirror(d, path)
            if os.path.isfile(p):
                with open(p, "rb") as f:
                    if f.read() == got:
                        return True
        return False

    def check(self, answered):
        """The state's checks; `answered`: the power cut came after the call's answer, so
        all of it must be there."""
        open_with_program(self.exe, self.folders)
        integrity(self.db)
        rows = table_rows(self.db)
        b, a = self.sides["before"], self.sides["after"]
        side = {}
        for t in sorted(set(b) | set(a) | set(rows)):
            # The log, and AUTOINCREMENT's counters that move with it, are checked below.
            if t in ("oper_log", "sqlite_sequence") or rows.get(t) == b.get(t) == a.get(t):
                continue
            if rows.get(t) == b.get(t):
                side[t] = "before"
            elif rows.get(t) == a.get(t):
                side[t] = "after"
            else:
                raise Violation("table %s is neither as before nor as after the call" % t)
        for g in self.groups():
            if len({side[t] for t in g}) > 1:
                raise Violation("half of one transaction: %s" % side)
        log, lb, la = rows.get("oper_log", []), b.get("oper_log", []), a.get("oper_log", [])
        extends_before = log[: len(lb)] == lb
        if not (extends_before or la[: len(log)] == log):
            raise Violation("the operation log is neither the old one extended nor a part of the new one")
        new_rows = log[len(lb):] if extends_before else log
        if self.op.main_log and any("'%s'" % self.op.main_log in r for r in new_rows):
            if any(side[t] != "after" for g in self.groups() for t in g):
                raise Violation("the log has the call's row but not its change: %s" % side)
        if answered and (any(side[t] != "after" for t in self.changed) or log != la):
            raise Violation("a call answered as done is not all on disk: %s" % side)
        data = self.folders["data"]
        for p in file_rows(self.db):
            if not os.path.isfile(p):
                raise Violation("a row names a missing file: %s" % p)
            if not self.whole(p, self.mirror):
                raise Violation("a row names a partial file: %s" % p)
        for top in (self.folders["exports"], os.path.join(data, "backups")):
            for d, _, files in os.walk(top):
                for x in files:
                    p = os.path.join(d, x)
                    # Names starting with a dot are the writers' temporary ones.
                    hidden = any(c.startswith(".") for c in os.path.relpath(p, top).split("/"))
                    if not hidden and not self.whole(p, self.mirror):
                        raise Violation("a partial file under its final name: %s" % p)
            if answered:
                for d, _, files in os.walk(self.mirror(self.after_dir, top)):
                    for x in files:
                        p = os.path.join(d, x)
                        rel = os.path.relpath(p, self.mirror(self.after_dir, top))
                        if not rel.startswith(".") and "/." not in rel and not os.path.isfile(os.path.join(top, rel)):
                            raise Violation("a file the call answered as written is missing: %s" % rel)
        # The staging folder's places, and where an earlier version kept a restore's and a
        # backup's work (internal/core/store/data_folder.h).
        left = [x for x in os.listdir(data) if x.startswith((".restore-", ".backup-"))]
        staging = os.path.join(data, "staging")
        if os.path.isdir(staging):
            left += ["staging/" + x for x in os.listdir(staging)]
        if left:
            raise Violation("left behind after the start: %s" % ", ".join(sorted(left)))
        next_start(self.exe, self.folders, self.db)

    def mirror(self, copy, path):
        for k in ("data", "exports"):
            root = self.folders[k]
            if path == root or path.startswith(root + "/"):
                return os.path.join(copy, k, path[len(root) + 1:])
        return os.path.join(copy, "-", path)


def copy_back(copy, folders):
    for k in ("data", "exports"):
        shutil.rmtree(folders[k], ignore_errors=True)
        shutil.copytree(os.path.join(copy, k), folders[k], symlinks=True)


# ---------------------------------------------------------------- sampling and running

def spread(items, n):
    """n of the items, evenly spread, the first always among them."""
    if len(items) <= n:
        return list(items)
    step = len(items) / n
    return [items[int(i * step)] for i in range(n)]


def sample(states, events, n):
    """At most n states: half of them prefixes at flushes and name changes, the rest spread
    over all the others."""
    marks = set()
    for i, e in enumerate(events):
        if e[0] in ("fsync", "dirsync") or is_meta(e):
            marks.update((i, i + 1))
    first = spread([s for s in states if s.kind == "prefix" and s.cut in marks], n // 2)
    keys = {s.key() for s in first}
    return first + spread([s for s in states if s.key() not in keys], n - len(first))


def run_operation(exe, strace, op_cls, work, limit, flushes_count):
    op = op_cls()
    base = os.path.join(work, op.name)
    shutil.rmtree(base, ignore_errors=True)
    folders = {k: os.path.join(base, k) for k in ("data", "exports", "home", "tmp")}
    for d in folders.values():
        os.makedirs(d, mode=0o700)
    t0 = time.time()
    before, after, trace = record(exe, strace, op, folders, base)
    roots = [folders["data"], folders["exports"]]

    def mirror(p):
        for k in ("data", "exports"):
            if p == folders[k] or p.startswith(folders[k] + "/"):
                return os.path.join(before, k, p[len(folders[k]) + 1:])
        return "/nonexistent"

    rec = Recording(roots, mirror)
    rec.parse(trace)
    rec.finish()
    os.remove(trace)
    events = rec.events
    states = states_of(events, flushes_count)
    chosen = sample(states, events, limit) if limit else states
    replay = Replayer(rec, mirror, op.uploads())
    faithful(replay.build(State(len(events), "all")), folders, after)
    checker = Checker(exe, op, folders, before, after)
    seen, violations, checked = {}, [], 0
    for st in chosen:
        files, dirs = replay.build(st)
        h = state_hash(files, dirs)
        if h in seen:
            continue
        write_state(roots, files, dirs)
        try:
            checker.check(st.cut == len(events))
            seen[h] = None
        except Violation as v:
            seen[h] = str(v)
            violations.append("%s: cut %d/%d (%s), %s: %s" % (op.name, st.cut, len(events), describe(events, st.cut),
                                                           st.kind, v))
        checked += 1
    shutil.rmtree(base, ignore_errors=True)
    return {"op": op.name, "events": len(events), "states": len(chosen), "distinct": checked,
            "violations": violations, "unmodelled": rec.unmodelled, "seconds": time.time() - t0,
            "all": len(states)}


def faithful(built, folders, after):
    """The recording replayed whole must give the folders as they were after the call."""
    files, dirs = built
    want = {}
    for k in ("data", "exports"):
        top = os.path.join(after, k)
        for d, _, names in os.walk(top):
            for x in names:
                if not x.endswith("-shm"):
                    with open(os.path.join(d, x), "rb") as f:
                        want[os.path.normpath(os.path.join(folders[k], os.path.relpath(os.path.join(d, x), top)))] = f.read()
    got = {p: b for p, b in files.items() if not p.endswith("-shm")}
    if got != want:
        diff = sorted(p for p in set(got) | set(want) if got.get(p) != want.get(p))
        raise SystemExit("the recording does not give the folders the call left: %s" % ", ".join(diff[:5]))


def describe(events, cut):
    if cut >= len(events):
        return "after the last call"
    e = events[cut]
    what = [x for x in e[1:] if isinstance(x, str)]
    return "before %s %s" % (e[0], " ".join(os.path.basename(x[5:] if x.startswith("snap:") else x) for x in what))


def run_all(exe, ops, work, args):
    """Runs the operations, prints what each gave; true when the run failed."""
    failed = False
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        futures = [pool.submit(run_operation, exe, args.strace, o, work, args.sample, not args.control) for o in ops]
        for f in futures:
            r = f.result()
            print("%-21s %4d calls recorded; %4d of %4d states, %4d distinct, checked; %d violations; %.0f s" % (
                r["op"], r["events"], r["states"], r["all"], r["distinct"], len(r["violations"]), r["seconds"]),
                flush=True)
            for v in r["violations"][:20]:
                print("  VIOLATION " + v, flush=True)
            for u in r["unmodelled"]:
                print("  not modelled: " + u, flush=True)
            found = bool(r["violations"])
            failed = failed or bool(r["unmodelled"]) or (not found if args.control else found)
    return failed


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--exe", required=True)
    ap.add_argument("--sample", type=int, default=0)
    ap.add_argument("--only", default="")
    ap.add_argument("--work", default="")
    ap.add_argument("--jobs", type=int, default=2)
    ap.add_argument("--strace", default="strace")
    ap.add_argument("--control", action="store_true",
                    help="pretend no flush makes anything last: passes only when every operation then shows a violation")
    args = ap.parse_args()
    exe = os.path.abspath(args.exe)
    work = args.work or os.path.join(os.environ.get("TMPDIR", "/tmp"), "tb-crash-states-%d" % os.getpid())
    os.makedirs(work, exist_ok=True)
    ops = [o for o in OPERATIONS if not args.only or o.name in args.only.split(",")]
    t0 = time.time()
    try:
        failed = run_all(exe, ops, work, args)
    finally:
        if not args.work:
            shutil.rmtree(work, ignore_errors=True)
    if args.control:
        verdict = "FAILED: an operation showed no violation without flushes" if failed else "the checks catch lost flushes"
    else:
        verdict = "FAILED" if failed else "every state passed"
    print("crash states: %s in %.0f s" % (verdict, time.time() - t0))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
