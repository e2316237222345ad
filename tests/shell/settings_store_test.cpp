/*
 * Tests SettingsStore over an INI file: texts by section and name, raw bytes by section and name,
 * and binary values by name alone. Each test works in its own temporary folder. Values are usually
 * checked through a second store opened after the writer was destroyed, so only what reached the
 * file counts. Further tests cover where the default file lives, what happens when the file cannot
 * be used, its mode, and that reading alone creates nothing.
 */
#include "shell/settings_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "scoped_env.h"

namespace norvale::shell {
namespace {

// Texts that INI files, QSettings' escaping or a careless parser could damage.
const char* const kOddTexts[] = {
    "",
    "plain",
    "Zürich – Ørsted ✓ 東京",
    "key=value==",
    "a; b; c",
    "#not a comment",
    "\"double\" and 'single' quotes",
    "  leading and trailing spaces  ",
    "line one\nline two\r\nline three",
    "tab\there",
    "back\\slash\\",
    "1, 2, 3",
    "[Not A Section]",
    "@ByteArray(not binary)",
    "%20 percent",
};

class SettingsStoreTest : public testing::Test {
protected:
    QString path(const QString& name = QStringLiteral("settings.ini")) const {
        return m_dir.filePath(name);
    }
    QTemporaryDir m_dir;
};

TEST_F(SettingsStoreTest, TextsComeBackUnchangedFromTheFile) {
    {
        SettingsStore writer(path());
        int i = 0;
        // Each text gets its own name, V0, V1 and so on, in one section, so a damaged value points
        // to the text that caused it.
        for (const char* text : kOddTexts) {
            writer.writeString(QStringLiteral("Default Contact"), QStringLiteral("V%1").arg(i++),
                               QString::fromUtf8(text));
        }
    }
    const SettingsStore reader(path());
    int i = 0;
    for (const char* text : kOddTexts) {
        const QString name = QStringLiteral("V%1").arg(i++);
        EXPECT_TRUE(reader.contains(QStringLiteral("Default Contact"), name)) << text;
        // The default ? would come back only if a value were lost; comparing as std::string prints
        // the failing text readably.
        EXPECT_EQ(reader.readString(QStringLiteral("Default Contact"), name, QStringLiteral("?"))
                      .toStdString(),
                  text);
    }
}

TEST_F(SettingsStoreTest, MissingValuesReadAsTheirDefault) {
    SettingsStore store(path());
    store.writeString(QStringLiteral("Preferences"), QStringLiteral("Host"), QStringLiteral("a"));
    // A null QString is stored as an empty value, which the checks below find present.
    store.writeString(QStringLiteral("Preferences"), QStringLiteral("Empty"), QString());

    EXPECT_EQ(store.readString(QStringLiteral("Preferences"), QStringLiteral("Port"),
                               QStringLiteral("25")),
              QStringLiteral("25"));
    EXPECT_FALSE(store.contains(QStringLiteral("Preferences"), QStringLiteral("Port")));
    // An empty stored text is a value, not a missing one.
    EXPECT_TRUE(store.contains(QStringLiteral("Preferences"), QStringLiteral("Empty")));
    EXPECT_EQ(store.readString(QStringLiteral("Preferences"), QStringLiteral("Empty"),
                               QStringLiteral("x")),
              QString());
    // Sections are separate: the same name elsewhere is missing.
    EXPECT_FALSE(store.contains(QStringLiteral("Sending Method"), QStringLiteral("Host")));
    EXPECT_EQ(store.readString(QStringLiteral("Sending Method"), QStringLiteral("Host")),
              QString());
    // A name used only as a key inside a section is not a binary value: readBinary gives empty
    // bytes for it.
    EXPECT_TRUE(store.readBinary(QStringLiteral("Host")).isEmpty());
}

// All 256 byte values, an empty array, a lone zero byte, high bytes and text-like bytes must
// round-trip exactly; comparing as hex keeps failures readable.
TEST_F(SettingsStoreTest, BinaryValuesKeepEveryByte) {
    QByteArray everyByte;
    for (int b = 0; b < 256; ++b)
        everyByte.append(char(b));
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"EveryByte", everyByte},
        {"Empty", QByteArray("")},
        {"Zero", QByteArray(1, '\0')},
        {"HighBytes", QByteArray("\xFF\xFE\x80\x00\xFF", 5)},
        {"Double", QByteArray("\x00\x00\x00\x00\x00\x00\xF0\x3F", 8)},
        {"LooksLikeText", QByteArray("1, 2 ; \"x\"\n")},
    };
    {
        SettingsStore store(path());
        for (const Case& c : cases)
            store.writeBinary(QLatin1String(c.name), c.bytes);
        // Beside a section value of the same name, which must not collide.
        store.writeString(QStringLiteral("LabelInfo"), QStringLiteral("EveryByte"),
                          QStringLiteral("text"));
    }
    const SettingsStore store(path());
    for (const Case& c : cases) {
        EXPECT_EQ(store.readBinary(QLatin1String(c.name)).toHex(), c.bytes.toHex()) << c.name;
    }
    EXPECT_EQ(store.readString(QStringLiteral("LabelInfo"), QStringLiteral("EveryByte")),
              QStringLiteral("text"));
}

