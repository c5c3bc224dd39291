// The settings dialog's rules that need no window: the mark table with its counter and row
// checks, the number fields, the colour form and the digit filter.

#include "common/Cp1251.h"
#include "settings/MarkTable.h"
#include "settings/SetupRules.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

// A table as the dialog fills it from a scale.
MarkTable TableOf(const std::vector<MarkRow>& rows) {
    // The count is set before any cell is written, and cells are numbered from 1, so rows[0] lands
    // in row 1 and a table of n rows fills rows 1 to n.
    MarkTable table;
    table.SetCount(static_cast<int>(rows.size()));
    for (size_t i = 0; i < rows.size(); ++i)
        table.SetCell(static_cast<int>(i + 1), rows[i]);
    return table;
}

// Four marks with thresholds rising 0, 33, 66, 99; the order checks below compare against these
// numbers.
const std::vector<MarkRow> SchoolScale = {{"2", "0"}, {"3", "33"}, {"4", "66"}, {"5", "99"}};

// The two lists TakeScale writes into Settings, paired by position: desc[i] goes with proc[i].
struct Scale {
    std::vector<std::string> desc;
    std::vector<std::string> proc;
};

// A fresh Settings is used, so only what MarkTable::TakeScale writes shows up in the result.
Scale TakeScale(const MarkTable& table) {
    Settings settings;
    table.TakeScale(settings);
    return {settings.MarkDesc, settings.MarkProc};
}

// Row 5 stays empty when the count is raised to 5, so it is dropped and four rows remain. Lowering
// to 3 and raising back to 4 brings back row 4's "5"/"99", so hidden rows keep their cells.
TEST(MarkTable, CounterShapesTheScale) {
    const struct {
        const char* name;
        std::vector<int> counts; // the counter's values in turn
        Scale expected;
    } cases[] = {
        {"lowered to 3", {3}, {{"2", "3", "4"}, {"0", "33", "66"}}},
        {"raised to 5, row 5 left empty", {5}, {{"2", "3", "4", "5"}, {"0", "33", "66", "99"}}},
        {"a row hidden and shown again keeps its cells",
         {3, 4},
         {{"2", "3", "4", "5"}, {"0", "33", "66", "99"}}},
        {"lowered to 2", {2}, {{"2", "3"}, {"0", "33"}}},
    };
    for (const auto& c : cases) {
        MarkTable table = TableOf(SchoolScale);
        // Each change of the count also moves the selection to the new last row.
        for (const int count : c.counts) {
            table.SetCount(count);
            EXPECT_EQ(table.Selected(), count) << c.name << ": the last row is selected";
        }
        const Scale scale = TakeScale(table);
        EXPECT_EQ(scale.desc, c.expected.desc) << c.name;
        EXPECT_EQ(scale.proc, c.expected.proc) << c.name;
    }
}

// A row goes when either cell is empty: row 2 has both empty and row 4 has no percent, so five
// rows give three.
TEST(MarkTable, RowsWithAnEmptyCellAreDropped) {
    const MarkTable table = TableOf({{"2", "0"}, {"", ""}, {"4", "66"}, {"5", ""}, {"6", "99"}});
    const Scale scale = TakeScale(table);
    EXPECT_EQ(scale.desc, (std::vector<std::string>{"2", "4", "6"}));
    EXPECT_EQ(scale.proc, (std::vector<std::string>{"0", "66", "99"}));
}

