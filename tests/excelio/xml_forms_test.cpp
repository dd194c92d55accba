// The reader against every XML form a producer may write into the sheet and shared-strings
// parts, and against broken parts. Each case is a raw archive written here byte for byte and
// read back through the public reader.
#include <gtest/gtest.h>
#include <zip.h>

#include <string>
#include <vector>

#include "excelio/xlsx_reader.h"
#include "support/temp_dir.h"

namespace {

using Cells = std::vector<std::string>;
using Rows = std::vector<Cells>;

const std::string kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const std::string kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const std::string kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

// A workbook of one sheet "表一" whose sheet part (and shared strings, when given) are the bytes given.
void writeBook(const std::string& path, const std::string& sheet, const std::string& shared = "") {
    int err = 0;
    // The tests write many books to one path, so ZIP_TRUNCATE has to drop the parts of the book
    // before. Without it, adding a name the archive already holds would fail, since zip_file_add
    // is not given the overwrite flag.
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    // A fatal assertion returns only from the function it stands in, and needs that function to
    // return void. The calling test goes on after it.
    ASSERT_NE(z, nullptr);
    // The workbook's relationships name sharedStrings.xml in every book, even when that part is
    // not added below. The cases without shared strings therefore also show that the reader
    // accepts a relationship whose target is absent.
    std::vector<std::pair<std::string, std::string>> parts = {
        {"[Content_Types].xml",
         kDecl + "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>"},
        {"_rels/.rels", kDecl + "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                                "<Relationship Id=\"rId1\" Type=\"" + kRel + "/officeDocument\" Target=\"xl/workbook.xml\"/>"
                                "</Relationships>"},
        {"xl/workbook.xml", kDecl + "<workbook xmlns=\"" + kMain + "\" xmlns:r=\"" + kRel +
                                "\"><sheets><sheet name=\"表一\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels",
         kDecl + "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                 "<Relationship Id=\"rId1\" Type=\"" + kRel + "/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
                 "<Relationship Id=\"rId2\" Type=\"" + kRel + "/sharedStrings\" Target=\"sharedStrings.xml\"/>"
                 "</Relationships>"},
        {"xl/worksheets/sheet1.xml", sheet},
    };
    // An empty string means no such part at all. The sheet differs: it is added even with zero
    // bytes, which the "empty part" case needs.
    if (!shared.empty()) parts.push_back({"xl/sharedStrings.xml", shared});
    for (const auto& [name, text] : parts) {
        // The source starts as an empty buffer of libzip's own, and the write copies the text into
        // it. Nothing points into parts by the time zip_close reads the sources.
        zip_source_t* src = zip_source_buffer_create(nullptr, 0, 0, nullptr);
        ASSERT_NE(src, nullptr);
        zip_source_begin_write(src);
        zip_source_write(src, text.data(), text.size());
        zip_source_commit_write(src);
        // Once added, the source belongs to the archive and must not be freed here. The return
        // value is an index, so 0 is a success.
        ASSERT_GE(zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8), 0) << name;
    }
    // libzip puts off writing the file until the close, so write errors show here. The reader can
    // open the path only after this.
    ASSERT_EQ(zip_close(z), 0);
}

std::string sheetOf(const std::string& body) {
    return kDecl + "<worksheet xmlns=\"" + kMain + "\"><sheetData>" + body + "</sheetData></worksheet>";
}

std::string sstOf(const std::string& items) { return kDecl + "<sst xmlns=\"" + kMain + "\">" + items + "</sst>"; }

// The rows of the sheet as the reader gives them, or the error's text as the only cell.
Rows readBack(const std::string& path) {
    // Opening and reading can each fail, and both failures come back in the same shape, so a test
    // compares one Rows value whichever step refused the book.
    auto book = excelio::XlsxReader::open(path);
    if (!book) return {{"error: " + book.error().text()}};
    auto c = (*book)->readSheet((*book)->sheets().at(0));
    if (!c) return {{"error: " + c.error().text()}};
    Rows out;
    // Row numbers are dropped here. A row without cells stays as an empty entry, so the rows after
    // it keep their place.
    for (const auto& r : c->rows) out.push_back(r.cells);
    return out;
}

// The text goes in without escaping, so a case can pass CDATA, references or bad bytes as they
// are. A literal '<' or '&' has to be escaped by the caller.
std::string inlineCell(const std::string& ref, const std::string& text) {
    return "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
}

