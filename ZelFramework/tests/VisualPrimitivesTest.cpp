// Geometry objects as the host reads them: contracts, getters, enumerators.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "CollectionUtils/GeometryCollection.h"
#include "VisualPrimitives/Mask.h"
#include "VisualPrimitives/Polyline.h"
#include "VisualPrimitives/Rectangle.h"
#include "VisualPrimitives/RectangleEnumerator.h"
#include "VisualPrimitives/TextForms.h"

namespace {

using namespace ZEL8;
using VisualPrimitives::PropertyMap;

// One property of each kind the getters handle: text, a signed integer, a flag and a real.
PropertyMap SampleProperties() {
    return PropertyMap{{"text", std::string("abc")}, {"int", int32_t(-7)}, {"flag", true}, {"real", 0.25}};
}

// Every primitive answers through both of its views alike.
template <class T>
void ExpectContracts(T& object, const void* mainView, const char* mainName) {
    // The second view is the object's IPropertiesGetter base. Every query must give the same
    // pointers through it as through the main contract.
    auto* props = static_cast<IPropertiesGetter*>(&object);
    for (IContract* view : {static_cast<IContract*>(props), static_cast<IContract*>(
                                                                static_cast<IContract*>(const_cast<void*>(mainView)))}) {
        EXPECT_EQ(view->QueryContract(mainName), mainView);
        // The base contract name resolves to the main view.
        EXPECT_EQ(view->QueryContract("N4ZEL89IContractE"), mainView);
        EXPECT_EQ(view->QueryContract("N4ZEL817IPropertiesGetterE"), static_cast<const void*>(props));
        EXPECT_EQ(view->QueryConstContract("N4ZEL817IPropertiesGetterE"), static_cast<const void*>(props));
        // Null, the empty string and other names must all give null. Any one that equals the main
        // name is skipped.
        for (const char* miss : {static_cast<const char*>(nullptr), "n4zel810irectanglee", "N4ZEL810IRectangle",
                                 "N4ZEL812IDestroyableE", ""}) {
            if (miss != nullptr && std::strcmp(miss, mainName) == 0) continue;
            EXPECT_EQ(view->QueryContract(miss), nullptr) << (miss ? miss : "(null)");
        }
    }
}

TEST(VisualPrimitives, ContractsAnswerTheSameThroughEitherView) {
    VisualPrimitives::Rectangle rectangle(RectangleF(0.1, 0.2, 0.3, 0.4));
    ExpectContracts(rectangle, static_cast<IRectangle*>(&rectangle), "N4ZEL810IRectangleE");
    // An open polyline of type 1 with no points.
    VisualPrimitives::Polyline polyline(1, false, {});
    ExpectContracts(polyline, static_cast<IPolyline*>(&polyline), "N4ZEL89IPolylineE");
    // A 2 by 2 mask whose four pixel bytes come from the string.
    VisualPrimitives::Mask mask(2u, 2u, "abcd");
    ExpectContracts(mask, static_cast<IMask*>(&mask), "N4ZEL85IMaskE");
}

struct GetterCase {
    const char* name;
    const char* property;
    const char* asked;  // "int", "bool", "double"
    result_t expected;
};
void PrintTo(const GetterCase& c, std::ostream* os) { *os << c.name; }

class PropertyGetters : public ::testing::TestWithParam<GetterCase> {};

TEST_P(PropertyGetters, GiveCodeAndValue) {
    const GetterCase& c = GetParam();
    VisualPrimitives::Rectangle rectangle(RectangleF(), SampleProperties());
    const IPropertiesGetter& getter = rectangle;
    // Each output starts at a sentinel (99, false or 9.0), so a getter that writes on failure is
    // caught.
    result_t result = -1;
    if (std::string(c.asked) == "int") {
        int32_t value = 99;
        result = getter.GetValue(c.property, &value);
        // On success the integer is the sample's -7; on failure the sentinel 99 must remain.
        EXPECT_EQ(value, c.expected == ENotError ? -7 : 99);
    } else if (std::string(c.asked) == "bool") {
        bool_t value = false;
        result = getter.GetValue(c.property, &value);
        EXPECT_EQ(value, c.expected == ENotError);
    } else {
        double_t value = 9.0;
        result = getter.GetValue(c.property, &value);
        EXPECT_EQ(value, c.expected == ENotError ? 0.25 : 9.0);
    }
    EXPECT_EQ(result, c.expected);
}

// There is no conversion between types: a flag cannot be read as an integer nor an integer as a
// real. Names must match exactly, including case, and a null name is an invalid parameter.
const GetterCase kGetterCases[] = {
    {"IntAsInt", "int", "int", ENotError},
    {"BoolAsBool", "flag", "bool", ENotError},
    {"DoubleAsDouble", "real", "double", ENotError},
    {"BoolAsInt", "flag", "int", EInvalidPropertyType},
    {"IntAsDouble", "int", "double", EInvalidPropertyType},
    {"TextAsInt", "text", "int", EInvalidPropertyType},
    {"UnknownName", "missing", "int", ENoSuchProperty},
    {"OtherCaseName", "Int", "int", ENoSuchProperty},
    {"NullName", nullptr, "int", EInvalidParams},
    {"NullNameDouble", nullptr, "double", EInvalidParams},
};
INSTANTIATE_TEST_SUITE_P(Table, PropertyGetters, ::testing::ValuesIn(kGetterCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PropertyGetters, NullResultPointersGiveInvalidParams) {
    // A mask with zero size and no pixels still answers property queries.
    VisualPrimitives::Mask mask(0u, 0u, nullptr, SampleProperties());
    const IPropertiesGetter& getter = mask;
    EXPECT_EQ(getter.GetValue("int", static_cast<int32_t*>(nullptr)), EInvalidParams);
    EXPECT_EQ(getter.GetValue("flag", static_cast<bool_t*>(nullptr)), EInvalidParams);
    EXPECT_EQ(getter.GetValue("real", static_cast<double_t*>(nullptr)), EInvalidParams);
    char buffer[8];
    // A null size pointer is invalid even when a buffer is given.
    EXPECT_EQ(getter.GetValue("text", buffer, nullptr), EInvalidParams);
}

TEST(PropertyGetters, TextFollowsSizeQueryProtocol) {
    VisualPrimitives::Polyline polyline(2, true, {}, SampleProperties());
    const IPropertiesGetter& getter = polyline;

    uint32_t size = 0;
    // The size counts the terminating NUL, so "abc" needs 4. With size 0 the call reports too
    // small and writes the size it needs.
    EXPECT_EQ(getter.GetValue("text", nullptr, &size), EBufferTooSmall);
    EXPECT_EQ(size, 4u);

    char buffer[8];
    std::memset(buffer, 'x', sizeof buffer);
    size = 3;
    // A size of 3 is too small. The buffer must stay untouched, which the 'x' fill shows.
    EXPECT_EQ(getter.GetValue("text", buffer, &size), EBufferTooSmall);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(std::string(buffer, sizeof buffer), "xxxxxxxx");

    size = 4;
    EXPECT_EQ(getter.GetValue("text", buffer, &size), ENotError);
    EXPECT_EQ(size, 4u);
    // With size 4, "abc" and its NUL are written and byte 4 keeps its 'x'.
    EXPECT_EQ(std::string(buffer, 5), std::string("abc\0x", 5));

    size = 8;
    EXPECT_EQ(getter.GetValue("int", buffer, &size), EInvalidPropertyType);
    EXPECT_EQ(getter.GetValue("missing", buffer, &size), ENoSuchProperty);
    EXPECT_EQ(getter.GetValue(nullptr, buffer, &size), EInvalidParams);
    // The failing calls leave the size as it was.
    EXPECT_EQ(size, 8u);
    // A length that would fit, without a buffer.
    EXPECT_EQ(getter.GetValue("text", nullptr, &size), EInvalidParams);
}

TEST(PropertyGetters, EmptyTextNeedsOneByte) {
    // An empty text still needs one byte for its NUL.
    VisualPrimitives::Rectangle rectangle(RectangleF(), {{"empty", std::string()}});
    uint32_t size = 0;
    EXPECT_EQ(rectangle.GetValue("empty", nullptr, &size), EBufferTooSmall);
    EXPECT_EQ(size, 1u);
    std::string out = "old";
    // The helper reads an empty text into an empty string.
    EXPECT_EQ(VisualPrimitives::GetStringProperty(&rectangle, "empty", out), ENotError);
    EXPECT_EQ(out, "");
}

// The helper copies text into the string, and its size is 3 with no trailing NUL.
TEST(GetStringProperty, ReadsTextAndPassesOtherCodesOn) {
    VisualPrimitives::Rectangle rectangle(RectangleF(), SampleProperties());
    std::string out = "old";
    EXPECT_EQ(VisualPrimitives::GetStringProperty(&rectangle, "text", out), ENotError);
    EXPECT_EQ(out, "abc");
    EXPECT_EQ(out.size(), 3u);

    out = "old";
    EXPECT_EQ(VisualPrimitives::GetStringProperty(&rectangle, "int", out), EInvalidPropertyType);
    EXPECT_EQ(VisualPrimitives::GetStringProperty(&rectangle, "missing", out), ENoSuchProperty);
    EXPECT_EQ(VisualPrimitives::GetStringProperty(&rectangle, nullptr, out), EInvalidParams);
    // A null object gives a general error, and no failing call changes the output string.
    EXPECT_EQ(VisualPrimitives::GetStringProperty(nullptr, "text", out), EGeneralError);
    EXPECT_EQ(out, "old");
}

TEST(RectangleEnumerator, WalksLikeTheHostExpects) {
    VisualPrimitives::RectangleEnumerator single{VisualPrimitives::Rectangle(RectangleF(0.1, 0.2, 0.3, 0.4))};
    IRectangleEnumerator& e = single;
    // Before the first MoveNext there is no current element.
    EXPECT_EQ(e.Current(), nullptr);
    EXPECT_TRUE(e.MoveNext());
    IRectangle* first = e.Current();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetRectangle().top, 0.2);
    EXPECT_FALSE(e.MoveNext());
    // After the last element, MoveNext returns false and Current stays on the last one.
    EXPECT_EQ(e.Current(), first);
    EXPECT_FALSE(e.MoveNext());
    // Reset goes back to before the first element, so the walk starts over.
    e.Reset();
    EXPECT_EQ(e.Current(), nullptr);
    EXPECT_TRUE(e.MoveNext());
    EXPECT_EQ(e.Current(), first);

    EXPECT_EQ(e.QueryContract("N4ZEL820IRectangleEnumeratorE"), static_cast<void*>(&e));
    EXPECT_EQ(e.QueryContract("N4ZEL89IContractE"), static_cast<void*>(&e));
    // The enumerator itself does not answer for the properties contract.
    EXPECT_EQ(e.QueryContract("N4ZEL817IPropertiesGetterE"), nullptr);

    VisualPrimitives::RectangleEnumerator empty;
    EXPECT_FALSE(empty.MoveNext());
    EXPECT_EQ(empty.Current(), nullptr);
}

TEST(RectangleEnumerator, GivesRectanglesInOrderWithTheirProperties) {
    // The properties of each element are reached by querying the current rectangle for its
    // properties contract.
    VisualPrimitives::RectangleEnumerator e{VisualPrimitives::Rectangle(RectangleF(0.1, 0, 0, 0), {{"n", 1}}),
                                            VisualPrimitives::Rectangle(RectangleF(0.2, 0, 0, 0), {{"n", 2}})};
    for (int32_t expected : {1, 2}) {
        ASSERT_TRUE(e.MoveNext());
        auto* props = static_cast<IPropertiesGetter*>(e.Current()->QueryContract("N4ZEL817IPropertiesGetterE"));
        ASSERT_NE(props, nullptr);
        int32_t n = 0;
        EXPECT_EQ(props->GetValue("n", &n), ENotError);
        EXPECT_EQ(n, expected);
        // 0.1 * 2 gives exactly the double 0.2, so exact comparison holds for both elements.
        EXPECT_EQ(e.Current()->GetRectangle().left, 0.1 * expected);
    }
}

TEST(GeometryCollection, WalksInNameOrder) {
    // Built from name and rectangle pairs given out of order. The walk follows name order, so "a"
    // (left 1) comes first.
    CollectionUtils::GeometryCollection<IRectangleEnumerator, CollectionUtils::Rectangle, IRectangle> collection(
        {{"b", CollectionUtils::Rectangle(RectangleF(2, 0, 0, 0))},
         {"a", CollectionUtils::Rectangle(RectangleF(1, 0, 0, 0))}});
    EXPECT_EQ(collection.Current(), nullptr);
    ASSERT_TRUE(collection.MoveNext());
    EXPECT_EQ(collection.Current()->GetRectangle().left, 1.0);
    ASSERT_TRUE(collection.MoveNext());
    EXPECT_EQ(collection.Current()->GetRectangle().left, 2.0);
    EXPECT_FALSE(collection.MoveNext());
    // Past the end, Current stays on the last element, as in the rectangle enumerator.
    EXPECT_EQ(collection.Current()->GetRectangle().left, 2.0);
    collection.Reset();
    EXPECT_EQ(collection.Current(), nullptr);
    EXPECT_EQ(collection.QueryContract("N4ZEL820IRectangleEnumeratorE"), static_cast<void*>(&collection));
    // The collection answers for the enumerator contract but not for the element contract.
    EXPECT_EQ(collection.QueryContract("N4ZEL810IRectangleE"), nullptr);
}

TEST(Polyline, WalksPointsAndKeepsShape) {
    VisualPrimitives::Polyline polyline(2, true, {PointF(0.5, 0.25), PointF(1, 0)});
    EXPECT_EQ(polyline.GetType(), 2);
    EXPECT_TRUE(polyline.IsClosed());
    // Before the first point, and again after Reset, Current gives the point (-1, -1).
    EXPECT_EQ(polyline.Current(), PointF(-1.0, -1.0));
    EXPECT_TRUE(polyline.MoveNext());
    EXPECT_EQ(polyline.Current(), PointF(0.5, 0.25));
    EXPECT_TRUE(polyline.MoveNext());
    EXPECT_FALSE(polyline.MoveNext());
    EXPECT_EQ(polyline.Current(), PointF(1, 0));
    polyline.Reset();
    EXPECT_EQ(polyline.Current(), PointF(-1.0, -1.0));
}

TEST(TextForms, RectangleAndPolyline) {
    // Coordinates are written with six significant digits, so 0.1234567 becomes 0.123457 and 1e-7
    // becomes 1e-07.
    EXPECT_EQ(VisualPrimitives::RectangleToString(VisualPrimitives::Rectangle(RectangleF(0.5, 0.1234567, 1, 1e-7))),
              "0.5 0.123457 1 1e-07");
    // A letter code chosen by type and closed flag comes first, then each point as x,y, all
    // separated by spaces.
    EXPECT_EQ(VisualPrimitives::PolylineToString(
                  VisualPrimitives::Polyline(2, true, {PointF(0.5, 0.25), PointF(1, 0)})),
              "RC 0.5,0.25 1,0");
    EXPECT_EQ(VisualPrimitives::PolylineToString(VisualPrimitives::Polyline(1, false, {PointF(0, 0)})), "L 0,0");
    // With no points only the code is written. Type 7 closed, at 842, gives just "C" before its
    // point.
    EXPECT_EQ(VisualPrimitives::PolylineToString(VisualPrimitives::Polyline(3, false, {})), "B");
    EXPECT_EQ(VisualPrimitives::PolylineToString(VisualPrimitives::Polyline(7, true, {PointF(-1, 2)})), "C -1,2");
}

TEST(Mask, HoldsPixelsFromEitherSource) {
    const uint8_t pixels[] = {1, 2, 3, 4, 5, 6};
    VisualPrimitives::Mask copied(3u, 2u, pixels);
    EXPECT_EQ(copied.GetSize().width, 3);
    EXPECT_EQ(copied.GetSize().height, 2);
    ASSERT_NE(copied.GetData(), nullptr);
    // Raw pixels are copied: the data is equal but sits at another address.
    EXPECT_NE(copied.GetData(), pixels);
    EXPECT_EQ(std::vector<uint8_t>(copied.GetData(), copied.GetData() + 6), std::vector<uint8_t>(pixels, pixels + 6));

    std::vector<uint8_t> owned{9, 8};
    const uint8_t* data = owned.data();
    VisualPrimitives::Mask taken(2, 1, std::move(owned));
    // A moved-in vector keeps its buffer, so the data pointer is the vector's own.
    EXPECT_EQ(taken.GetData(), data);

    // A zero width or a null pixel pointer gives no data, while the size is still kept.
    VisualPrimitives::Mask noWidth(0u, 5u, pixels);
    EXPECT_EQ(noWidth.GetData(), nullptr);
    EXPECT_EQ(noWidth.GetSize().height, 5);
    VisualPrimitives::Mask noPixels(2u, 2u, nullptr);
    EXPECT_EQ(noPixels.GetData(), nullptr);
}

}  // namespace
