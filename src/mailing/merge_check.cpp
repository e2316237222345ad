/*
 * Checks the merge fields of a mailing's subject, plain text and optional HTML before sending, and
 * turns the result into summary lines. checkMergeFields fills a MergeCheck with unknown names,
 * empty sender fields and, only when needed, a count of recipients lacking values. findings() then
 * words that state.
 */
#include "mailing/merge_check.h"

#include "util/windows1252.h"

#include <algorithm>

namespace norvale::mailing {
namespace {

// The reference form of the field, shown in the fallback hint of findings().
QString reference(util::MergeField field) {
    return QString::fromStdString(util::mergeFieldReference(field));
}

// Converted with the label's explicit size, so it need not be null-terminated.
QString label(util::MergeField field) {
    return QString::fromUtf8(util::mergeFieldLabel(field).data(),
                             static_cast<qsizetype>(util::mergeFieldLabel(field).size()));
}

template <typename T>
void addOnce(std::vector<T>& list, const T& item) {
    if (std::find(list.begin(), list.end(), item) == list.end()) list.push_back(item);
}

}  // namespace

QStringList MergeCheck::findings() const {
    QStringList out;
    // Unknown names come first, so every problem line precedes the warnings.
    for (const QString& name : unknownNames)
        out << QStringLiteral("problem: {%1} is not a merge field and would be sent as typed")
                   .arg(name);
    for (const util::MergeField field : emptySenderFields)
        out << QStringLiteral("warning: %1 is used but empty in step 1; give it a value or a "
                              "fallback, as in {%2|...}")
                   .arg(reference(field), QString::fromStdString(std::string(util::mergeFieldName(field))));
    // The verb agrees with the count: 1 gives "1 recipient lacks", 3 give "3 recipients lack".
    if (recipientsLacking > 0) {
        out << QStringLiteral("warning: %1 recipient%2 lack%3 a value for a field used without "
                              "a fallback and get nothing in its place:")
                   .arg(recipientsLacking)
                   .arg(recipientsLacking == 1 ? "" : "s")
                   .arg(recipientsLacking == 1 ? "s" : "");
        for (const QString& line : lacking) out << QStringLiteral("  ") + line;
        // With 14 lacking and 10 listed, this adds "and 4 more".
        if (recipientsLacking > lacking.size())
            out << QStringLiteral("  and %1 more").arg(recipientsLacking - lacking.size());
    }
    return out;
}

MergeCheck checkMergeFields(const MailContent& content, const util::RecipientList& recipients,
                            const RecipientFieldsMaker& recordFields) {
    std::vector<util::MergeTemplate> texts{util::MergeTemplate(content.subject),
                                           util::MergeTemplate(content.plainText)};
    if (content.html) texts.emplace_back(*content.html);
    MergeCheck check;
    std::vector<util::MergeField> withoutFallback;
    for (const util::MergeTemplate& text : texts) {
        // Unknown names are gathered across all texts without duplicates, in the order first met.
        for (const std::string& name : text.unknownNames())
            if (!check.unknownNames.contains(QString::fromStdString(name)))
                check.unknownNames << QString::fromStdString(name);
        for (const util::MergeField field : text.fieldsWithoutFallback()) addOnce(withoutFallback, field);
    }
    // Sorting by the enum's order makes the warnings come out the same whatever order the texts
    // use the fields in.
    std::sort(withoutFallback.begin(), withoutFallback.end());
    for (const util::MergeField field : withoutFallback) {
        // Recipient fields are kept for the per-recipient pass; a sender field is looked up by its
        // enum value in content.senderFields and kept only when empty.
        if (util::isRecipientField(field))
            check.recipientFields.push_back(field);
        else if (content.senderFields[static_cast<std::size_t>(field)].empty())
            check.emptySenderFields.push_back(field);
    }
    // Without recipient fields or with no record reader, no record is read and recipientsLacking
    // stays 0.
    if (check.recipientFields.empty() || !recordFields) return check;
    for (const util::RecipientEntry& recipient : recipients) {
        // A record that cannot be read (nullopt) counts as lacking every recipient field.
        const std::optional<util::MergeValues> values = recordFields(recipient.treePosition);
        QStringList missing;
        for (const util::MergeField field : check.recipientFields)
            if (!values || (*values)[static_cast<std::size_t>(field)].empty())
                missing << label(field).toLower();
        if (missing.isEmpty()) continue;
        // The count rises for every lacking recipient, but only the first kListedLacking get a
        // line.
        if (++check.recipientsLacking <= kListedLacking)
            check.lacking << QStringLiteral("%1: no %2")
                                 .arg(QString::fromStdString(util::windows1252ToUtf8(recipient.address)),
                                      missing.join(QStringLiteral(", ")));
    }
    return check;
}

}  // namespace norvale::mailing