// One form and the rows it must read to. An empty shared leaves the shared-strings part out, and
// what is printed when the comparison fails.
struct FormCase {
    const char* what;
    std::string sheet, shared;
    Rows rows;
};

TEST(XmlForms, EveryWellFormedFormReadsToTheSameCells) {
    std::string big(100000, 'x');  // past the reader's chunks: the text arrives in pieces
    // The reference is eight bytes in place of one, so the text grows to 100007 bytes and the
    // reference covers its bytes 65530 to 65537. A reader that resolved references piece by piece
    // without carrying the rest over could break it in two.
    big.replace(65530, 1, "&#x4E2D;");
    std::string bigShown = std::string(100000, 'x').replace(65530, 1, "中");
    std::string utf16 = "\xFF\xFE";  // the same sheet as UTF-16LE with a byte order mark
    // Adding a zero byte after each byte gives UTF-16LE only because this sheet is pure ASCII: 'A'
    // becomes 41 00. A Chinese character in the cell would come out wrong.
    for (unsigned char ch : sheetOf("<row r=\"1\">" + inlineCell("A1", "AB") + "</row>")) {
        utf16 += static_cast<char>(ch);
        utf16 += '\0';
    }
    // The copied declaration still says UTF-8, so the name is changed to agree with the bytes. The
    // lengths 10 and 12 are given because the zeros would end a plain C string, and the literals
    // are split because "\01" would be read as one octal escape.
    utf16.replace(utf16.find(std::string("U\0T\0F\0-\0" "8\0", 10)), 10, std::string("U\0T\0F\0-\0" "1\0" "6\0", 12));
    const std::string ns = "xmlns:x=\"" + kMain + "\"";
    // Cells land by their reference, not their order: a row holding only B1 and C1 reads as an
    // empty cell and two values. Text split by a comment is joined, so 5 and 6 give "56". The
    // CDATA case ends its section at the first "]]>", leaving the last "]" as plain text. Phonetic
    // runs add nothing to the text, and a formula without a cached value gives an empty cell. In
    // the shared-strings case, index 1 comes first and " 0 " is read as 0 despite its spaces.
    const FormCase cases[] = {
        {"prefixed names",
         kDecl + "<x:worksheet " + ns + "><x:sheetData><x:row r=\"1\"><x:c r=\"A1\" t=\"inlineStr\"><x:is><x:t>甲</x:t>"
                 "</x:is></x:c><x:c r=\"B1\"><x:v>7</x:v></x:c></x:row></x:sheetData></x:worksheet>",
         "", {{"甲", "7"}}},
        {"attributes in any order, either quote, space around =",
         sheetOf("<row r='1'><c t = 'inlineStr'  r= \"B1\" ><is><t>乙</t></is></c><c s=\"0\"\n\tr='C1'><v>1.5</v></c></row>"),
         "", {{"", "乙", "1.5"}}},
        {"self-closing elements",
         sheetOf("<row r=\"1\"><c r=\"A1\"/><c r=\"B1\" t=\"inlineStr\"><is><t/></is></c><c r=\"C1\"><v>3</v></c></row>"
                 "<row r=\"2\"/><row r=\"3\"><c r=\"A3\"><v>4</v></c></row>"),
         "", {{"", "", "3"}, {}, {"4"}}},
        {"comments and processing instructions anywhere",
         kDecl + "<!-- made by hand --><?producer x?><worksheet xmlns=\"" + kMain + "\"><!-- a --><sheetData><row r=\"1\">"
                 "<?pi inside?><c r=\"A1\"><!-- b --><v>5<!-- c -->6</v></c></row></sheetData></worksheet><!-- end -->\n",
         "", {{"56"}}},
        {"CDATA sections",
         sheetOf("<row r=\"1\"><c r=\"A1\"><v><![CDATA[42]]></v></c>" +
                 inlineCell("B1", "<![CDATA[a<b&c]]>]") + "</row>"),
         "", {{"42", "a<b&c]"}}},
        {"character references and the predefined entities",
         sheetOf("<row r=\"&#49;\"><c r=\"&#x41;1\" t=\"inlineStr\"><is><t>&#x4E2D;&#20013;&lt;&gt;&amp;&apos;&quot;</t>"
                 "</is></c>" + inlineCell("B1", "&#x1F600;") + "</row>"),
         "", {{"中中<>&'\"", "\xF0\x9F\x98\x80"}}},
        {"xml:space and white space kept in text",
         sheetOf("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t xml:space=\"preserve\">  两端  </t></is></c>"
                 "<c r=\"B1\" t=\"inlineStr\"><is><t>一\r\n二\r三</t></is></c></row>"),
         "", {{"  两端  ", "一\n二\n三"}}},
        {"byte order mark", "\xEF\xBB\xBF" + sheetOf("<row r=\"1\">" + inlineCell("A1", "丙") + "</row>"), "", {{"丙"}}},
        {"UTF-16", utf16, "", {{"AB"}}},
        {"rich-text runs and phonetic runs",
         sheetOf("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><r><rPr><b/><sz val=\"11\"/></rPr><t>粗</t></r><r><t>体"
                 "</t></r><rPh sb=\"0\" eb=\"1\"><t>cu</t></rPh></is></c></row>"),
         "", {{"粗体"}}},
        {"formulas with and without a cached value",
         sheetOf("<row r=\"1\"><c r=\"A1\"><f>SUM(B1:C1)</f><v>3</v></c><c r=\"B1\"><f>NOW()</f></c>"
                 "<c r=\"C1\" t=\"str\"><f>\"a\"&amp;\"b\"</f><v>ab</v></c></row>"),
         "", {{"3", "", "ab"}}},
        {"shared strings, prefixed, with runs and references",
         sheetOf("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>1</v></c><c r=\"B1\" t=\"s\"><v> 0 </v></c></row>"),
         kDecl + "<x:sst " + ns + " count=\"2\"><x:si><x:t>&#x4E00;</x:t></x:si><!-- two --><x:si><x:r><x:t>左</x:t>"
                 "</x:r><x:r><x:rPr/><x:t xml:space=\"preserve\"> 右</x:t></x:r><x:rPh><x:t>zy</x:t></x:rPh></x:si></x:sst>",
         {{"左 右", "一"}}},
        {"a text longer than a chunk, a reference on the chunk boundary",
         sheetOf("<row r=\"1\">" + inlineCell("A1", big) + "<c r=\"B1\"><v>8</v></c></row>"), "", {{bigShown, "8"}}},
        {"white space between every element",
         kDecl + "\n<worksheet xmlns=\"" + kMain + "\">\n  <sheetData>\n    <row r=\"1\">\n      <c r=\"A1\">\n        <v>9</v>\n"
                 "      </c>\n    </row>\n  </sheetData>\n</worksheet>\n",
         "", {{"9"}}},
    };
    tbtest::TempDir dir;
    for (const FormCase& c : cases) {
        std::string path = dir.file("forms.xlsx");
        writeBook(path, c.sheet, c.shared);
        // A failed comparison does not stop the loop, so one run reports every form that reads
        // wrongly.
        EXPECT_EQ(readBack(path), c.rows) << c.what;
    }
}

