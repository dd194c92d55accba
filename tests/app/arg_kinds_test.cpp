// Record arguments: which sent values each kind of field takes. The operations here answer
// the record as decoded, so both the refusals and the values taken are visible.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include "app/registry.h"
#include "core/system/accounts.h"
#include "core/ledger/assets.h"
#include "core/system/dicts.h"
#include "core/movements/issues.h"
#include "core/ledger/label_template.h"
#include "core/movements/stocktakes.h"

using core::Json;

namespace {

using tbtest::kArg;

// Registers an operation that decodes its first argument as T and answers T written back as JSON.
// The lambda has no refusal branch of its own; the checking belongs to rec<T>.
template <class T>
void addEcho(app::Registry& r, const std::string& name) {
    r.add(name, [](const app::Args& a) -> base::Result<Json> { return Json(a.rec<T>(0)); });
}

// Names and types must stay paired as they are here, since the acceptance test names the type and
// the operation separately. "Line" and "Lines" take the same record alone and in a list; "Any"
// takes plain JSON.
app::Registry echoes() {
    app::Registry r;
    addEcho<core::LabelTemplate>(r, "Label");
    addEcho<core::OptionInput>(r, "Option");
    addEcho<core::AssetFilter>(r, "Filter");
    addEcho<core::ReturnInput>(r, "Return");
    addEcho<core::UserInput>(r, "User");
    addEcho<core::AssetInput>(r, "Asset");
    addEcho<core::StocktakeItemInput>(r, "Line");
    addEcho<std::vector<core::StocktakeItemInput>>(r, "Lines");
    addEcho<Json>(r, "Any");
    return r;
}

// The complete reply to a refused call, because answer() hands back a failed reply whole; a
// refusal with another message does not equal it.
const Json kRefused = Json{{"ok", false}, {"error", kArg}};

// The answer to one record argument: its decoded value, or kRefused.
Json answer(const app::Registry& r, const std::string& op, const Json& arg) {
    Json a = r.call(op, Json::array({arg}));
    if (a.value("ok", false)) return a["result"];
    return a;
}

// Records are checked field by field, without writing the decoded record back.
static_assert(core::detail::HasRecordKinds<Json, core::StocktakeItemInput>::value);
// No answer would show the difference, as the acceptance test below expects the same result as
// from writing back, so it is pinned at compile time.
static_assert(core::detail::HasRecordKinds<Json, core::AssetInput>::value);
static_assert(core::detail::HasRecordKinds<Json, core::ImageInput>::value);

// kMin64 is -2^63 and exact as a double; kMax64 is 2^63 - 1, which no double holds. The double
// 9.2233720368547758e18 is 2^63 itself, so as an id it is refused, while its negative gives
// kMin64.
constexpr std::int64_t kMin64 = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax64 = std::numeric_limits<std::int64_t>::max();

}  // namespace

