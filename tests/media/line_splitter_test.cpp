/*
 * Checks LineSplitter, which cuts one line of a contact file into fields by a delimiter string and
 * handles quoted fields. The tests cover a table of lines with their expected fields, the error
 * flag as successive lines are split, and the refusal of an empty delimiter. Each check sets the
 * delimiter first, then the source line, and only then reads fieldList, error and sourceString.
 */
#include "media/line_splitter.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace norvale::media {
namespace {

using Fields = std::vector<std::string>;

// A field that opens with a quote runs to a quote followed directly by the whole delimiter, or to
// the end of the line. Doubled quotes inside it are not collapsed. A quote inside an unquoted
// field is plain text. One final delimiter adds no field, so "a,b," gives two fields, while "a,,"
// gives "a" and one empty field.
TEST(LineSplitter, SplitsLinesAsContactFilesAreWritten) {
    const struct {
        const char* name;
        std::string delimiter;
        std::string line;
        Fields want;
    } cases[] = {
        {"plain fields", ",", "Smith,Jones,Brown", {"Smith", "Jones", "Brown"}},
        {"quoted field holding the delimiter", ",", "Smith,\"Daily News, Inc.\",Editor",
         {"Smith", "Daily News, Inc.", "Editor"}},
        {"quoted field ending the line", ",", "a,\"b c\"", {"a", "b c"}},
        {"quoted field without a closing quote takes the rest", ",", "a,\"b,c",
         {"a", "b,c"}},
        {"doubled quotes stay doubled", ",", "\"say \"\"hi\"\" now\",x",
         {"say \"\"hi\"\" now", "x"}},
        // The quote of a doubled pair that meets the delimiter closes the field.
        {"doubled quote before the delimiter closes the field", ",", "\"a \"\"b\"\",c\",d",
         {"a \"\"b\"", "c\"", "d"}},
        {"quote followed by other text does not close", ",", "\"ab\"c,d", {"ab\"c,d"}},
        {"quote inside a plain field is text", ",", "a\"b,c\"", {"a\"b", "c\""}},
        {"empty field between delimiters", ",", "a,,b", {"a", "", "b"}},
        {"leading delimiter", ",", ",a", {"", "a"}},
        {"trailing delimiter adds no field", ",", "a,b,", {"a", "b"}},
        {"two trailing delimiters add one", ",", "a,,", {"a", ""}},
        {"lone delimiter", ",", ",", {""}},
        {"empty quoted fields", ",", "\"\",\"\"", {"", ""}},
        {"lone quote", ",", "\"", {""}},
        {"delimiter after a closing quote at the end", ",", "\"a\",", {"a"}},
        {"blanks are kept", ",", " a , \"b\" ", {" a ", " \"b\" "}},
        {"tab delimiter", "\t", "a\t\"b\tc\"\td", {"a", "b\tc", "d"}},
        {"commas in a tab line are text", "\t", "Smith, Jr.\tBoston", {"Smith, Jr.", "Boston"}},
        {"Windows-1252 bytes pass", ",", "Montr\xE9" "al,Qu\xE9" "bec",
         {"Montr\xE9" "al", "Qu\xE9" "bec"}},
        // Only the first character cuts plain fields; after a closing quote
        // the whole delimiter must follow.
        {"long delimiter, plain fields", ";;", "a;b;;c", {"a", "b", "", "c"}},
        {"long delimiter after a quote", ";;", "\"a\";;b", {"a", "b"}},
        {"part of a long delimiter after a quote", ";;", "\"a\";b", {"a\";b"}},
    };
    // Each case gets a fresh splitter, so no state carries over. Every case, even a lone delimiter
    // or a lone quote, must leave error clear and the source line unchanged.
    for (const auto& c : cases) {
        LineSplitter splitter;
        splitter.setDelimitChar(c.delimiter);
        splitter.setSourceString(c.line);
        EXPECT_EQ(splitter.fieldList(), c.want) << c.name;
        EXPECT_FALSE(splitter.error()) << c.name;
        EXPECT_EQ(splitter.sourceString(), c.line) << c.name;
    }
}

// A new splitter has "," as its delimiter, reports an error and holds no fields until a line is
// given. A line made only of a delimiter is not an error and yields one empty field. An empty line
// sets the error again.
TEST(LineSplitter, ErrorIsSetUntilALineIsSplitAndByEmptyLines) {
    LineSplitter splitter;
    EXPECT_EQ(splitter.delimitChar(), ",");
    EXPECT_TRUE(splitter.error());
    EXPECT_TRUE(splitter.fieldList().empty());

    const struct {
        std::string line;
        bool error;
        Fields fields;
    } steps[] = {
        {"a,b", false, {"a", "b"}},
        {"", true, {}},  // the fields of the line before are gone too
        {",", false, {""}},
        {"", true, {}},
    };
    // All steps share one splitter, so each expectation also shows that the state from the
    // previous line is replaced, not merged.
    for (const auto& s : steps) {
        splitter.setSourceString(s.line);
        EXPECT_EQ(splitter.error(), s.error) << '"' << s.line << '"';
        EXPECT_EQ(splitter.fieldList(), s.fields) << '"' << s.line << '"';
    }
}

// setDelimitChar throws std::invalid_argument on an empty string and leaves the earlier tab
// delimiter in force. The split of "a\tb" into two fields afterwards proves the tab is still used.
TEST(LineSplitter, AnEmptyDelimiterIsRefusedAndTheOldOneKept) {
    LineSplitter splitter;
    splitter.setDelimitChar("\t");
    EXPECT_THROW(splitter.setDelimitChar(""), std::invalid_argument);
    EXPECT_EQ(splitter.delimitChar(), "\t");
    splitter.setSourceString("a\tb");
    EXPECT_EQ(splitter.fieldList(), (Fields{"a", "b"}));
}

}  // namespace
}  // namespace norvale::media