// QSettings would read a comma-separated line as a list, but the store must return the whole
// hand-written line as one text.
TEST_F(SettingsStoreTest, HandEditedListLikeLineReadsAsText) {
    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Preferences]\nHelo=mail.example.com, backup.example.com\n");
    file.close();
    const SettingsStore store(path());
    EXPECT_EQ(store.readString(QStringLiteral("Preferences"), QStringLiteral("Helo")),
              QStringLiteral("mail.example.com, backup.example.com"));
}

// The settings-file variable names the file when set. The first ScopedEnv restores it at the end
// of this block, before the second part clears it.
TEST_F(SettingsStoreTest, DefaultFileFollowsTheEnvironment) {
    {
        const ScopedEnv file("NORVALE_SETTINGS_FILE", QFile::encodeName(path("named.ini")));
        EXPECT_EQ(SettingsStore().filePath(), path("named.ini"));
    }
    const ScopedEnv noFile("NORVALE_SETTINGS_FILE", QByteArray());
    const ScopedEnv config("XDG_CONFIG_HOME", QFile::encodeName(m_dir.path()));
    // With the variable cleared, the file sits in a fixed subfolder and name under
    // XDG_CONFIG_HOME.
    EXPECT_EQ(SettingsStore().filePath(),
              m_dir.path() + QStringLiteral("/Brackwell/Norvale 4.3.ini"));
}

TEST_F(SettingsStoreTest, MissingFolderIsCreated) {
    const QString nested = path(QStringLiteral("a/b/settings.ini"));
    // Folders missing from the path are created. The store reports itself accessible, and after
    // sync the file exists.
    SettingsStore store(nested);
    EXPECT_TRUE(store.isAccessible());
    store.writeString(QStringLiteral("Preferences"), QStringLiteral("Port"), QStringLiteral("25"));
    store.sync();
    EXPECT_TRUE(QFileInfo::exists(nested));
}

TEST_F(SettingsStoreTest, InaccessibleFileReadsDefaultsAndLosesWrites) {
    QFile blocker(path(QStringLiteral("plain-file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("folder.ini"))));

    struct Case {
        const char* name;
        QString filePath;
    };
    // Two paths that can never become a file: one under a plain file, and one where a folder
    // already has the file's name.
    const Case cases[] = {
        {"folder under a plain file", path(QStringLiteral("plain-file/settings.ini"))},
        {"a folder where the file should be", path(QStringLiteral("folder.ini"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsStore store(c.filePath);
        EXPECT_FALSE(store.isAccessible());
        store.writeString(QStringLiteral("Preferences"), QStringLiteral("Port"),
                          QStringLiteral("25"));
        store.writeBinary(QStringLiteral("Width"), QByteArray("\x01\x02", 2));
        // Writes to such a store are lost even after sync; reads give the default passed or empty
        // bytes rather than failing.
        store.sync();
        EXPECT_FALSE(store.contains(QStringLiteral("Preferences"), QStringLiteral("Port")));
        EXPECT_EQ(store.readString(QStringLiteral("Preferences"), QStringLiteral("Port"),
                                   QStringLiteral("587")),
                  QStringLiteral("587"));
        EXPECT_TRUE(store.readBinary(QStringLiteral("Width")).isEmpty());
    }
}

// The file holds the mail password: only its owner may read it, whatever
// the umask, whether it is new or was left readable by an older version.
TEST_F(SettingsStoreTest, FileIsPrivateToTheUserWhateverTheUmask) {
    const struct {
        const char* name;
        mode_t umask;
        bool existedOpen;  // a file readable by all was there before
    } cases[] = {
        {"new, permissive umask", 0, false},
        {"new, usual umask", 022, false},
        {"older file readable by all", 022, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(QStringLiteral("%1.ini").arg(c.name));
        if (c.existedOpen) {
            QFile older(file);
            ASSERT_TRUE(older.open(QIODevice::WriteOnly));
            older.write("[Preferences]\nConnections=10\n");
            older.close();
            ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0644), 0);
        }
        // The umask is changed only for the store's life and restored before any check, so later
        // cases and tests keep the old mask.
        const mode_t before = ::umask(c.umask);
        {
            SettingsStore store(file);
            store.writeBytes(QStringLiteral("Sending Method"), QStringLiteral("Account"),
                             QByteArray("\x01secret", 7));
            store.sync();
        }
        ::umask(before);
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &info), 0);
        // Masking with 07777 keeps permission, setuid, setgid and sticky bits, and only owner
        // read/write may remain. A file left at 0644 must be narrowed to 0600 as well.
        EXPECT_EQ(info.st_mode & 07777, 0600u);
        const SettingsStore reader(file);
        EXPECT_EQ(reader.readBytes(QStringLiteral("Sending Method"), QStringLiteral("Account")),
                  QByteArray("\x01secret", 7));
        if (c.existedOpen)
            EXPECT_EQ(reader.readString(QStringLiteral("Preferences"), QStringLiteral("Connections")),
                      QStringLiteral("10"));
    }
}

// Reading alone leaves no file behind.
TEST_F(SettingsStoreTest, ReadingCreatesNoFile) {
    {
        const SettingsStore reader(path());
        // readString with no default gives an empty text for a missing value.
        EXPECT_TRUE(reader.readString(QStringLiteral("Preferences"), QStringLiteral("TimeOut")).isEmpty());
    }
    EXPECT_FALSE(QFileInfo::exists(path()));
}

}  // namespace
}  // namespace norvale::shell