// Each row sends a record holding one field and looks at that field alone in the answer. How a
// number is written matters: nlohmann stores 12, 12.0 and an unsigned literal as different kinds.
TEST(RecordArguments, EachKindOfFieldTakesItsOwnKindOfValue) {
    const app::Registry r = echoes();
    struct Case {
        const char* op;
        const char* field;
        Json sent;
        Json want;  // the field as decoded, or kRefused
    };
    const Json refused = kRefused;
    // Several rows catch a conversion made without a check. 4294967308 is 2^32 + 12 and would
    // become 12 if cut to 32 bits; 2147483648 is one past the largest int; 3.0000000000000004 is
    // the next double above 3 and would truncate to 3. A null gives 0, false, "" or an empty list,
    // by the kind of field.
    const Case cases[] = {
        // An int field: whole numbers that fit it, written either way.
        {"Label", "fontSize", 12, 12},
        {"Label", "fontSize", 12.0, 12},
        {"Label", "fontSize", -0.0, 0},
        {"Label", "fontSize", -7, -7},
        {"Label", "fontSize", 2147483647, 2147483647},
        {"Label", "fontSize", -2147483648.0, -2147483648LL},
        {"Label", "fontSize", 12.5, refused},
        {"Label", "fontSize", 2147483648LL, refused},
        {"Label", "fontSize", 4294967308LL, refused},
        {"Label", "fontSize", Json(4294967308ULL), refused},
        {"Label", "fontSize", 2147483648.0, refused},
        {"Label", "fontSize", -2147483649.0, refused},
        {"Label", "fontSize", 1e300, refused},
        {"Label", "fontSize", -1e300, refused},
        {"Label", "fontSize", true, refused},
        {"Label", "fontSize", false, refused},
        {"Label", "fontSize", "12", refused},
        {"Label", "fontSize", Json::array({12}), refused},
        {"Label", "fontSize", Json::object(), refused},
        {"Label", "fontSize", nullptr, 0},
        // A 64-bit integer field: the whole range, nothing beyond it.
        {"Option", "id", kMax64, kMax64},
        {"Option", "id", kMin64, kMin64},
        {"Option", "id", Json(static_cast<std::uint64_t>(kMax64)), kMax64},
        {"Option", "id", -9.2233720368547758e18, kMin64},
        {"Option", "id", 4.5e15, 4500000000000000LL},
        {"Option", "id", 1e16, 10000000000000000LL},
        {"Option", "id", Json(9223372036854775808ULL), refused},
        {"Option", "id", Json(18446744073709551615ULL), refused},
        {"Option", "id", 9.2233720368547758e18, refused},
        {"Option", "id", 3.0000000000000004, refused},
        {"Option", "id", 1e19, refused},
        {"Option", "id", false, refused},
        {"Option", "id", "1", refused},
        {"Return", "recordId", 7.0, 7},
        {"Return", "recordId", 0.5, refused},
        {"Filter", "page", 3.0, 3},
        {"Filter", "page", 3.25, refused},
        {"Line", "realQty", 1e300, refused},
        // A decimal field: every number, nothing else.
        {"Label", "width", 50, 50},
        {"Label", "width", 50.5, 50.5},
        {"Label", "width", -0.0, 0},
        {"Label", "width", 1e300, 1e300},
        {"Label", "width", Json(18446744073709551615ULL), 18446744073709551615.0},
        {"Label", "width", kMin64, -9223372036854775808.0},
        {"Label", "width", true, refused},
        {"Label", "width", "50", refused},
        {"Label", "width", Json::array({50}), refused},
        {"Label", "width", Json::object(), refused},
        {"Label", "width", nullptr, 0},
        // A switch: only true and false.
        {"Label", "showName", true, true},
        {"Label", "showName", false, false},
        {"Label", "showName", 1, refused},
        {"Label", "showName", 0, refused},
        {"Label", "showName", 1.0, refused},
        {"Label", "showName", "true", refused},
        {"Label", "showName", Json::array(), refused},
        {"Label", "showName", nullptr, false},
        {"Option", "enabled", 0.0, refused},
        // A text: only texts.
        {"Label", "title", "标签", "标签"},
        {"Label", "title", "", ""},
        {"Label", "title", 5, refused},
        {"Label", "title", 5.5, refused},
        {"Label", "title", true, refused},
        {"Label", "title", Json::array({"x"}), refused},
        {"Label", "title", Json::object(), refused},
        {"Label", "title", nullptr, ""},
        {"User", "username", Json::object({{"a", 1}}), refused},
        // A list of records: records or nulls in an array.
        {"Asset", "images", Json::array(), Json::array()},
        {"Asset", "images", Json::array({{{"fileName", "a.png"}}}),
         Json::array({{{"path", ""}, {"fileName", "a.png"}, {"data", ""}}})},
        {"Asset", "images", Json::array({nullptr}), Json::array({{{"path", ""}, {"fileName", ""}, {"data", ""}}})},
        {"Asset", "images", Json::array({{{"fileName", "a.png"}, {"other", 5}}}),
         Json::array({{{"path", ""}, {"fileName", "a.png"}, {"data", ""}}})},
        {"Asset", "images", nullptr, Json::array()},
        {"Asset", "images", "x", refused},
        {"Asset", "images", 1, refused},
        {"Asset", "images", Json::object(), refused},
        {"Asset", "images", Json::array({1}), refused},
        {"Asset", "images", Json::array({"a.png"}), refused},
        {"Asset", "images", Json::array({Json::array()}), refused},
        {"Asset", "images", Json::array({{{"fileName", "a.png"}}, {{"data", 7}}}), refused},
        {"Asset", "images", Json::array({{{"fileName", true}}}), refused},
        {"Asset", "price", 12.5, 12.5},
        {"Asset", "price", "12.5", refused},
        {"Asset", "lifeYears", 5.5, refused},
        {"Asset", "lifeYears", 1e10, refused},
    };
    int n = 0;
    for (const auto& c : cases) {
        Json got = answer(r, c.op, Json{{c.field, c.sent}});
        Json want = c.want == kRefused ? kRefused : Json(c.want);
        if (want == kRefused) {
            EXPECT_EQ(got, kRefused) << "case " << n << " " << c.op << "." << c.field << " = " << c.sent.dump();
        } else {
            // ASSERT, not EXPECT: operator[] on a missing key would add a null to got, and the
            // comparison below would blame the value. A refused reply is an object too, so it is
            // contains() that tells it apart. The first such row ends the test.
            ASSERT_TRUE(got.is_object() && got.contains(c.field)) << "case " << n << " " << got.dump();
            // Compared as text because nlohmann's == calls 12 and 12.0 equal. A width of 50,
            // decoded into a double, must still be answered as "50".
            EXPECT_EQ(got[c.field].dump(), want.dump())
                << "case " << n << " " << c.op << "." << c.field << " = " << c.sent.dump();
        }
        ++n;
    }
}

