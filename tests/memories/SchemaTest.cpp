/*
 * Checks the field table of the settings schema against literal lists. It covers which texts name
 * a memory and the nineteen fields of a memory in save order, split into thirteen texts and six
 * flags. It also covers the full GeneralSettings column list of five memories followed by four
 * globals, the thirty-eight fields an import copies, and how each PedalEvents row points into a
 * memory's fields. A change to field order or naming in the schema shows up here before it reaches
 * a database.
 */
#include "memories/DataSource.h"
#include "memories/Schema.h"
#include "memories/Upgrade.h"

#include <gtest/gtest.h>

using namespace memories;

// MemoryNumberOf must return 1 to 5 only for those exact single-digit texts and 0 for everything
// else. The cases cover empty text, padding on either side, a leading zero, a sign and a fullwidth
// digit, so a parse that trims or converts loosely would fail.
TEST(Schema, MemoryNumberOfAcceptsExactlyOneToFive)
{
    const struct { const char *text; int n; } cases[] = {
        {"1", 1}, {"2", 2}, {"3", 3}, {"4", 4}, {"5", 5},
        {"", 0}, {"0", 0}, {"6", 0}, {"7", 0}, {" 1", 0}, {"1 ", 0}, {"01", 0}, {"+1", 0}, {"１", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MemoryNumberOf(QString::fromUtf8(c.text)), c.n) << "text '" << c.text << "'";
}

TEST(Schema, MemoryThreeFieldsInSaveOrder)
{
    // Nineteen names: six pedal sequences (pressed left, center and right, then their releases),
    // the memory name, six pedal functions in that same order, then six repeat flags grouped by
    // pedal with pressed before released.
    const QStringList expected = {
        "LeftPedalMemory3", "CenterPedalMemory3", "RightPedalMemory3", "ReleaseLeftPedalMemory3",
        "ReleaseCenterPedalMemory3", "ReleaseRightPedalMemory3", "Memory3Name", "LeftPedalFunction3",
        "CenterPedalFunction3", "RightPedalFunction3", "ReleaseLeftPedalFunction3",
        "ReleaseCenterPedalFunction3", "ReleaseRightPedalFunction3", "LeftPedalPressedRepeat3",
        "LeftPedalReleasedRepeat3", "CenterPedalPressedRepeat3", "CenterPedalReleasedRepeat3",
        "RightPedalPressedRepeat3", "RightPedalReleasedRepeat3"};
    EXPECT_EQ(MemoryFieldNames(3), expected);
    // The first thirteen entries are the text fields and the last six are the flags; for example
    // mid(13) yields indices 13 to 18, the six Repeat names.
    EXPECT_EQ(MemoryTextFieldNames(3), expected.mid(0, 13));
    EXPECT_EQ(MemoryFlagFieldNames(3), expected.mid(13));
}

TEST(Schema, OutOfRangeMemoryHasNoFields)
{
    // Memory numbers outside 1..5, including 0 and negatives, give an empty list rather than names
    // with an out-of-range suffix.
    for (int n : {0, 6, -1})
        EXPECT_TRUE(MemoryFieldNames(n).isEmpty()) << n;
}

TEST(Schema, GeneralSettingsIsFiveMemoriesThenTheGlobals)
{
    const QStringList all = GeneralSettingsFieldNames();
    // Five memories of 19 fields give 95 names; MemorySelection, USBorSerial, SerialPort and OEM
    // bring the total to 99.
    ASSERT_EQ(all.size(), 5 * 19 + 4);
    for (int n = 1; n <= 5; ++n)
        EXPECT_EQ(all.mid((n - 1) * 19, 19), MemoryFieldNames(n)) << n;
    EXPECT_EQ(all.mid(95), QStringList({"MemorySelection", "USBorSerial", "SerialPort", "OEM"}));
    // removeDuplicates returns how many entries it dropped, so 0 proves every column name is
    // distinct.
    QStringList unique = all;
    EXPECT_EQ(unique.removeDuplicates(), 0);
    // OEM is never read: nothing uses it.
    EXPECT_EQ(KnownFieldNames("GeneralSettings"), all.mid(0, 98));
    EXPECT_EQ(KnownFieldNames("RevisionInfo"), QStringList({"Revision"}));
    // A table name the schema does not describe yields an empty list rather than an error.
    EXPECT_TRUE(KnownFieldNames("sqlite_master").isEmpty());
}

TEST(Schema, ImportCopiesThirtyEightFieldsInOrder)
{
    const QStringList f = ImportedFieldNames();
    // 38 is the two connection globals, plus five memories of seven fields (the name and six
    // sequences), plus MemorySelection: 2 + 35 + 1.
    ASSERT_EQ(f.size(), 38);
    EXPECT_EQ(f[0], "USBorSerial");
    EXPECT_EQ(f[1], "SerialPort");
    // Within each imported memory the name comes first and then the six sequences, unlike
    // MemoryFieldNames, where the name sits after the sequences.
    EXPECT_EQ(f.mid(2, 7), QStringList({"Memory1Name", "LeftPedalMemory1", "CenterPedalMemory1",
                                        "RightPedalMemory1", "ReleaseLeftPedalMemory1",
                                        "ReleaseCenterPedalMemory1", "ReleaseRightPedalMemory1"}));
    // Each memory takes seven slots, so memory k starts at 2 + 7*(k-1): memory 2 at index 9, and
    // memory 5 ends at 2 + 35 - 1 = 36.
    EXPECT_EQ(f[9], "Memory2Name");
    EXPECT_EQ(f[36], "ReleaseRightPedalMemory5");
    EXPECT_EQ(f[37], "MemorySelection");
    // Functions and repeat flags are never imported, and every imported name must also be a column
    // of the program's table.
    for (const QString &name : f) {
        EXPECT_FALSE(name.contains("Function") || name.contains("Repeat")) << name.toStdString();
        EXPECT_TRUE(GeneralSettingsFieldNames().contains(name)) << name.toStdString();
    }
}

// Each pedal event's rows name its own fields: the sequence, the description
// and the repeat flag of the same pedal and direction.
TEST(Schema, ThePedalEventsTableMatchesTheFieldsOfAMemory)
{
    const QStringList texts = MemoryTextFieldNames(1);
    const QStringList flags = MemoryFlagFieldNames(1);
    ASSERT_EQ(texts.size(), MemoryTextCount);
    ASSERT_EQ(flags.size(), MemoryFlagCount);
    ASSERT_EQ(MemoryFieldNames(1).size(), MemoryFieldCount);
    EXPECT_EQ(texts[MemoryNameRow], "Memory1Name");
    // Rows run left, center, right, each pressed (upper-case code) before released (lower-case
    // code). That is the order of the flag fields, so flags[i] lines up with row i.
    const struct {
        const char *code, *sequence, *description, *flag, *caption;
    } want[PedalEventCount] = {
        {"L", "LeftPedalMemory1", "LeftPedalFunction1", "LeftPedalPressedRepeat1", "Left Pedal Pressed"},
        {"l", "ReleaseLeftPedalMemory1", "ReleaseLeftPedalFunction1", "LeftPedalReleasedRepeat1", "Left Pedal Released"},
        {"C", "CenterPedalMemory1", "CenterPedalFunction1", "CenterPedalPressedRepeat1", "Center Pedal Pressed"},
        {"c", "ReleaseCenterPedalMemory1", "ReleaseCenterPedalFunction1", "CenterPedalReleasedRepeat1",
         "Center Pedal Released"},
        {"R", "RightPedalMemory1", "RightPedalFunction1", "RightPedalPressedRepeat1", "Right Pedal Pressed"},
        {"r", "ReleaseRightPedalMemory1", "ReleaseRightPedalFunction1", "RightPedalReleasedRepeat1",
         "Right Pedal Released"},
    };
    for (int i = 0; i < PedalEventCount; ++i) {
        const PedalEventRow &row = PedalEvents[i];
        SCOPED_TRACE(row.code);
        EXPECT_STREQ(row.code, want[i].code);
        // row.sequence and row.description index the text fields, not the full field list, while
        // the flag is found by the row's own position.
        EXPECT_EQ(texts[row.sequence], want[i].sequence);
        EXPECT_EQ(texts[row.description], want[i].description);
        EXPECT_EQ(flags[i], want[i].flag);
        EXPECT_STREQ(row.caption, want[i].caption);
    }
}
