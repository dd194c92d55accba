#!/usr/bin/python3
"""Workbooks for the import tests, made and read independently of our own code.

  build OUT DESC.json     an openpyxl workbook from a JSON description
  readback PATH           what openpyxl sees in a workbook, as JSON on standard output
  fill SRC OUT CELLS.json  SRC loaded with openpyxl, cells set ({"B4": value, ...}), saved
  hostile KIND OUT        a raw archive that a careful reader must refuse
  rows N BAD OUT          a raw workbook: a header and N data rows, the last BAD with a bad price
  encode SRC OUT CODEC    the UTF-8 text file SRC written again in another encoding
  filepass SRC OUT        the .xls SRC marked encrypted: a FILEPASS record in place of its
                          WRITEACCESS record (the stream keeps its length)

A description is {"sheets": [{"name": ..., "rows": [[cell, ...], ...], "merges": [...]}]}
where a cell is null, a string, a number, {"v": number, "fmt": code},
{"date": "YYYY-MM-DD", "fmt": code} or {"f": "=formula"}.
"""
import datetime
import json
import struct
import sys
import zipfile

MAIN_NS = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL_NS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PKG_REL_NS = "http://schemas.openxmlformats.org/package/2006/relationships"
WORKSHEET_TYPE = REL_NS + "/worksheet"


def build(out, desc_path):
    import openpyxl

    with open(desc_path, encoding="utf-8") as f:
        desc = json.load(f)
    wb = openpyxl.Workbook()
    wb.remove(wb.active)
    for sheet in desc["sheets"]:
        ws = wb.create_sheet(sheet.get("name", "Sheet1"))
        for r, row in enumerate(sheet.get("rows", []), start=1):
            for c, cell in enumerate(row, start=1):
                if cell is None:
                    continue
                target = ws.cell(row=r, column=c)
                if isinstance(cell, dict):
                    if "date" in cell:
                        target.value = datetime.datetime.strptime(cell["date"], "%Y-%m-%d")
                    elif "f" in cell:
                        target.value = cell["f"]
                    else:
                        target.value = cell["v"]
                    if "fmt" in cell:
                        target.number_format = cell["fmt"]
                else:
                    target.value = cell
        for m in sheet.get("merges", []):
            ws.merge_cells(m)
    wb.save(out)


def read_back(path):
    import openpyxl

    wb = openpyxl.load_workbook(path)
    sheets = []
    for ws in wb.worksheets:
        rows = []
        for row in ws.iter_rows(min_row=1, max_row=ws.max_row):
            cells = []
            for c in row:
                v = c.value
                if isinstance(v, (datetime.datetime, datetime.date)):
                    v = v.isoformat()
                cells.append({"value": v, "type": type(c.value).__name__, "format": c.number_format})
            rows.append(cells)
        widths = {k: d.width for k, d in ws.column_dimensions.items()}
        sheets.append({
            "name": ws.title,
            "rows": rows,
            "merges": sorted(str(m) for m in ws.merged_cells.ranges),
            "widths": widths,
            "freeze": ws.freeze_panes,
        })
    json.dump({"sheets": sheets}, sys.stdout, ensure_ascii=False)


def fill(src, out, cells_path):
    import openpyxl

    with open(cells_path, encoding="utf-8") as f:
        cells = json.load(f)
    wb = openpyxl.load_workbook(src)
    ws = wb.worksheets[0]
    for ref, value in cells.items():
        ws[ref] = value
    wb.save(out)


def content_types():
    return (
        '<?xml version="1.0" encoding="UTF-8"?>'
        '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
        '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
        '<Default Extension="xml" ContentType="application/xml"/>'
        "</Types>"
    )


def root_rels():
    return (
        '<?xml version="1.0" encoding="UTF-8"?>'
        f'<Relationships xmlns="{PKG_REL_NS}">'
        f'<Relationship Id="rId1" Type="{REL_NS}/officeDocument" Target="xl/workbook.xml"/>'
        "</Relationships>"
    )


def workbook(sheets='<sheet name="资产清单" sheetId="1" r:id="rId1"/>', prolog=""):
    return (
        '<?xml version="1.0" encoding="UTF-8"?>' + prolog +
        f'<workbook xmlns="{MAIN_NS}" xmlns:r="{REL_NS}"><sheets>{sheets}</sheets></workbook>'
    )