TEST(RecordArguments, MissingKeysNullsAndUnknownKeysGiveTheZeroValue) {
    const app::Registry r = echoes();
    const Json zeroLabel = {{"width", 0},        {"height", 0},        {"fontSize", 0},
                            {"showName", false}, {"showDept", false},  {"showOwner", false},
                            {"showPrice", false}, {"showDate", false}, {"title", ""}};
    EXPECT_EQ(answer(r, "Label", Json::object()), zeroLabel);
    // No argument at all is the zero record too, not the record's default member values.
    EXPECT_EQ(answer(r, "Label", nullptr), zeroLabel);
    // Keeps the line above meaningful: were the default members all zero, the two records could
    // not be told apart.
    EXPECT_NE(answer(r, "Label", nullptr), Json(core::LabelTemplate{}));
    // Keys the record lacks are not looked at, whatever they hold.
    EXPECT_EQ(answer(r, "Label", {{"unknown", Json::array({1, {{"a", true}}})}, {"Width", "x"}}), zeroLabel);
    Json some = answer(r, "Label", {{"width", 50.0}, {"height", nullptr}, {"fontSize", 9}, {"showName", true},
                                    {"title", "x"}});
    EXPECT_EQ(some.dump(), R"({"width":50,"height":0,"fontSize":9,"showName":true,"showDept":false,)"
                           R"("showOwner":false,"showPrice":false,"showDate":false,"title":"x"})");
    // The argument itself must be a record.
    for (const Json& bad : {Json("text"), Json(5), Json(true), Json::array(), Json::array({Json::object()})})
        EXPECT_EQ(answer(r, "Label", bad), kRefused) << bad.dump();
}

