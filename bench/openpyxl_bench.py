#!/usr/bin/python3
"""The peers' tooling for the benchmark: openpyxl writing the ledger sheet in write-only mode
and reading the import workbook in read-only mode. Only the work itself is timed (the rows are
in memory before the clock starts); prints {"runs_ms": [...], ...} as one JSON line.

    openpyxl_bench.py write ROWS.tsv OUT.xlsx RUNS WARMUP
    openpyxl_bench.py read IN.xlsx RUNS WARMUP
"""

import json
import sys
import time

import openpyxl
from openpyxl.cell import WriteOnlyCell
from openpyxl.styles import Alignment, Border, Font, NamedStyle, PatternFill, Side

HEADERS = ["资产编号", "资产名称", "资产分类", "规格型号", "品牌", "使用部门", "责任人", "存放地点",
           "采购日期", "采购金额", "资产状态", "折旧年限", "残值率(%)", "备注"]
WIDTHS = [16, 22, 12, 16, 12, 12, 10, 18, 13, 14, 10, 10, 10, 24]


def load_rows(path):
    rows = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            v = line.rstrip("\n").split("\t")
            v[9] = float(v[9])
            v[11] = int(v[11])
            v[12] = float(v[12])
            rows.append(v)
    return rows


def write(rows, out):
    side = Side(style="thin", color="C9D3E0")
    edge = Border(left=side, right=side, top=side, bottom=side)
    wb = openpyxl.Workbook(write_only=True)
    body = NamedStyle("body", font=Font(size=10), border=edge, alignment=Alignment(vertical="center"))
    money = NamedStyle("money", font=Font(size=10), border=edge, alignment=Alignment(vertical="center"),
                       number_format="#,##0.00")
    header = NamedStyle("header", font=Font(bold=True, size=10.5, color="FFFFFF"), border=edge,
                        fill=PatternFill("solid", fgColor="1F6FEB"),
                        alignment=Alignment(horizontal="center", vertical="center", wrap_text=True))
    title = NamedStyle("title", font=Font(bold=True, size=15, color="1F3A5F"),
                       alignment=Alignment(horizontal="center", vertical="center"))
    total = NamedStyle("total", font=Font(bold=True, size=10, color="1F3A5F"), border=edge,
                       fill=PatternFill("solid", fgColor="EEF4FF"), alignment=Alignment(vertical="center"))
    for s in (body, money, header, title, total):
        wb.add_named_style(s)
    ws = wb.create_sheet("资产台账")
    for i, w in enumerate(WIDTHS):
        ws.column_dimensions[openpyxl.utils.get_column_letter(i + 1)].width = w
    ws.freeze_panes = "A3"

    def cell(v, style):
        c = WriteOnlyCell(ws, value=v)
        c.style = style
        return c

    ws.append([cell("资产台账", "title")])
    ws.append([cell(h, "header") for h in HEADERS])
    total_price = 0.0
    for r in rows:
        total_price += r[9]
        ws.append([cell(v, "money" if i == 9 else "body") for i, v in enumerate(r)])
    ws.append([cell("合计", "total")] + [cell(round(total_price, 2) if i == 9 else None, "total")
                                        for i in range(1, 14)])
    wb.save(out)


def read(path):
    wb = openpyxl.load_workbook(path, read_only=True)
    ws = wb.worksheets[0]
    n = 0
    for row in ws.iter_rows(values_only=True):
        if any(v is not None for v in row):
            n += 1
    wb.close()
    return n


def main():
    mode = sys.argv[1]
    out = {}
    if mode == "write":
        rows = load_rows(sys.argv[2])
        job = lambda: write(rows, sys.argv[3])
        runs, warmup = int(sys.argv[4]), int(sys.argv[5])
    else:
        job = lambda: out.__setitem__("rows", read(sys.argv[2]) - 2)
        runs, warmup = int(sys.argv[3]), int(sys.argv[4])
    for _ in range(warmup):
        job()
    times = []
    for _ in range(runs):
        t0 = time.perf_counter()
        job()
        times.append((time.perf_counter() - t0) * 1000)
    out["runs_ms"] = times
    print(json.dumps(out))


if __name__ == "__main__":
    main()
