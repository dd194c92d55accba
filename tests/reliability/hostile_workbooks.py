#!/usr/bin/env python3
"""Writes hostile import workbooks (and one sound control) into the folder given as the first
argument. The archives are put together byte by byte here, so sizes, flags and entry names
can say whatever a hostile file says. Used by the reliability tests and as fuzzing seeds."""
import os
import struct
import sys
import zlib

NS = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"'
RNS = 'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"'
REL = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships'

CONTENT_TYPES = (
    '<?xml version="1.0" encoding="UTF-8"?>'
    '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
    '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
    '<Default Extension="xml" ContentType="application/xml"/>'
    '<Override PartName="/xl/workbook.xml" '
    'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
    '<Override PartName="/xl/worksheets/sheet1.xml" '
    'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
    '</Types>')
ROOT_RELS = (
    '<?xml version="1.0" encoding="UTF-8"?>'
    '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
    f'<Relationship Id="rId1" Type="{REL}/officeDocument" Target="xl/workbook.xml"/>'
    '</Relationships>')
WORKBOOK = (
    '<?xml version="1.0" encoding="UTF-8"?>'
    f'<workbook {NS} {RNS}><sheets><sheet name="资产导入" sheetId="1" r:id="rId1"/></sheets></workbook>')


def workbook_rels(sheet_target='worksheets/sheet1.xml', shared=False, styles=False):
    extra = f'<Relationship Id="rId2" Type="{REL}/sharedStrings" Target="sharedStrings.xml"/>' if shared else ''
    if styles:
        extra += f'<Relationship Id="rId3" Type="{REL}/styles" Target="styles.xml"/>'
    return ('<?xml version="1.0" encoding="UTF-8"?>'
            '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            f'<Relationship Id="rId1" Type="{REL}/worksheet" Target="{sheet_target}"/>{extra}'
            '</Relationships>')


HEADER = ['资产名称', '资产分类', '使用部门', '责任人', '采购日期', '采购金额']
ROW = ['控制资产', '电子设备', '信息中心', '张三', '2023-01-15', '100']


def cols(n):
    s = ''
    while n:
        n, r = divmod(n - 1, 26)
        s = chr(65 + r) + s
    return s


def inline_row(r, values, refs=True):
    cells = ''.join(
        f'<c{" r=%s" % chr(34) + cols(i + 1) + str(r) + chr(34) if refs else ""} t="inlineStr"><is><t>{v}</t></is></c>'
        for i, v in enumerate(values))
    return f'<row r="{r}">{cells}</row>'


def sheet(body, prolog=''):
    return (f'<?xml version="1.0" encoding="UTF-8"?>{prolog}'
            f'<worksheet {NS}><sheetData>{body}</sheetData></worksheet>')


def sound_sheet():
    return sheet(inline_row(1, HEADER) + inline_row(2, ROW))


class Entry:
    def __init__(self, name, data=b'', comp=None, crc=None, size=None, flags=0x0800, method=8,
                 declared_size=None, declared_comp=None):
        if isinstance(name, str):
            name = name.encode()
        if isinstance(data, str):
            data = data.encode()
        self.name = name
        self.method = method
        self.flags = flags
        if comp is None:
            if method == 8:
                c = zlib.compressobj(6, zlib.DEFLATED, -15)
                comp = c.compress(data) + c.flush()
            else:
                comp = data
            crc = zlib.crc32(data)
            size = len(data)
        self.comp, self.crc, self.size = comp, crc, size
        self.declared_size = size if declared_size is None else declared_size
        self.declared_comp = len(comp) if declared_comp is None else declared_comp


def archive(entries):
    out = bytearray()
    central = bytearray()
    for e in entries:
        offset = len(out)
        out += struct.pack('<IHHHHHIIIHH', 0x04034b50, 20, e.flags, e.method, 0, 0x21,
                           e.crc & 0xffffffff, e.declared_comp, e.declared_size, len(e.name), 0)
        out += e.name + e.comp
        central += struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, 20, 20, e.flags, e.method, 0, 0x21,
                               e.crc & 0xffffffff, e.declared_comp, e.declared_size, len(e.name),
                               0, 0, 0, 0, 0, offset)
        central += e.name
    cd_offset = len(out)
    out += central
    out += struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, len(entries), len(entries), len(central),
                       cd_offset, 0)
    return bytes(out)