TEST(RecordArguments, ListsOfRecordsAreCheckedLineByLine) {
    const app::Registry r = echoes();
    const Json zeroLine = {{"assetNo", ""}, {"bookQty", 0}, {"realQty", 0}, {"diffNote", ""}, {"scannedAt", nullptr}};
    Json lines = Json::array();
    // realQty is sent as a double (0.0, 1.0, 2.0) and scannedAt not at all; the expected text has
    // 0, 1, 2 and null.
    for (int i = 0; i < 3; ++i)
        lines.push_back({{"assetNo", "ZC-" + std::to_string(i)}, {"bookQty", 1}, {"realQty", i * 1.0}, {"diffNote", ""}});
    Json got = answer(r, "Lines", lines);
    EXPECT_EQ(got.dump(), R"([{"assetNo":"ZC-0","bookQty":1,"realQty":0,"diffNote":"","scannedAt":null},)"
                          R"({"assetNo":"ZC-1","bookQty":1,"realQty":1,"diffNote":"","scannedAt":null},)"
                          R"({"assetNo":"ZC-2","bookQty":1,"realQty":2,"diffNote":"","scannedAt":null}])");
    EXPECT_EQ(answer(r, "Lines", Json::array({nullptr, Json::object()})), Json::array({zeroLine, zeroLine}));
    EXPECT_EQ(answer(r, "Lines", nullptr), Json::array());
    EXPECT_EQ(answer(r, "Lines", Json::array()), Json::array());
    // One wrong value anywhere refuses the whole list.
    for (const Json& bad : {Json{{"realQty", 1.5}}, Json{{"realQty", "1"}}, Json{{"bookQty", true}},
                            Json{{"assetNo", 1}}, Json{{"diffNote", Json::array()}}, Json{{"bookQty", 1e19}}}) {
        // A fresh copy each round keeps earlier bad lines out. The bad line comes fourth of five,
        // so a check of only the first or last line would let the list through.
        Json withBad = lines;
        withBad.push_back(bad);
        withBad.push_back(lines[0]);
        EXPECT_EQ(answer(r, "Lines", withBad), kRefused) << bad.dump();
    }
    // Wrong shapes rather than wrong fields: an object is not taken as an empty list, nor a lone
    // record as a list of one.
    for (const Json& bad : {Json("x"), Json(5), Json::object(), Json{{"assetNo", "a"}}, Json::array({5}),
                            Json::array({"a"}), Json::array({Json::array()})})
        EXPECT_EQ(answer(r, "Lines", bad), kRefused) << bad.dump();
}

// With Json as the argument type there are no fields to check, so a bare number or text passes
// here though a record operation refuses it.
TEST(RecordArguments, PlainJsonArgumentsAreTakenAsSent) {
    const app::Registry r = echoes();
    for (const Json& v : {Json(1.5), Json("x"), Json(true), Json::array({1, "a", nullptr}),
                          Json{{"a", Json::array({{{"b", 2.5}}})}}})
        EXPECT_EQ(answer(r, "Any", v), v) << v.dump();
}

