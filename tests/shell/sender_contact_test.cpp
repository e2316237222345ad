/*
 * Tests how a SenderContact, twelve text fields plus a placement, is saved to and loaded from the
 * default-contact section of a SettingsStore. contactFields() pairs each stored name with a
 * pointer to its member, and the tests walk that list so every field is covered.
 * saveDefaultContact writes the placement as three 0/1 keys. loadDefaultContact turns any mix of
 * stored keys back into one placement and reports whether the store could be read.
 */
#include "shell/sender_contact.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

#include "shell/settings_store.h"

namespace norvale::shell {

// gtest uses this to print a placement in failure messages; the names are indexed by the
// placement's integer value.
void PrintTo(ContactPlacement placement, std::ostream* out) {
    const char* names[] = {"None", "Top", "Bottom", "DontInsert"};
    *out << names[int(placement)];
}

namespace {

const QString kSection = QString::fromLatin1(kDefaultContactSection);

// Gives every field its own stored name plus the suffix, so each holds a distinct value, and sets
// Bottom, which a fresh load never yields from an empty store.
SenderContact filledContact(const QString& suffix = {}) {
    SenderContact contact;
    for (const ContactField& field : contactFields()) {
        contact.*field.member = QLatin1String(field.name) + suffix;
    }
    contact.placement = ContactPlacement::Bottom;
    return contact;
}

class SenderContactTest : public testing::Test {
protected:
    QString path() const { return m_dir.filePath(QStringLiteral("settings.ini")); }
    QTemporaryDir m_dir;
};

TEST_F(SenderContactTest, FieldsInStepOrderWithTheirMembers) {
    const char* const names[] = {"Contact", "Company", "Address1", "Address2", "City",  "State",
                                 "Zip",     "Country", "Email",    "WebSite",  "Phone", "Fax"};
    ASSERT_EQ(contactFields().size(), std::size(names));
    for (std::size_t i = 0; i < std::size(names); ++i) {
        EXPECT_STREQ(contactFields()[i].name, names[i]);
    }
    const SenderContact contact = filledContact();
    // Reading the members directly checks that each entry's member pointer refers to the field its
    // name says.
    const QString byMember[] = {contact.contact,  contact.company, contact.address1,
                                contact.address2, contact.city,    contact.state,
                                contact.zip,      contact.country, contact.email,
                                contact.webSite,  contact.phone,   contact.fax};
    for (std::size_t i = 0; i < std::size(names); ++i) {
        EXPECT_EQ(byMember[i], QLatin1String(names[i]));
    }
}

// An empty store clears every field the contact held, sets Top, and still counts as a successful
// load.
TEST_F(SenderContactTest, NothingStoredGivesEmptyFieldsAtTheTop) {
    const SettingsStore store(path());
    SenderContact contact = filledContact();
    ASSERT_TRUE(loadDefaultContact(store, contact));
    EXPECT_EQ(contact, SenderContact{});
    EXPECT_EQ(contact.placement, ContactPlacement::Top);
}

TEST_F(SenderContactTest, StoredPlacementValues) {
    using P = ContactPlacement;
    struct Case {
        std::optional<const char*> top, bottom, dontInsert;  // nullopt: not stored
        ContactPlacement want;
    };
    const std::nullopt_t missing = std::nullopt;
    // The cases show the rule. Top counts unless it reads as the number 0, so a missing, -1, abc
    // or empty value counts. Bottom and DontInsert count only as a nonzero number: 7 counts, while
    // abc and yes do not. DontInsert beats Bottom, Bottom beats Top, and nothing set gives None.
    const Case cases[] = {
        {missing, missing, missing, P::Top},
        {"1", "0", "0", P::Top},
        {"0", "1", "0", P::Bottom},
        {"0", "0", "1", P::DontInsert},
        {"0", "0", "0", P::None},
        {"0", missing, missing, P::None},
        {"1", "1", "0", P::Bottom},
        {"0", "1", "1", P::DontInsert},
        {"1", "1", "1", P::DontInsert},
        {"-1", "0", "0", P::Top},
        {"0", "7", "0", P::Bottom},
        {"abc", missing, missing, P::Top},
        {"", missing, missing, P::Top},
        {"abc", "1", missing, P::Bottom},
        {"0", "abc", "yes", P::None},
        {missing, missing, "1", P::DontInsert},
    };
    auto show = [](const std::optional<const char*>& v) { return v ? *v : "(missing)"; };
    int i = 0;
    for (const Case& c : cases) {
        // Each case gets its own file, so keys from earlier cases cannot leak in.
        const QString file = m_dir.filePath(QStringLiteral("case%1.ini").arg(i++));
        {
            // This store is destroyed at the end of the block, before a fresh store reads the
            // file.
            SettingsStore store(file);
            const std::pair<const char*, std::optional<const char*>> values[] = {
                {kContactTop, c.top},
                {kContactBottom, c.bottom},
                {kContactDontInsert, c.dontInsert}};
            for (const auto& [name, value] : values) {
                if (value) store.writeString(kSection, QLatin1String(name), QLatin1String(*value));
            }
        }
        const SettingsStore store(file);
        // Start from a placement none of the values mention.
        SenderContact contact;
        contact.placement = ContactPlacement::Bottom;
        ASSERT_TRUE(loadDefaultContact(store, contact));
        EXPECT_EQ(contact.placement, c.want)
            << "top " << show(c.top) << ", bottom " << show(c.bottom) << ", don't insert "
            << show(c.dontInsert);
    }
}

// Each save writes all three keys, with at most one of them 1. The store is reused, so every save
// must overwrite the previous case's keys, and loading gives the same placement back.
TEST_F(SenderContactTest, PlacementIsWrittenAsOneAndZero) {
    struct Case {
        ContactPlacement placement;
        const char* top;
        const char* bottom;
        const char* dontInsert;
    };
    const Case cases[] = {
        {ContactPlacement::Top, "1", "0", "0"},
        {ContactPlacement::Bottom, "0", "1", "0"},
        {ContactPlacement::DontInsert, "0", "0", "1"},
        {ContactPlacement::None, "0", "0", "0"},
    };
    SettingsStore store(path());
    for (const Case& c : cases) {
        SenderContact contact;
        contact.placement = c.placement;
        saveDefaultContact(store, contact);
        SCOPED_TRACE(testing::PrintToString(c.placement));
        EXPECT_EQ(store.readString(kSection, QLatin1String(kContactTop)), QLatin1String(c.top));
        EXPECT_EQ(store.readString(kSection, QLatin1String(kContactBottom)),
                  QLatin1String(c.bottom));
        EXPECT_EQ(store.readString(kSection, QLatin1String(kContactDontInsert)),
                  QLatin1String(c.dontInsert));
        SenderContact loaded;
        ASSERT_TRUE(loadDefaultContact(store, loaded));
        EXPECT_EQ(loaded.placement, c.placement);
    }
}

// Texts with INI-special characters, line breaks, non-Latin letters, a null string and an
// @ByteArray-like prefix must all come back equal. Loading into a contact that already holds other
// values shows that every field is overwritten.
TEST_F(SenderContactTest, OddTextsRoundTripThroughTheFile) {
    const QString odd[] = {
        QString::fromUtf8("Jürgen Ørsted-Łukasz"),
        QStringLiteral("A=B; C=D"),
        QStringLiteral("\"Quoted\" & 'single'"),
        QStringLiteral("  padded  "),
        QStringLiteral("first line\nsecond line"),
        QStringLiteral("Suite 5, Floor 2"),
        QStringLiteral("#hash ;semicolon"),
        QStringLiteral("back\\slash"),
        QString(),
        QString::fromUtf8("東京"),
        QStringLiteral("@ByteArray(x)"),
        QStringLiteral("+1 (555) 010-0000"),
    };
    SenderContact contact;
    std::size_t i = 0;
    // The texts are assigned in field order, so the array needs one entry per field.
    for (const ContactField& field : contactFields())
        contact.*field.member = odd[i++];
    contact.placement = ContactPlacement::DontInsert;
    {
        SettingsStore store(path());
        saveDefaultContact(store, contact);
    }
    const SettingsStore store(path());
    SenderContact loaded = filledContact();
    ASSERT_TRUE(loadDefaultContact(store, loaded));
    EXPECT_EQ(loaded, contact);
}

// Saving a contact that has only a company must clear the other fields the first save wrote, not
// keep them.
TEST_F(SenderContactTest, SavingTwiceKeepsOnlyTheLast) {
    SenderContact second;
    second.company = QStringLiteral("Second Ltd");
    second.placement = ContactPlacement::Top;
    {
        SettingsStore store(path());
        saveDefaultContact(store, filledContact(QStringLiteral(" first")));
        saveDefaultContact(store, second);
    }
    // Written through at once: a store opened afterwards sees the second data.
    const SettingsStore store(path());
    SenderContact loaded = filledContact();
    ASSERT_TRUE(loadDefaultContact(store, loaded));
    EXPECT_EQ(loaded, second);
}

// The settings file would sit under a plain file, so it can never be made. The save is lost, and
// loading returns false and leaves the contact untouched.
TEST_F(SenderContactTest, UnreadableSettingsLeaveTheContactAlone) {
    QFile blocker(m_dir.filePath(QStringLiteral("plain-file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    SettingsStore store(m_dir.filePath(QStringLiteral("plain-file/settings.ini")));

    saveDefaultContact(store, filledContact(QStringLiteral(" saved")));
    SenderContact contact = filledContact(QStringLiteral(" current"));
    EXPECT_FALSE(loadDefaultContact(store, contact));
    EXPECT_EQ(contact, filledContact(QStringLiteral(" current")));
}

}  // namespace
}  // namespace norvale::shell