def workbook_rels(target="worksheets/sheet1.xml", mode=""):
    extra = f' TargetMode="{mode}"' if mode else ""
    return (
        '<?xml version="1.0" encoding="UTF-8"?>'
        f'<Relationships xmlns="{PKG_REL_NS}">'
        f'<Relationship Id="rId1" Type="{WORKSHEET_TYPE}" Target="{target}"{extra}/>'
        "</Relationships>"
    )


def inline(ref, text):
    return f'<c r="{ref}" t="inlineStr"><is><t>{text}</t></is></c>'


HEADER = ("<row r=\"1\">" + inline("A1", "资产名称") + inline("B1", "资产分类") +
          inline("C1", "使用部门") + inline("D1", "责任人") + inline("E1", "采购日期") +
          inline("F1", "采购金额") + "</row>")


def data_row(r, price='<v>100</v>'):
    return (f'<row r="{r}">' + inline(f"A{r}", f"设备{r}") + inline(f"B{r}", "电子设备") +
            inline(f"C{r}", "信息中心") + inline(f"D{r}", "张三") + inline(f"E{r}", "2024-03-05") +
            f'<c r="F{r}">{price}</c></row>')


def many_rows(n, bad, out):
    def rows():
        yield ('<?xml version="1.0" encoding="UTF-8"?>'
               f'<worksheet xmlns="{MAIN_NS}"><sheetData>' + HEADER).encode()
        for r in range(2, n + 2):
            price = '<v>100</v>' if r < n + 2 - bad else '<is><t>abc</t></is>'
            row = data_row(r, price)
            if r >= n + 2 - bad:
                row = row.replace(f'<c r="F{r}">', f'<c r="F{r}" t="inlineStr">')
            yield row.encode()
        yield b"</sheetData></worksheet>"
    write_streamed_sheet(out, rows())


def sheet_xml(body, prolog=""):
    return ('<?xml version="1.0" encoding="UTF-8"?>' + prolog +
            f'<worksheet xmlns="{MAIN_NS}"><sheetData>{body}</sheetData></worksheet>')


def write_parts(out, parts, skip=()):
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        for name, text in parts.items():
            if name not in skip:
                z.writestr(name, text)


def standard_parts(sheet):
    return {
        "[Content_Types].xml": content_types(),
        "_rels/.rels": root_rels(),
        "xl/workbook.xml": workbook(),
        "xl/_rels/workbook.xml.rels": workbook_rels(),
        "xl/worksheets/sheet1.xml": sheet,
    }


def write_streamed_sheet(out, pieces):
    """Writes a workbook whose sheet part is produced piece by piece (never whole in memory)."""
    parts = standard_parts("")
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED, compresslevel=1) as z:
        for name, text in parts.items():
            if name != "xl/worksheets/sheet1.xml":
                z.writestr(name, text)
        with z.open("xl/worksheets/sheet1.xml", "w") as f:
            for p in pieces:
                f.write(p)


def padded_sheet(megabytes):
    yield ('<?xml version="1.0" encoding="UTF-8"?>'
           f'<worksheet xmlns="{MAIN_NS}"><sheetData>').encode()
    chunk = b" " * (1 << 20)
    for _ in range(megabytes):
        yield chunk
    yield b"</sheetData></worksheet>"


def claim_small_size(path, name, claimed=1000):
    """Rewrites the stored inflated size of one entry, in its local and central headers."""
    with open(path, "rb") as f:
        data = bytearray(f.read())
    encoded = name.encode()
    pos = 0
    while True:
        pos = data.find(b"PK\x03\x04", pos)
        if pos < 0:
            break
        n = struct.unpack_from("<H", data, pos + 26)[0]
        if data[pos + 30:pos + 30 + n] == encoded:
            struct.pack_into("<I", data, pos + 22, claimed)
        pos += 4
    pos = 0
    while True:
        pos = data.find(b"PK\x01\x02", pos)
        if pos < 0:
            break
        n = struct.unpack_from("<H", data, pos + 28)[0]
        if data[pos + 46:pos + 46 + n] == encoded:
            struct.pack_into("<I", data, pos + 24, claimed)
        pos += 4
    with open(path, "wb") as f:
        f.write(data)