TEST(XmlForms, BrokenPartsAreRefusedWithTheirLine) {
    const std::string pre = "error: 工作簿中的 xl/worksheets/sheet1.xml ";
    std::string deep = kDecl + "<worksheet xmlns=\"" + kMain + "\"><sheetData>";
    // None of these elements is closed, so the part is also cut off. Expecting the depth message
    // means the reader must give up within these 202 levels, before it meets the end of the input.
    for (int i = 0; i < 200; ++i) deep += "<x>";
    struct Case {
        const char* what;
        std::string sheet;
        std::string error;
    };
    const Case cases[] = {
        {"mismatched end tag", sheetOf("<row r=\"1\">\n<c r=\"A1\">\n</row>"), pre + "格式错误（第 4 行）"},
        {"undeclared entity", sheetOf("<row r=\"1\"><c r=\"A1\"><v>&nbsp;</v></c></row>"), pre + "格式错误（第 2 行）"},
        {"unbound prefix", sheetOf("<row r=\"1\"><y:c r=\"A1\"><v>1</v></y:c></row>"), pre + "格式错误（第 2 行）"},
        {"the same attribute twice", sheetOf("<row r=\"1\" r=\"2\"/>"), pre + "格式错误（第 2 行）"},
        {"attributes not apart", sheetOf("<row r=\"1\"s=\"2\"/>"), pre + "格式错误（第 2 行）"},
        {"unquoted attribute", sheetOf("<row r=1/>"), pre + "格式错误（第 2 行）"},
        {"'<' in an attribute", sheetOf("<row r=\"<\"/>"), pre + "格式错误（第 2 行）"},
        {"bytes that are not UTF-8", sheetOf("\n\n<row r=\"1\">" + inlineCell("A1", "\xC3\x28") + "</row>"),
         pre + "格式错误（第 4 行）"},
        {"a control character", sheetOf("<row r=\"1\">" + inlineCell("A1", "a\x01") + "</row>"), pre + "格式错误（第 2 行）"},
        {"a character reference to no character", sheetOf("<row r=\"1\">" + inlineCell("A1", "&#0;") + "</row>"),
         pre + "格式错误（第 2 行）"},
        {"']]>' in text", sheetOf("<row r=\"1\">" + inlineCell("A1", "a]]>b") + "</row>"), pre + "格式错误（第 2 行）"},
        {"'--' in a comment", sheetOf("<!-- a -- b -->"), pre + "格式错误（第 2 行）"},
        {"a second root", sheetOf("") + "<worksheet/>", pre + "格式错误（第 2 行）"},
        {"text after the root", sheetOf("") + "\njunk", pre + "格式错误（第 3 行）"},
        {"cut off", kDecl + "<worksheet xmlns=\"" + kMain + "\"><sheetData><row r=\"1\"><c r=\"A1\"><v>1</v>",
         pre + "格式错误（第 2 行）"},
        {"cut inside a tag", kDecl + "<worksheet xmlns=\"" + kMain + "\"><sheetData><row r=\"1", pre + "格式错误（第 2 行）"},
        {"an encoding not known", "<?xml version=\"1.0\" encoding=\"GBK\"?><worksheet/>", pre + "格式错误（第 1 行）"},
        {"a declaration not at the start", "\n" + sheetOf(""), pre + "格式错误（第 2 行）"},
        {"a document type", kDecl + "<!DOCTYPE worksheet [<!ENTITY e \"x\">]>" + sheetOf(""),
         pre + "含有 DTD 声明，已拒绝读取"},
        {"too deep", deep, pre + "嵌套层级过深，已拒绝读取"},
        {"empty part", "", pre + "格式错误（第 1 行）"},
    };
    tbtest::TempDir dir;
    for (const Case& c : cases) {
        std::string path = dir.file("broken.xlsx");
        writeBook(path, c.sheet);
        EXPECT_EQ(readBack(path), (Rows{{c.error}})) << c.what;
    }
}