// A percent must be strictly above the row directly above it. With row 2 at "33", row 3 accepts
// "34" and refuses "33" and "10". Row 2 accepts "80" even though row 3 holds "66", because the row
// below is not compared.
TEST(MarkTable, StoringARowChecksBlanksAndTheRowAboveOnly) {
    const struct {
        const char* name;
        std::vector<MarkRow> rows;
        int selected;
        std::string proc;
        std::string desc;
        MarkRowCheck expected;
    } cases[] = {
        {"row 1 takes any percent", SchoolScale, 1, "95", "1", MarkRowCheck::Stored},
        {"equal to the row above", SchoolScale, 3, "33", "x", MarkRowCheck::NotAscending},
        {"below the row above", SchoolScale, 3, "10", "x", MarkRowCheck::NotAscending},
        {"above the row above", SchoolScale, 3, "34", "x", MarkRowCheck::Stored},
        {"above the row below too", SchoolScale, 2, "80", "x", MarkRowCheck::Stored},
        {"blank percent", SchoolScale, 2, " \t", "x", MarkRowCheck::EmptyField},
        {"blank description", SchoolScale, 1, "0", "  ", MarkRowCheck::EmptyField},
        {"empty percent on row 1", SchoolScale, 1, "", "2", MarkRowCheck::EmptyField},
        {"blank inside the percent", SchoolScale, 3, "4 0", "x", MarkRowCheck::PercentNotNumber},
        {"row above left empty",
         {{"2", "0"}, {"", ""}, {"", ""}},
         3,
         "50",
         "x",
         MarkRowCheck::AboveNotNumber},
        {"no rows at all", {}, 0, "10", "x", MarkRowCheck::NoRow},
    };
    for (const auto& c : cases) {
        MarkTable table = TableOf(c.rows);
        table.Select(c.selected);
        // This copy lets a refused store be shown to leave the cell as it was; the rows are
        // 1-based, hence the selected - 1 below.
        const std::vector<MarkRow> before = c.rows;
        EXPECT_EQ(table.StoreSelected(c.proc, c.desc), c.expected) << c.name;
        if (c.expected == MarkRowCheck::Stored) {
            EXPECT_EQ(table.Row(c.selected).Proc, c.proc) << c.name;
            EXPECT_EQ(table.Row(c.selected).Desc, c.desc) << c.name;
        } else if (c.selected > 0) {
            EXPECT_EQ(table.Row(c.selected).Proc, before[c.selected - 1].Proc) << c.name;
        }
    }
}

// Leading and trailing blanks in a description are stored as typed; only an all-blank field is
// refused.
TEST(MarkTable, StoredTextsKeepTheirBlanks) {
    MarkTable table = TableOf(SchoolScale);
    table.Select(1);
    ASSERT_EQ(table.StoreSelected("0", Utf8ToCp1251(" неуд ")), MarkRowCheck::Stored);
    EXPECT_EQ(table.Row(1).Desc, Utf8ToCp1251(" неуд "));
}

// Selection is kept within 1 to Count (0 becomes 1, 9 becomes 4), and the count cannot go past
// MaxCount.
TEST(MarkTable, SelectionStaysWithinTheRows) {
    MarkTable table = TableOf(SchoolScale);
    table.Select(0);
    EXPECT_EQ(table.Selected(), 1);
    table.Select(9);
    EXPECT_EQ(table.Selected(), 4);
    table.SetCount(MarkTable::MaxCount + 5);
    EXPECT_EQ(table.Count(), MarkTable::MaxCount);
}

// Only an optional minus followed by digits is a number: blanks, a plus sign or trailing letters
// give none. 2147483648 is one past the largest int, so it gives none as well.
TEST(SetupRules, FieldNumbers) {
    const struct {
        const char* text;
        std::optional<int> expected;
    } cases[] = {
        {"20", 20},
        {"0", 0},
        {"-3", -3},
        {"", std::nullopt},
        {" ", std::nullopt},
        {" 5", std::nullopt},
        {"5 ", std::nullopt},
        {"1 0", std::nullopt},
        {"12a", std::nullopt},
        {"+5", std::nullopt},
        {"2147483648", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseFieldNumber(c.text), c.expected) << '"' << c.text << '"';
}

// Each component becomes two zero-padded hex digits in red, green, blue order, so a blue of 0x0f
// gives "00000F".
TEST(SetupRules, ColoursAreSixUpperCaseDigitsRedFirst) {
    EXPECT_EQ(ColourText(255, 0, 0), "FF0000");
    EXPECT_EQ(ColourText(0xb1, 0xdc, 0xbb), "B1DCBB");
    EXPECT_EQ(ColourText(0, 0, 0x0f), "00000F");
}

// Only ASCII digits count, along with blank, backspace and tab. DEL, signs, letters and the
// Arabic-Indic three are refused.
TEST(SetupRules, DigitFilterLetsDigitsControlsAndTheBlankPass) {
    for (const char32_t typed : {U'0', U'5', U'9', U' ', U'\b', U'\t'})
        EXPECT_TRUE(DigitFilterPasses(typed)) << static_cast<unsigned>(typed);
    for (const char32_t typed : {U'a', U'-', U'.', U'+', U'\x7f', U'й', U'٣'})
        EXPECT_FALSE(DigitFilterPasses(typed)) << static_cast<unsigned>(typed);
}

} // namespace
} // namespace qv