def book(sheet_xml=None, shared=None, rels=None, workbook=WORKBOOK, extra=(), sheet_entry=None):
    entries = [Entry('[Content_Types].xml', CONTENT_TYPES), Entry('_rels/.rels', ROOT_RELS),
               Entry('xl/workbook.xml', workbook),
               Entry('xl/_rels/workbook.xml.rels', rels or workbook_rels(shared=shared is not None))]
    if sheet_entry is not None:
        entries.append(sheet_entry)
    else:
        entries.append(Entry('xl/worksheets/sheet1.xml', sheet_xml or sound_sheet()))
    if shared is not None:
        entries.append(Entry('xl/sharedStrings.xml', shared))
    entries.extend(extra)
    return archive(entries)


def gigabyte_of_spaces():
    """A sheet part that inflates to 1 GiB: one compressed 16 MiB block of spaces repeated."""
    chunk = b' ' * (16 << 20)
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    head = ('<?xml version="1.0" encoding="UTF-8"?>' f'<worksheet {NS}><sheetData>').encode()
    first = c.compress(head) + c.flush(zlib.Z_FULL_FLUSH)
    block = c.compress(chunk) + c.flush(zlib.Z_FULL_FLUSH)
    tail = c.compress(b'</sheetData></worksheet>') + c.flush()
    crc = zlib.crc32(head)
    for _ in range(64):
        crc = zlib.crc32(chunk, crc)
    crc = zlib.crc32(b'</sheetData></worksheet>', crc)
    size = len(head) + 64 * len(chunk) + len('</sheetData></worksheet>')
    return first + block * 64 + tail, crc, size


def long_format_code():
    """One 60 000-character number format applied to 70 000 cells, beside the header."""
    code = '0&quot;' + 'x' * 59997 + '&quot;'
    styles = (f'<styleSheet {NS}><numFmts count="1"><numFmt numFmtId="164" formatCode="{code}"/></numFmts>'
              '<cellXfs count="2"><xf numFmtId="0"/><xf numFmtId="164"/></cellXfs></styleSheet>')
    rows = ''.join(f'<row r="{r}">' + ''.join(f'<c r="{cols(c)}{r}" s="1"><v>{r}</v></c>' for c in range(7, 17)) + '</row>'
                   for r in range(2, 7002))
    return book(sheet(inline_row(1, HEADER) + rows), rels=workbook_rels(styles=True),
                extra=[Entry('xl/styles.xml', styles)])


def shared_string_amplification():
    """One shared string of 300 000 characters in every text cell of 5 000 rows: a few hundred
    kilobytes that read as gigabytes when each cell copies its text."""
    shared = f'<sst {NS}><si><t>' + 'y' * 300000 + '</t></si></sst>'
    text = '<c t="s"><v>0</v></c>'
    row = text * 4 + '<c t="inlineStr"><is><t>2023-01-15</t></is></c><c><v>100</v></c>' + text * 8
    rows = ''.join(f'<row r="{r}">{row}</row>' for r in range(2, 5002))
    return book(sheet(inline_row(1, HEADER) + rows), shared=shared)


def comma_line():
    """The header, then one line of 63 MB of commas: millions of empty fields."""
    return (','.join(HEADER) + '\r\n').encode() + b',' * (63 << 20) + b'\r\n'


def compound_file(stream_name, stream):
    """A compound file (version 3, 512-byte sectors) holding one stream of at least 4 096 bytes."""
    sector = 512
    stream += b'\0' * (-len(stream) % sector)
    data_sectors = len(stream) // sector
    fat_sectors = 1
    while data_sectors + 1 + fat_sectors > fat_sectors * 128:
        fat_sectors += 1
    assert fat_sectors <= 109
    end, fat_mark, free, none = 0xFFFFFFFE, 0xFFFFFFFD, 0xFFFFFFFF, 0xFFFFFFFF
    fat = [i + 1 for i in range(data_sectors - 1)] + [end, end] + [fat_mark] * fat_sectors
    fat += [free] * (fat_sectors * 128 - len(fat))
    difat = list(range(data_sectors + 1, data_sectors + 1 + fat_sectors)) + [free] * (109 - fat_sectors)
    header = (bytes.fromhex('D0CF11E0A1B11AE1') + b'\0' * 16 +
              struct.pack('<HHHHH6xIIIIIIIII', 0x3E, 3, 0xFFFE, 9, 6, 0, fat_sectors, data_sectors, 0, 4096,
                          end, 0, end, 0) + struct.pack('<109I', *difat))

    def entry(name, kind, child, start, size):
        n = (name + '\0').encode('utf-16-le') if name else b''
        return (n + b'\0' * (64 - len(n)) + struct.pack('<HBBIII16sIQQIII', len(n), kind, 1, none, none, child,
                                                          b'\0' * 16, 0, 0, 0, start, size, 0))
    directory = (entry('Root Entry', 5, 1, end, 0) + entry(stream_name, 2, none, 0, len(stream)) +
                 entry('', 0, none, 0, 0) * 2)
    return header + stream + directory + struct.pack(f'<{len(fat)}I', *fat)