def hostile(kind, out):
    if kind == "bomb":
        write_streamed_sheet(out, padded_sheet(80))
    elif kind == "lying-bomb":
        write_streamed_sheet(out, padded_sheet(80))
        claim_small_size(out, "xl/worksheets/sheet1.xml")
    elif kind == "external-entity":
        prolog = '<!DOCTYPE worksheet [<!ENTITY xxe SYSTEM "file:///etc/passwd">]>'
        body = HEADER + '<row r="2">' + inline("A2", "&xxe;") + "</row>"
        write_parts(out, standard_parts(sheet_xml(body, prolog)))
    elif kind == "entity-expansion":
        ents = '<!ENTITY a "aaaaaaaaaa">' + "".join(
            f'<!ENTITY {chr(98 + i)} "{("&" + chr(97 + i) + ";") * 10}">' for i in range(9))
        parts = standard_parts(sheet_xml(HEADER))
        parts["xl/workbook.xml"] = workbook(
            sheets='<sheet name="&j;" sheetId="1" r:id="rId1"/>',
            prolog=f"<!DOCTYPE workbook [{ents}]>")
        write_parts(out, parts)
    elif kind == "huge-rows":
        def rows():
            yield ('<?xml version="1.0" encoding="UTF-8"?>'
                   f'<worksheet xmlns="{MAIN_NS}"><sheetData>' + HEADER).encode()
            for r in range(2, 60002):
                yield data_row(r).encode()
            yield b"</sheetData></worksheet>"
        write_streamed_sheet(out, rows())
    elif kind == "row-number-too-big":
        write_parts(out, standard_parts(sheet_xml(HEADER + data_row(1048577))))
    elif kind == "missing-sheet":
        write_parts(out, standard_parts(sheet_xml(HEADER + data_row(2))),
                    skip=("xl/worksheets/sheet1.xml",))
    elif kind == "no-sheets":
        parts = standard_parts(sheet_xml(HEADER + data_row(2)))
        parts["xl/workbook.xml"] = workbook(sheets="")
        write_parts(out, parts)
    elif kind == "path-escape":
        parts = standard_parts(sheet_xml(HEADER + data_row(2)))
        parts["xl/_rels/workbook.xml.rels"] = workbook_rels(target="../../../../etc/passwd")
        write_parts(out, parts)
    elif kind == "external-sheet":
        parts = standard_parts(sheet_xml(HEADER + data_row(2)))
        parts["xl/_rels/workbook.xml.rels"] = workbook_rels(
            target="file:///etc/passwd", mode="External")
        write_parts(out, parts)
    elif kind == "bad-xml":
        write_parts(out, standard_parts(sheet_xml(HEADER + "\n<row r=\"2\"><c r=\"A2\"></row>")))
    elif kind == "no-workbook":
        write_parts(out, {"readme.txt": "just a zip"})
    elif kind == "not-zip":
        with open(out, "w", encoding="utf-8") as f:
            f.write("资产名称,资产分类\n笔记本,电子设备\n")
    elif kind == "old-xls":
        with open(out, "wb") as f:
            f.write(bytes([0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1]) + b"\0" * 504)
    elif kind == "empty-file":
        open(out, "wb").close()
    elif kind == "good":
        write_parts(out, standard_parts(sheet_xml(HEADER + data_row(2))))
    else:
        sys.exit(f"unknown kind {kind}")


def main():
    cmd = sys.argv[1]
    if cmd == "build":
        build(sys.argv[2], sys.argv[3])
    elif cmd == "readback":
        read_back(sys.argv[2])
    elif cmd == "fill":
        fill(sys.argv[2], sys.argv[3], sys.argv[4])
    elif cmd == "rows":
        many_rows(int(sys.argv[2]), int(sys.argv[3]), sys.argv[4])
    elif cmd == "hostile":
        hostile(sys.argv[2], sys.argv[3])
    elif cmd == "filepass":
        with open(sys.argv[2], "rb") as f:
            data = bytearray(f.read())
        at = data.find(b"\x5c\x00\x70\x00")  # WRITEACCESS, 112 bytes
        if at < 0:
            sys.exit("no WRITEACCESS record")
        body = struct.pack("<HHH", 0, 0x1234, 0x5678)  # XOR obfuscation, key, verifier
        pad = 0x70 - len(body) - 4
        data[at:at + 4 + 0x70] = (struct.pack("<HH", 0x002F, len(body)) + body +
                                  struct.pack("<HH", 0x0863, pad) + bytes(pad))
        with open(sys.argv[3], "wb") as f:
            f.write(data)
    elif cmd == "encode":
        with open(sys.argv[2], encoding="utf-8", newline="") as f:
            text = f.read()
        with open(sys.argv[3], "wb") as f:
            f.write(text.encode(sys.argv[4]))
    else:
        sys.exit(f"unknown command {cmd}")


if __name__ == "__main__":
    main()
