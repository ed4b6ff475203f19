// JSON text and UUID text as the host receives them in event values.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "JsonStringWriter.h"
#include "Uuid.h"

namespace {

using ZEL8::Framework::JsonStringWriter;
using ZEL8::Framework::UuidGenerator;
using ZEL8::Framework::UuidToString;

// The writer puts out the whole object on one line with keys in sorted order. 0.7f is stored as a
// float, so once widened to double and written with 17 significant digits it shows as
// 0.69999998807907104.
TEST(JsonStringWriter, WritesFaceEventObjectOnOneLineWithSortedKeys) {
    JsonStringWriter writer;
    Json::Value face;
    face["FaceId"] = "0f8fad5b-d9cb-469f-a165-70867728950e";
    face["BeginTime"] = Json::UInt64(1700000000123ULL);
    face["BestQuality"] = 0.7f;
    EXPECT_EQ(writer.Write(face),
              "{\"BeginTime\":1700000000123,\"BestQuality\":0.69999998807907104,"
              "\"FaceId\":\"0f8fad5b-d9cb-469f-a165-70867728950e\"}");
}

TEST(JsonStringWriter, WritesNestingNumbersAndNonAsciiWithoutWhitespace) {
    JsonStringWriter writer;
    Json::Value value;
    value["b"] = Json::arrayValue;
    value["b"].append(1);
    value["b"].append(-2.5);
    value["b"].append(true);
    value["a"]["x y"] = "caf\xc3\xa9 \"q\"";
    value["c"] = Json::nullValue;
    // 0.1 has no exact double, so the writer's 17 significant digits show it as
    // 0.10000000000000001.
    value["d"] = 0.1;
    EXPECT_EQ(writer.Write(value),
              "{\"a\":{\"x y\":\"caf\\u00e9 \\\"q\\\"\"},\"b\":[1,-2.5,true],\"c\":null,"
              "\"d\":0.10000000000000001}");
    // The writer is reusable.
    EXPECT_EQ(writer.Write(Json::Value(Json::objectValue)), "{}");
}

// Each of 64 generated UUIDs must be 36 characters of lowercase hex with dashes at 8, 13, 18 and
// 23. The version-4 digit must sit at 14 and an RFC 4122 variant digit at 19, and no two of them
// may be equal.
TEST(Uuid, TextIsVersionFourRfcFormAndDiffers) {
    UuidGenerator generate;
    std::set<std::string> seen;
    for (int i = 0; i < 64; ++i) {
        const std::string text = UuidToString(generate());
        // Puts the text in any failure message, so a bad UUID can be seen.
        SCOPED_TRACE(text);
        ASSERT_EQ(text.size(), 36u);
        for (std::size_t pos = 0; pos < text.size(); ++pos) {
            if (pos == 8 || pos == 13 || pos == 18 || pos == 23) {
                EXPECT_EQ(text[pos], '-');
            } else {
                EXPECT_NE(std::string("0123456789abcdef").find(text[pos]), std::string::npos);
            }
        }
        EXPECT_EQ(text[14], '4');
        EXPECT_NE(std::string("89ab").find(text[19]), std::string::npos);
        seen.insert(text);
    }
    // The set holds only distinct strings, so 64 entries means no repeats.
    EXPECT_EQ(seen.size(), 64u);
}

TEST(Uuid, TextWritesBytesInOrder) {
    boost::uuids::uuid uuid{};
    // Byte i is i*17, which gives 00, 11, ... ff; for example byte 10 is 170, written "aa". This
    // shows the bytes are written in index order with no reordering.
    for (int i = 0; i < 16; ++i) uuid.data[i] = static_cast<std::uint8_t>(i * 17);
    EXPECT_EQ(UuidToString(uuid), "00112233-4455-6677-8899-aabbccddeeff");
}

}  // namespace