def biff(kind, data=b''):
    return struct.pack('<HH', kind, len(data)) + data


def shared_string_xls():
    """A legacy workbook whose 5 000 rows show one 16 000-character shared string in every text
    cell: a megabyte that FreeXL and its helper would hand over as a gigabyte. (FreeXL reads a
    string continued over one more record, no further.)"""
    texts = HEADER + ['y' * 16000, '2023-01-15', '100']
    longest, date, price = len(HEADER), len(HEADER) + 1, len(HEADER) + 2
    strings = b''
    for t in texts:
        wide = any(ord(ch) > 0xFF for ch in t)
        strings += struct.pack('<HB', len(t), 1 if wide else 0) + t.encode('utf-16-le' if wide else 'latin-1')
    rows = [[longest] * 4 + [date, price] + [longest] * 8 for _ in range(5000)]
    sst = struct.pack('<II', len(HEADER) + sum(len(r) for r in rows), len(texts)) + strings
    # Records hold 8 224 bytes at most; a string split across them goes on with its flags byte.
    records, at, first = b'', 0, True
    while at < len(sst):
        piece = sst[at:at + 8224]
        records += biff(0x00FC if first else 0x003C, piece if first else b'\0' + piece[:8223])
        at += len(piece) if first else 8223
        first = False
    bof = lambda kind: biff(0x0809, struct.pack('<HHHHII', 0x0600, kind, 0x0DBB, 0x07CC, 0, 6))
    name = '资产导入'.encode('utf-16-le')
    sheet_at = lambda offset: biff(0x0085, struct.pack('<IHBB', offset, 0, len(name) // 2, 1) + name)
    globals_ = bof(5) + biff(0x0042, struct.pack('<H', 1200))
    tail = records + biff(0x000A)
    offset = len(globals_) + len(sheet_at(0)) + len(tail)
    cells = b''.join(biff(0x00FD, struct.pack('<HHHI', 0, c, 0, i)) for c, i in enumerate(range(len(HEADER))))
    for r, row in enumerate(rows, start=1):
        cells += b''.join(biff(0x00FD, struct.pack('<HHHI', r, c, 0, i)) for c, i in enumerate(row))
    sheet_ = bof(0x10) + biff(0x0200, struct.pack('<IIHHH', 0, len(rows) + 1, 0, 14, 0)) + cells + biff(0x000A)
    return compound_file('Workbook', globals_ + sheet_at(offset) + tail + sheet_)


def laughs():
    ents = '<!ENTITY a "' + 'A' * 100 + '">'
    prev = 'a'
    for i in range(1, 10):
        ents += f'<!ENTITY e{i} "' + f'&{prev};' * 10 + '">'
        prev = f'e{i}'
    return f'<!DOCTYPE worksheet [{ents}]>', prev


def declared_dimensions():
    """The sound legacy workbook of the import tests, its sheet declaring 65 536 rows of 256
    columns: FreeXL sizes the sheet's cells from that before reading a row."""
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, '..', 'data', 'import-twin.xls'), 'rb') as f:
        data = bytearray(f.read())
    at = data.find(b'\x00\x02\x0e\x00')  # the DIMENSIONS record: first and last row, first and last column
    struct.pack_into('<IIHH', data, at + 4, 0, 65536, 0, 256)
    return bytes(data)


