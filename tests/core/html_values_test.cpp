#include "htmlview/HtmlValues.h"
#include "htmlview/PageBreaks.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace qv {
namespace {

TEST(HtmlValues, ColoursAsThePagesWriteThem) {
    const struct {
        const char* value;
        std::optional<uint32_t> rgb;
    } cases[] = {
        {"b1dcbb", 0xB1DCBB},   {"DDDDDD", 0xDDDDDD},
        {"#EEEEFF", 0xEEEEFF},  {"#000088", 0x000088},
        {"Black", 0x000000},    {" white ", 0xFFFFFF},
        {"#abc", 0xAABBCC},     {"FF0000", 0xFF0000},
        {"000000", 0x000000},   {"chucknorris", 0xC00000},
        {"#1234567", 0x124570}, {"LightGoldenRodYellow", 0xFAFAD2},
        {"", std::nullopt},     {"transparent", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseHtmlColor(c.value), c.rgb) << c.value;
}

TEST(HtmlValues, LengthsAndFontSizes) {
    EXPECT_EQ(ParseHtmlLength("100%")->value, 100);
    EXPECT_TRUE(ParseHtmlLength("100%")->percent);
    EXPECT_EQ(ParseHtmlLength(" 5px ")->value, 5);
    EXPECT_FALSE(ParseHtmlLength("5")->percent);
    EXPECT_FALSE(ParseHtmlLength("wide").has_value());
    EXPECT_EQ(ParseHtmlInteger("5"), 5);
    EXPECT_FALSE(ParseHtmlInteger("50%").has_value());

    const struct {
        const char* value;
        std::optional<int> level;
    } sizes[] = {{"+1", 4}, {"+3", 6}, {"-1", 2}, {"-2", 1},        {"-3", 1},
                 {"1", 1},  {"7", 7},  {"9", 7},  {"+99999999", 7}, {"x", std::nullopt}};
    for (const auto& c : sizes)
        EXPECT_EQ(ParseHtmlFontSize(c.value), c.level) << c.value;
    EXPECT_EQ(HtmlFontSizeFactor(3), 1.0);
    EXPECT_GT(HtmlFontSizeFactor(6), HtmlFontSizeFactor(4));
}

std::vector<VerticalExtent> Rows(int count, double height) {
    std::vector<VerticalExtent> rows;
    for (int i = 0; i < count; ++i)
        rows.push_back({i * height, (i + 1) * height});
    return rows;
}

TEST(PageBreaker, BreaksBetweenRowsAndCutsOnlyWhatCannotFit) {
    const PageBreaker rows(Rows(10, 30));
    EXPECT_EQ(rows.PageTops(300, 100), (std::vector<double>{0, 90, 180, 270}));
    EXPECT_EQ(rows.PageTops(300, 300), (std::vector<double>{0}));

    // A row taller than a page is cut at the page end; the rows after it break normally.
    const PageBreaker tall({{0, 20}, {20, 250}, {250, 270}});
    EXPECT_EQ(tall.PageTops(270, 100), (std::vector<double>{0, 20, 120, 220}));

    // Overlapping extents (cells of one row, lines beside an image) count as one.
    const PageBreaker overlapping({{5, 60}, {50, 120}, {10, 20}, {130, 140}});
    EXPECT_EQ(overlapping.PageTops(140, 100), (std::vector<double>{0, 5, 105}));
}

// A table's header row is printed again above the rest of the table on every later page, which
// then holds that much less; below the table, and for a band too tall to repeat, nothing is.
TEST(PageBreaker, RepeatedHeaderRowTakesItsRoomOnLaterPages) {
    std::vector<VerticalExtent> rows = Rows(10, 30);
    rows.push_back({300, 330}); // a line after the table
    const PageBreaker table(rows, {{{0, 30}, 300}});
    std::vector<std::string> got;
    for (const PrintedSlice& slice : table.Slices(330, 130))
        got.push_back(std::to_string(static_cast<int>(slice.top)) + "-" +
                      std::to_string(static_cast<int>(slice.bottom)) + (slice.band ? "+h" : ""));
    EXPECT_EQ(got, (std::vector<std::string>{"0-120", "120-210+h", "210-300+h", "300-330"}));
    const PageBreaker below(rows, {{{0, 30}, 90}});
    EXPECT_FALSE(below.Slices(330, 130)[1].band);
    EXPECT_FALSE(PageBreaker(rows, {{{0, 60}, 300}}).Slices(330, 200)[1].band);
}

TEST(PageBreaker, PageCountGrowsLinearlyWithTheRows) {
    const auto pages = [](int rows) {
        return PageBreaker(Rows(rows, 17)).PageTops(rows * 17.0, 970).size();
    };
    EXPECT_EQ(pages(2000), 36U); // 57 rows a page
    EXPECT_EQ(pages(4000), 71U);
    EXPECT_EQ(pages(20000), 351U);
}

} // namespace
} // namespace qv
