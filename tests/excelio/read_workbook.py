#!/usr/bin/python3
"""Reads a workbook with openpyxl and prints what a person would see in it as JSON:
sheet names, cells with their values and styles, merged ranges, frozen panes, column widths
as Excel shows them, explicit row heights and number formats."""

import json
import sys
from decimal import ROUND_HALF_UP, Decimal

import openpyxl
from openpyxl.utils import get_column_letter
from openpyxl.worksheet.worksheet import Worksheet


def colour(c):
    if c is None:
        return None
    if c.type == "rgb":
        rgb = c.rgb
        return rgb[2:] if len(rgb) == 8 else rgb
    if c.type == "theme":
        return "theme:%d" % c.theme
    if c.type == "indexed":
        return "indexed:%d" % c.indexed
    return None


def border(b):
    sides = []
    for side in (b.left, b.right, b.top, b.bottom):
        sides.append(None if side is None or side.style is None
                     else "%s %s" % (side.style, colour(side.color)))
    if all(s == sides[0] for s in sides):
        return sides[0]
    return "/".join(str(s) for s in sides)


def shown(value, fmt):
    """The cell text for the two number formats the workbooks use."""
    if value is None:
        return ""
    if isinstance(value, bool) or not isinstance(value, (int, float)):
        return str(value)
    if fmt == "#,##0.00":
        # Excel rounds the shown decimal halves away from zero.
        d = Decimal(repr(float(value))).quantize(Decimal("0.01"), rounding=ROUND_HALF_UP)
        return "{:,.2f}".format(d)
    if float(value).is_integer():
        return str(int(value))
    return repr(float(value))


def cell_info(cell):
    fill = cell.fill
    info = {
        "v": cell.value,
        "t": cell.data_type,
        "styled": bool(cell.has_style),
        "bold": bool(cell.font.b),
        "size": cell.font.sz,
        "color": colour(cell.font.color),
        "pattern": fill.fill_type,
        "fill": colour(fill.fgColor) if fill.fill_type else None,
        "border": border(cell.border),
        "h": cell.alignment.horizontal,
        "v_align": cell.alignment.vertical,
        "wrap": bool(cell.alignment.wrap_text),
        "fmt": cell.number_format,
        "fmtId": cell._style.numFmtId if cell.has_style else 0,
    }
    info["shown"] = shown(cell.value, cell.number_format)
    return info


# On load openpyxl replaces the covered cells of a merged range by style-less placeholders;
# what the file stored for them is captured just before that.
_clean_merge_range = Worksheet._clean_merge_range


def _keep_merged_styles(ws, mcr):
    saved = ws.__dict__.setdefault("_stored_merged", {})
    for row, col in mcr.cells:
        cell = ws._cells.get((row, col))
        if cell is not None:
            saved[cell.coordinate] = cell_info(cell)
    _clean_merge_range(ws, mcr)


Worksheet._clean_merge_range = _keep_merged_styles


def sheet_info(ws):
    view = ws.sheet_view
    pane = view.pane
    widths = {}
    for key, dim in ws.column_dimensions.items():
        if dim.width is None or not dim.customWidth:
            continue
        lo, hi = dim.min or 0, dim.max or 0
        if not lo:
            continue
        # Files store the width with the cell padding; Excel shows (stored * 7 - 5) / 7.
        shown_width = round((dim.width * 7 - 5) / 7, 2)
        for c in range(lo, hi + 1):
            widths[get_column_letter(c)] = shown_width
    heights = {str(r): dim.height for r, dim in ws.row_dimensions.items()
               if dim.height is not None}
    stored = ws.__dict__.get("_stored_merged", {})
    cells = {}
    for (r, c), cell in sorted(ws._cells.items()):
        cells[cell.coordinate] = stored.get(cell.coordinate) or cell_info(cell)
    return {
        "name": ws.title,
        "merges": sorted(str(m) for m in ws.merged_cells.ranges),
        "freeze": ws.freeze_panes,
        "pane": None if pane is None else {
            "xSplit": pane.xSplit, "ySplit": pane.ySplit, "topLeftCell": pane.topLeftCell,
            "activePane": pane.activePane, "state": pane.state,
        },
        "widths": widths,
        "heights": heights,
        "maxRow": ws.max_row,
        "maxCol": ws.max_column,
        "cells": cells,
    }


def main():
    wb = openpyxl.load_workbook(sys.argv[1])
    out = {"sheetNames": wb.sheetnames, "sheets": [sheet_info(ws) for ws in wb.worksheets]}
    json.dump(out, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main()