def fixtures():
    out = {}
    sound = book()
    out['sound.xlsx'] = sound
    prolog, top = laughs()
    out['dtd-expansion.xlsx'] = book(sheet(inline_row(1, HEADER) + inline_row(2, [f'&{top};'] + ROW[1:]), prolog))
    out['dtd-external.xlsx'] = book(
        shared='<?xml version="1.0"?><!DOCTYPE sst [<!ENTITY x SYSTEM "file:///etc/passwd">]>'
               f'<sst {NS}><si><t>&x;</t></si></sst>',
        sheet_xml=sheet('<row r="1"><c r="A1" t="s"><v>0</v></c></row>'))
    out['dtd-in-workbook.xlsx'] = book(workbook='<?xml version="1.0"?><!DOCTYPE workbook [<!ENTITY w "x">]>' + WORKBOOK[38:])
    comp, crc, size = gigabyte_of_spaces()
    out['inflate-1g.xlsx'] = book(sheet_entry=Entry('xl/worksheets/sheet1.xml', comp=comp, crc=crc, size=size))
    out['inflate-lying-size.xlsx'] = book(sheet_entry=Entry('xl/worksheets/sheet1.xml', comp=comp, crc=crc, size=size,
                                                            declared_size=200))
    out['shared-strings-count.xlsx'] = book(
        shared=f'<sst {NS}>' + '<si><t>x</t></si>' * 1000001 + '</sst>',
        sheet_xml=sheet('<row r="1"><c r="A1" t="s"><v>0</v></c></row>'))
    out['shared-strings-long.xlsx'] = book(
        shared=f'<sst {NS}><si><t>' + 'y' * (2 << 20) + '</t></si></sst>',
        sheet_xml=sheet('<row r="1"><c r="A1" t="s"><v>0</v></c></row>'))
    out['shared-strings-index.xlsx'] = book(
        shared=f'<sst {NS}><si><t>资产名称</t></si></sst>',
        sheet_xml=sheet('<row r="1"><c r="A1" t="s"><v>4294967296</v></c></row>'))
    out['many-entries.xlsx'] = book(extra=[Entry(f'xl/media/f{i}.bin', b'', method=0) for i in range(12000)])
    out['dotdot-target.xlsx'] = book(rels=workbook_rels(sheet_target='../../../../../etc/passwd'))
    out['dotdot-entry-name.xlsx'] = book(rels=workbook_rels(sheet_target='/../escape.xml'),
                                         extra=[Entry('../escape.xml', sound_sheet()),
                                                Entry('../../../tmp/escape.xml', sound_sheet())])
    out['truncated.xlsx'] = sound[:len(sound) // 2]
    out['truncated-entry.xlsx'] = sound[:len(sound) - 200]
    enc = [Entry(e, d, flags=0x0801) for e, d in [('[Content_Types].xml', CONTENT_TYPES), ('_rels/.rels', ROOT_RELS),
                                                    ('xl/workbook.xml', WORKBOOK),
                                                    ('xl/_rels/workbook.xml.rels', workbook_rels()),
                                                    ('xl/worksheets/sheet1.xml', sound_sheet())]]
    out['encrypted-entries.xlsx'] = archive(enc)
    out['ole-container.xlsx'] = bytes([0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1]) + b'\0' * 4088
    out['invalid-utf8.xlsx'] = book(sheet_entry=Entry(
        'xl/worksheets/sheet1.xml',
        sheet(inline_row(1, HEADER)).encode().replace(b'</sheetData>',
                                                       b'<row r="2"><c r="A2" t="inlineStr"><is><t>\xff\xfe\xc3\x28</t>'
                                                       b'</is></c></row></sheetData>')))
    out['column-beyond-xfd.xlsx'] = book(sheet(inline_row(1, HEADER) + '<row r="2"><c r="XFE2"><v>1</v></c></row>'))
    out['row-beyond-limit.xlsx'] = book(sheet(inline_row(1, HEADER) + '<row r="1048577"><c r="A1048577"><v>1</v></c></row>'))
    out['million-rows.xlsx'] = book(sheet('<row/>' * 1048577))
    out['deep-elements.xlsx'] = book(sheet(inline_row(1, HEADER) + '<row r="2">' + '<x>' * 5000000 + '</x>' * 5000000 + '</row>'))
    out['huge-inline-cell.xlsx'] = book(sheet(inline_row(1, HEADER) + inline_row(2, ['z' * (2 << 20)] + ROW[1:])))
    out['declared-65536x256.xls'] = declared_dimensions()
    out['format-60k.xlsx'] = long_format_code()
    out['not-a-zip.xlsx'] = bytes((i * 7919) % 251 for i in range(65536))
    out['empty.xlsx'] = b''
    out['shared-string-300k.xlsx'] = shared_string_amplification()
    out['commas-63mb.csv'] = comma_line()
    out['shared-string-16k.xls'] = shared_string_xls()
    return out


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, data in fixtures().items():
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(data)


if __name__ == '__main__':
    main()
