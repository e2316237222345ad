/*
 * Tests checkMergeFields, which compares the merge placeholders in a release's subject and body
 * with the recipients' records and reports its findings as lines plus a problem flag. The `record`
 * lookup gives fixed gaps by tree position: position 0 has every field, position 1 lacks a first
 * name, and position 2 has no record. Each finding in the cases can be traced to one of these
 * gaps.
 */
#include "mailing/merge_check.h"

#include <gtest/gtest.h>

namespace norvale::mailing {
namespace {

using util::MergeField;

// Records at tree positions 0..n: position 1 has no first name, 2 no record.
std::optional<util::MergeValues> record(int treePosition) {
    // A recipient whose record is missing lacks every field the release uses, so the last case
    // lists both first name and outlet for it.
    if (treePosition == 2) return std::nullopt;
    util::MergeValues values;
    if (treePosition != 1) values[static_cast<int>(MergeField::FirstName)] = "Ann";
    values[static_cast<int>(MergeField::Outlet)] = "Outlet";
    return values;
}

MailContent release(const std::string& subject, const std::string& body) {
    MailContent content;
    content.subject = subject;
    content.plainText = body;
    content.html = "<P>" + body + "</P>";
    // MyName is the only sender field set, so {MyName} passes and {MyPhone} is reported as empty,
    // even where one use of it has a fallback.
    content.senderFields[static_cast<int>(MergeField::MyName)] = "Jane";
    return content;
}

TEST(MergeCheck, FindingsBeforeSending) {
    const util::RecipientList recipients{
        {"ann@example.test", 0}, {"nofirst@example.test", 1}, {"gone@example.test", 2}};
    struct Case {
        const char* subject;
        const char* body;
        QStringList findings;
        bool problem;
    };
    // Fields with a fallback never count as lacking. Unknown names are problems in either letter
    // case, one line per spelling. In the last case, position 1 lacks a first name and position 2
    // lacks both fields used.
    const Case cases[] = {
        {"News", "Dear all,", {}, false},
        {"News", "Dear {FirstName|colleague} at {Outlet|your desk}, from {MyName}", {}, false},
        {"News for {Nickname}", "Dear {FirstName|x}, {nickname}",
         {"problem: {Nickname} is not a merge field and would be sent as typed",
          "problem: {nickname} is not a merge field and would be sent as typed"},
         true},
        {"News", "Call {MyPhone|us}. Yours, {MyName}, {MyPhone}",
         {"warning: {MyPhone} is used but empty in step 1; give it a value or a fallback, as "
          "in {MyPhone|...}"},
         false},
        {"News for {Outlet}", "Dear {FirstName},",
         {"warning: 2 recipients lack a value for a field used without a fallback and get "
          "nothing in its place:",
          "  nofirst@example.test: no first name", "  gone@example.test: no first name, outlet"},
         false},
    };
    for (const Case& c : cases) {
        const MergeCheck check = checkMergeFields(release(c.subject, c.body), recipients, record);
        EXPECT_EQ(check.findings(), c.findings) << c.subject << " / " << c.body;
        EXPECT_EQ(check.problem(), c.problem) << c.body;
    }
}

TEST(MergeCheck, ManyLackingAreCountedAndTheFirstNamed) {
    util::RecipientList recipients;
    // Every recipient sits at position 1 and lacks a first name. With kListedLacking + 5 of them,
    // the findings are the heading line, kListedLacking named lines and one "and 5 more" line.
    for (int i = 0; i < kListedLacking + 5; ++i)
        recipients.push_back({"r" + std::to_string(i) + "@example.test", 1});
    const MergeCheck check = checkMergeFields(release("Hi", "Dear {FirstName},"), recipients, record);
    EXPECT_EQ(check.recipientsLacking, kListedLacking + 5);
    const QStringList findings = check.findings();
    ASSERT_EQ(findings.size(), kListedLacking + 2);
    EXPECT_EQ(findings.back(), "  and 5 more");
}

}  // namespace
}  // namespace norvale::mailing