// Every field of every record against many values: the registry takes exactly what
// decoding takes and what, written back, keeps the kind and value of what was sent.
TEST(RecordArguments, AcceptanceMatchesDecodingAndWritingBack) {
    const app::Registry r = echoes();
    // 9007199254740993 is 2^53 + 1, which no double holds, while the literal 9.007199254740993e15
    // rounds to 2^53: they look alike but arrive as an integer and a double of different value.
    const std::vector<Json> values = {
        nullptr, true, false, 0, 1, -1, 12, 0.0, -0.0, 12.0, 12.5, -3.75, 1e300, -1e300,
        2147483647, 2147483648LL, -2147483648LL, -2147483649LL, 2147483648.0, -2147483648.0,
        -2147483649.0, 4294967308LL, kMax64, kMin64, Json(9223372036854775808ULL),
        Json(18446744073709551615ULL), 9.2233720368547758e18, -9.2233720368547758e18, 1e19,
        9007199254740993LL, 9.007199254740993e15, "", "12", "true", Json::array(), Json::array({1}),
        Json::array({nullptr}), Json::array({Json::object()}), Json::array({{{"fileName", "a"}}}),
        Json::array({{{"data", 7}}}), Json::array({"a"}), Json::object(), Json{{"a", 1}}};

    // What rec<T> did when it wrote the decoded record back and compared it with the sent one.
    auto reference = [](auto tag, const Json& sent) -> Json {
        using T = typename decltype(tag)::type;
        // nlohmann throws when a value has no conversion to the member's type, such as a text for
        // a number; that counts as a refusal.
        try {
            T out = sent.get<T>();
            Json back(out);
            // Conversion alone is too lenient: 12.5 goes into an int as 12 without an exception,
            // and the comparison with what was sent finds the loss. It has to come before
            // normaliseAnswer, which rewrites numbers and repairs texts and so would change one
            // side.
            if (!core::sameKindJson(sent, back)) return kRefused;
            app::normaliseAnswer(back);
            return back;
        } catch (const nlohmann::json::exception&) {
            return kRefused;
        }
    };
    // Runs registry and reference on one field at a time. The tag carries the type T without an
    // object of it, and op must be the operation echoes() registered for the same T, or two
    // different records would be compared.
    auto check = [&](auto tag, const std::string& op) {
        using T = typename decltype(tag)::type;
        // The field names come from a default record written as JSON, so a field added to that
        // form is covered without a change here.
        Json fields = Json(T{});
        int compared = 0;
        for (auto f = fields.begin(); f != fields.end(); ++f) {
            for (const Json& v : values) {
                Json sent = {{f.key(), v}};
                EXPECT_EQ(answer(r, op, sent).dump(), reference(tag, sent).dump()) << op << " " << sent.dump();
                // The same value among keys the record lacks.
                Json pair = {{"extra", 1}, {f.key(), v}, {"more", Json::array({v})}};
                EXPECT_EQ(answer(r, op, pair).dump(), reference(tag, pair).dump()) << op << " " << pair.dump();
                ++compared;
            }
        }
        // Without this, a type that writes no fields would pass with nothing compared.
        EXPECT_GT(compared, 0) << op;
    };
    check(std::type_identity<core::LabelTemplate>{}, "Label");
    check(std::type_identity<core::OptionInput>{}, "Option");
    check(std::type_identity<core::AssetFilter>{}, "Filter");
    check(std::type_identity<core::ReturnInput>{}, "Return");
    check(std::type_identity<core::UserInput>{}, "User");
    check(std::type_identity<core::AssetInput>{}, "Asset");
    check(std::type_identity<core::StocktakeItemInput>{}, "Line");

    // Lists: each value in a line, in the images of an asset, and as the whole list.
    const auto lines = std::type_identity<std::vector<core::StocktakeItemInput>>{};
    // Lists need loops of their own: check() would find no fields in an empty vector, which is
    // written as [], and its count would stay 0.
    const auto asset = std::type_identity<core::AssetInput>{};
    for (const char* field : {"assetNo", "bookQty", "realQty", "diffNote"}) {
        for (const Json& v : values) {
            // The value sits in the second line, behind one that is valid by itself, so the
            // verdict must depend on more than the first line.
            Json sent = Json::array({{{"assetNo", "a"}}, {{field, v}}});
            EXPECT_EQ(answer(r, "Lines", sent).dump(), reference(lines, sent).dump()) << sent.dump();
        }
    }
    for (const char* field : {"path", "fileName", "data"}) {
        for (const Json& v : values) {
            Json sent = {{"images", Json::array({{{field, v}}})}};
            EXPECT_EQ(answer(r, "Asset", sent).dump(), reference(asset, sent).dump()) << sent.dump();
        }
    }
    for (const Json& v : values) {
        // Decoding null as a std::vector throws in nlohmann, so the reference would refuse what
        // the registry answers as []. A null images field, skipped here too, was tried by check()
        // above.
        if (v.is_null()) continue;  // a null argument is the empty list without decoding
        EXPECT_EQ(answer(r, "Lines", v).dump(), reference(lines, v).dump()) << v.dump();
        Json images = {{"images", v}};
        EXPECT_EQ(answer(r, "Asset", images).dump(), reference(asset, images).dump()) << images.dump();
    }
}