TEST(XmlForms, BrokenSharedStringsAreRefusedWhenOpening) {
    tbtest::TempDir dir;
    std::string path = dir.file("sst.xlsx");
    writeBook(path, sheetOf(""), sstOf("<si><t>a</t></si>\n<si><t>b</si>"));
    EXPECT_EQ(readBack(path), (Rows{{"error: 工作簿中的 xl/sharedStrings.xml 格式错误（第 3 行）"}}));
}

TEST(XmlForms, StoppingEarlyIgnoresWhatComesAfter) {
    tbtest::TempDir dir;
    std::string path = dir.file("stop.xlsx");
    std::string body;
    for (int r = 1; r <= 3000; ++r) body += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><v>" +
                                           std::to_string(r) + "</v></c></row>";
    writeBook(path, sheetOf(body + "<row r=\"x\"/>"));  // a bad row number far below
    auto book = excelio::XlsxReader::open(path);
    ASSERT_TRUE(book.ok());
    std::vector<int> seen;
    // Returning false from the callback ends the walk. Row 700 is stored before the test on its
    // number fails, so it is the last one seen and the count is 700, not 699.
    auto st = (*book)->forEachRow((*book)->sheets()[0], [&](excelio::SheetRow& r) {
        seen.push_back(r.number);
        return r.number < 700;
    });
    // Stopping early counts as success, not as an error.
    EXPECT_TRUE(st.ok());
    // This has to be fatal, because back() on an empty vector is undefined.
    ASSERT_EQ(seen.size(), 700u);
    EXPECT_EQ(seen.back(), 700);
    // Reading the whole sheet from the same open book must reach the last row and fail. That shows
    // the bad number is a real error which the early stop never got to.
    auto all = (*book)->readSheet((*book)->sheets()[0]);
    ASSERT_FALSE(all.ok());
    EXPECT_EQ(all.error().text(), "工作表中的行号不正确：x");
}

}  // namespace
