/*
 * Tests merge templates that replace {Name} and {Name|fallback} references with values indexed by
 * MergeField. Each filling case runs through MergeTemplate::filled and also through
 * findMergeReferences with mergeReplacement, so both paths must agree. Further tests cover HTML
 * escaping, the summary queries, combining sender and recipient values, and name round trips.
 */
#include "util/merge_fields.h"

#include <gtest/gtest.h>

namespace norvale::util {
namespace {

// City stays unset so that fallbacks show. Outlet holds &, < and > so that HTML escaping has
// something to change.
MergeValues maria() {
    MergeValues values;
    values[static_cast<int>(MergeField::FirstName)] = "Maria";
    values[static_cast<int>(MergeField::LastName)] = "López";
    values[static_cast<int>(MergeField::Outlet)] = "Smith & Sons <Weekly>";
    values[static_cast<int>(MergeField::MyName)] = "Jane Press";
    return values;
}

// The text with the references that findMergeReferences() gives replaced,
// as a document is filled in place.
std::string filledByReferences(std::string_view text, const MergeValues& values) {
    // This relies on references arriving in increasing, non-overlapping order. For "Dear
    // {FirstName}," the reference starts at 5 with length 11, so "Dear " is copied, "Maria" is
    // appended, and copying resumes at 16 with ",".
    std::string out;
    std::size_t at = 0;
    for (const MergeReference& reference : findMergeReferences(text)) {
        out += text.substr(at, reference.start - at);
        out += mergeReplacement(reference, values);
        at = reference.start + reference.length;
    }
    out += text.substr(at);
    return out;
}

TEST(MergeTemplate, FillsFieldsAndFallbacks) {
    struct Case {
        const char* text;
        const char* filled;
    };
    // Names match in any case. An unset field takes its fallback, or becomes empty if it has none.
    // Braces holding a space, nothing, a line break, an unclosed name or an unknown name stay as
    // typed, and in {{FirstName}} only the inner pair is a reference.
    const Case cases[] = {
        {"Dear {FirstName},", "Dear Maria,"},
        {"Dear {firstname}, {LASTNAME}", "Dear Maria, López"},
        {"Hello {City|there}!", "Hello there!"},
        {"Hello {City}!", "Hello !"},
        {"{FirstName|friend} of {Outlet}", "Maria of Smith & Sons <Weekly>"},
        {"From {MyName}", "From Jane Press"},
        // Not references: left as typed.
        {"a { b } {} {First Name} {FirstName", "a { b } {} {First Name} {FirstName"},
        {"{FirstName|line\nbreak}", "{FirstName|line\nbreak}"},
        {"{{FirstName}}", "{Maria}"},
        {"{Nickname} and {Nickname|x}", "{Nickname} and {Nickname|x}"},
        {"", ""},
    };
    for (const Case& c : cases) {
        const MergeTemplate merge(c.text);
        EXPECT_EQ(merge.filled(maria()), c.filled) << c.text;
        // Found in place, the references are the ones the template fills.
        EXPECT_EQ(filledByReferences(c.text, maria()), c.filled) << c.text;
    }
}

// In HTML mode the inserted value is escaped, but the fallback "A &amp; B" is copied as written,
// like the surrounding tags.
TEST(MergeTemplate, EscapesValuesButNotTheDocumentInHtml) {
    const MergeTemplate merge("<b>{Outlet}</b> {City|A &amp; B}");
    EXPECT_EQ(merge.filled(maria(), MergeEscape::Html),
              "<b>Smith &amp; Sons &lt;Weekly&gt;</b> A &amp; B");
}

// Repeats count once: Nickname is listed once, and Outlet once though written both {Outlet} and
// {outlet}. FirstName is absent from fieldsWithoutFallback because its reference has a fallback. A
// template holding only MyName has fields but no recipient fields.
TEST(MergeTemplate, ReportsWhatTheSummaryNeeds) {
    const MergeTemplate merge("{FirstName|there} {Outlet} {Nickname} {outlet} {Nickname} {MyName}");
    EXPECT_TRUE(merge.hasFields());
    EXPECT_TRUE(merge.hasRecipientFields());
    EXPECT_EQ(merge.unknownNames(), std::vector<std::string>{"Nickname"});
    EXPECT_EQ(merge.fieldsWithoutFallback(),
              (std::vector<MergeField>{MergeField::Outlet, MergeField::MyName}));

    const MergeTemplate senderOnly("Yours, {MyName}");
    EXPECT_TRUE(senderOnly.hasFields());
    EXPECT_FALSE(senderOnly.hasRecipientFields());
    EXPECT_FALSE(MergeTemplate("{Nickname}").hasFields());
}

// Each recipient field comes from the record even when it is empty, so the sender's stale
// FirstName never shows through.
TEST(MergeFields, RecipientValuesReplaceOnlyTheRecipientFields) {
    MergeValues sender;
    sender[static_cast<int>(MergeField::MyName)] = "Jane Press";
    sender[static_cast<int>(MergeField::FirstName)] = "stale";
    MergeValues record = maria();
    record[static_cast<int>(MergeField::FirstName)].clear();
    const MergeValues both = withRecipientValues(sender, record);
    EXPECT_EQ(both[static_cast<int>(MergeField::MyName)], "Jane Press");
    // The record's empty first name stays empty: its fallback applies.
    EXPECT_EQ(both[static_cast<int>(MergeField::FirstName)], "");
    EXPECT_EQ(both[static_cast<int>(MergeField::Outlet)], "Smith & Sons <Weekly>");
}

// Filling a mergeFieldReference result with empty values must give empty text rather than the
// reference as typed, which shows the reference is recognised. fullName leaves out the space when
// either part is empty.
TEST(MergeFields, NamesRoundTrip) {
    for (int i = 0; i < kMergeFieldCount; ++i) {
        const auto field = static_cast<MergeField>(i);
        EXPECT_EQ(mergeFieldNamed(mergeFieldName(field)), field);
        EXPECT_EQ(MergeTemplate(mergeFieldReference(field)).filled({}), "");
    }
    EXPECT_EQ(fullName("Maria", "López"), "Maria López");
    EXPECT_EQ(fullName("", "López"), "López");
    EXPECT_EQ(fullName("Maria", ""), "Maria");
}

}  // namespace
}  // namespace norvale::util