namespace {

// An odd i gives the price 5999.5, an even one 6000.0, and multiples of 3 are issued. Without
// images the member stays unset and is answered as null, not as an empty list. The byte 0xFF
// occurs in no valid UTF-8, so the remark needs repair. Equal arguments build equal assets, which
// lets separately built lists be compared.
core::Asset sampleAsset(int i, bool withImages) {
    core::Asset a;
    a.assetNo = "ZC-2025-" + std::to_string(1000 + i);
    a.name = "联想笔记本电脑 ThinkPad X1 Carbon 第" + std::to_string(i) + "台";  // longer than a short text
    a.category = "电子设备";
    a.price = i % 2 ? 5999.5 : 6000.0;
    a.residualRate = 0.05;
    a.lifeYears = 5;
    a.remark = std::string("bad \xff text");
    if (withImages) a.images = std::vector<core::AssetImage>{{7, a.assetNo, "images/a.png", 1, "2025-01-01 10:00:00"}};
    a.issued = i % 3 == 0;
    return a;
}

// The records are filled by position, so the order of their members matters. The asset name is too
// long for the buffer inside a std::string, so moving it hands over heap memory, where a short
// text would be copied anyway.
core::StocktakeDetail sampleDetail() {
    core::StocktakeDetail d;
    d.take = {1, "PD-2025-0001", "年度盘点（全部资产）", "全部", "", "2025-06-30", 3, 2, 0, 1, "进行中", "2025-06-30 09:00:00"};
    for (int i = 0; i < 3; ++i)
        d.items.push_back({i + 1, "PD-2025-0001", "ZC-2025-000" + std::to_string(i), "很长的资产名称，超过十五个字节",
                           "电子设备", "信息中心", "张三", 1, i % 2, i % 2 ? "正常" : "盘亏", "", ""});
    return d;
}

}  // namespace

// Results answered once are moved into the answer; the text is the same as when copied.
TEST(RecordAnswers, MovedResultsAnswerTheSameTextAsCopiedOnes) {
    app::Registry r;
    r.add("MovedList", [](const app::Args&) -> base::Result<Json> {
        std::vector<core::Asset> v;
        for (int i = 0; i < 4; ++i) v.push_back(sampleAsset(i, i % 2 == 1));
        return app::toJson(base::Result<std::vector<core::Asset>>(std::move(v)));
    });
    // A const named result cannot be moved from, so toJson has to copy here; the temporary in
    // MovedList leaves it free to take the texts.
    r.add("CopiedList", [](const app::Args&) -> base::Result<Json> {
        std::vector<core::Asset> v;
        for (int i = 0; i < 4; ++i) v.push_back(sampleAsset(i, i % 2 == 1));
        const base::Result<std::vector<core::Asset>> res(v);
        return app::toJson(res);
    });
    r.add("MovedDetail", [](const app::Args&) -> base::Result<Json> {
        return app::toJson(base::Result<core::StocktakeDetail>(sampleDetail()));
    });
    r.add("CopiedDetail", [](const app::Args&) -> base::Result<Json> {
        const base::Result<core::StocktakeDetail> res(sampleDetail());
        return app::toJson(res);
    });
    r.add("MovedText", [](const app::Args&) -> base::Result<Json> {
        return app::toJson(base::Result<std::string>(std::string(40, 'x')));
    });
    // Bare numbers follow the same rule as fields: 1.0 is answered as 1 and -0.0 as 0, while 2.5
    // keeps its fraction.
    r.add("MovedNumbers", [](const app::Args&) -> base::Result<Json> {
        return app::toJson(base::Result<std::vector<double>>(std::vector<double>{1.0, 2.5, -0.0}));
    });
    const std::string list = r.call("MovedList", Json::array()).dump();
    EXPECT_EQ(list, r.call("CopiedList", Json::array()).dump());
    // Field order, whole prices without a decimal point, null and listed images, repaired text.
    Json first = Json::parse(list)["result"][1];
    // Two equal texts could still be equally wrong, so one element is spelt out. Element 1 has the
    // image and the fractional price, and is not issued, as 1 is no multiple of 3.
    EXPECT_EQ(first.dump(),
              R"({"assetNo":"ZC-2025-1001","name":"联想笔记本电脑 ThinkPad X1 Carbon 第1台","category":"电子设备",)"
              R"("model":"","brand":"","dept":"","owner":"","location":"","purchaseDate":"","price":5999.5,)"
              R"("status":"","lifeYears":5,"residualRate":0.05,"remark":"bad � text","createdAt":"","updatedAt":"",)"
              R"("images":[{"id":7,"assetNo":"ZC-2025-1001","filePath":"images/a.png","sort":1,)"
              R"("createdAt":"2025-01-01 10:00:00"}],"issued":false})");
    EXPECT_EQ(Json::parse(list)["result"][0]["images"], Json(nullptr));
    // A parsed 6000.0 would stay a double and dump as "6000.0", so "6000" proves the answer had no
    // decimal point.
    EXPECT_EQ(Json::parse(list)["result"][0]["price"].dump(), "6000");
    const std::string detail = r.call("MovedDetail", Json::array()).dump();
    EXPECT_EQ(detail, r.call("CopiedDetail", Json::array()).dump());
    // Long texts are read again from the last item and the head record: one moved out before it
    // was written would be empty here.
    EXPECT_EQ(Json::parse(detail)["result"]["items"][2]["assetName"], "很长的资产名称，超过十五个字节");
    EXPECT_EQ(Json::parse(detail)["result"]["take"]["name"], "年度盘点（全部资产）");
    EXPECT_EQ(r.call("MovedText", Json::array()).dump(), R"({"ok":true,"result":")" + std::string(40, 'x') + R"("})");
    EXPECT_EQ(r.call("MovedNumbers", Json::array()).dump(), R"({"ok":true,"result":[1,2.5,0]})");
}

