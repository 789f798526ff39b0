#include "protocol/ZscText.h"

#include <gtest/gtest.h>

namespace quvo {
namespace {

TEST(WireTextTest, FieldsHoldTextAndTerminatorWithinTheirUnits) {
    char16_t field[8];
    std::u16string text;
    ASSERT_TRUE(StoreWireText(u"1234567", field, 8));
    ASSERT_TRUE(LoadWireText(field, 8, text));
    EXPECT_EQ(text, u"1234567");

    EXPECT_FALSE(StoreWireText(u"12345678", field, 8));  // no room for the terminator
    EXPECT_EQ(field[0], 0);
    EXPECT_FALSE(StoreWireText(std::u16string(u"ab\0c", 4), field, 8));

    for (char16_t& unit : field) {
        unit = u'x';
    }
    EXPECT_FALSE(LoadWireText(field, 8, text));
    field[7] = 0;
    EXPECT_TRUE(LoadWireText(field, 8, text));
    EXPECT_EQ(text, u"xxxxxxx");
}

}  // namespace
}  // namespace quvo
