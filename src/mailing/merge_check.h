// What the summary before sending says of a release's merge fields: names
// between braces that are no field (they would go out as typed: a
// problem, so sending takes an explicit "anyway"), sender's fields left
// empty in step 1, and the recipients whose records lack a field that is
// used without a fallback (they get nothing in its place), counted and
// the first of them listed.
#pragma once

#include "mailing/sending_run.h"
#include "util/merge_fields.h"
#include "util/recipient_list.h"

#include <QStringList>

#include <vector>

namespace norvale::mailing {

struct MergeCheck {
    QStringList unknownNames;  // as typed between the braces
    // Fields used without a fallback whose value is empty for the sender.
    std::vector<util::MergeField> emptySenderFields;
    // Recipient fields used without a fallback.
    std::vector<util::MergeField> recipientFields;
    int recipientsLacking = 0;
    QStringList lacking;  // "ann@example.test: no First name", the first few

    bool problem() const { return !unknownNames.isEmpty(); }
    // A line each: "problem: …", "warning: …"; none when all is well.
    QStringList findings() const;
};

// How many lacking recipients are named; the rest are counted.
inline constexpr int kListedLacking = 10;

// Reads the record of each recipient only when a recipient field is used
// without a fallback.
MergeCheck checkMergeFields(const MailContent& content, const util::RecipientList& recipients,
                            const RecipientFieldsMaker& recordFields);

}  // namespace norvale::mailing