// Malformed bytes are repaired wherever they stand in a text, long runs of plain ASCII included.
TEST(RecordAnswers, MalformedBytesAreRepairedAtAnyPlace) {
    // Runs of 8 and 16 plain bytes shift the bad byte within a block of eight: in "abcdefg\xff" it
    // is the eighth byte, in ascii8 + "\xff" the ninth.
    const std::string ascii8 = "abcdefgh", ascii16 = "abcdefghijklmnop";
    // Each malformed byte gives a U+FFFD of its own: the cut-off E4 B8 gives two, the encoded
    // surrogate ED A0 80 three. After C3 the byte 28 is a plain "(" and stays; F0 9F 98 80 is a
    // whole character and is unchanged. The escapes end their literals because a hex escape also
    // takes the hex digits after it, so \xff directly before "abcdefgh" would not be one byte.
    struct Case {
        std::string sent, want;
    } cases[] = {
        {ascii8, ascii8},
        {ascii16 + "中文" + ascii8, ascii16 + "中文" + ascii8},
        {ascii8 + "\xff", ascii8 + "\uFFFD"},
        {"\xff" + ascii16, "\uFFFD" + ascii16},
        {"abcdefg\xff" + ascii8, "abcdefg\uFFFD" + ascii8},
        {ascii16 + "\xe4\xb8", ascii16 + "\uFFFD\uFFFD"},
        {ascii8 + "中文" + ascii8 + "\xc3\x28" + ascii8, ascii8 + "中文" + ascii8 + "\uFFFD(" + ascii8},
        {ascii16 + "\xed\xa0\x80" + ascii8, ascii16 + "\uFFFD\uFFFD\uFFFD" + ascii8},
        {ascii8 + "\xf0\x9f\x98\x80" + ascii8, ascii8 + "\xf0\x9f\x98\x80" + ascii8},
    };
    for (const auto& c : cases) {
        // The text stands both as a member and inside an array, so the repair has to reach nested
        // values; the 2.0 beside it shows the same pass rewriting numbers.
        Json j = {{"t", c.sent}, {"list", Json::array({c.sent, 2.0})}};
        // Has to run before the record is dumped: nlohmann's dump() throws on invalid UTF-8 by
        // default.
        app::normaliseAnswer(j);
        EXPECT_EQ(j["t"].get<std::string>(), c.want) << Json(c.want).dump();
        EXPECT_EQ(j["list"][0].get<std::string>(), c.want);
        EXPECT_EQ(j["list"][1].dump(), "2");
    }
}
