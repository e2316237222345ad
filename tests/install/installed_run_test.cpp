// The installed copy, run as a user runs it: the install.tree test put it
// into a prefix with `cmake --install` and made the prefix read-only; here
// the installed program starts its window and mails from there, with the
// user's folders in a home of the test's own.
//
// Nothing may be written under the prefix. As root, whom permissions do
// not stop, the runs see the prefix through a read-only bind mount when the
// system allows one; in every case the last check finds no file or folder
// under the prefix changed after the test began.

#include "container/stream_container.h"
#include "container/text_cipher.h"
#include "delivery/delivery_preferences.h"
#include "delivery/removed_addresses.h"
#include "mail_peers.h"
#include "media/target_market.h"
#include "project/project_document.h"
#include "shell/settings_store.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

#include <memory>

using namespace norvale;

namespace {

constexpr int kRunMs = 240000;

// The recipients of smtp-sink's stored messages (the addresses of their
// "To" headers), sorted.
QStringList recipientsOf(const QStringList& messages) {
    static const QRegularExpression to(QStringLiteral("(?:^|\n)To: (?:[^<\r\n]*<)?([^<>\r\n]+)"));
    QStringList recipients;
    for (const QString& m : messages) recipients << to.match(m).captured(1);
    recipients.sort();
    return recipients;
}

// A plain-text release mailing the checked records of `table`.
void writeProject(const QString& path, const std::string& table,
                  const project::CheckMarks& marks) {
    project::ProjectDocument document;
    document.htmlFormat = false;
    document.textFormat = true;
    document.subject = "Installed and read-only";
    document.headline = "Norvale runs from its package";
    document.body = "Nothing is written where the program lies.\r\n";
    document.dataFile = table;
    container::StreamContainer stored;
    stored.setCompressed(true);
    stored.setEncrypted(true);
    stored.setKey(std::string(container::kDataKey));
    project::writeProject(stored, document, marks, {});
    stored.saveToFile(path.toStdString());
}

}  // namespace

class InstalledRunTest : public QObject {
    Q_OBJECT

    QString m_prefix;
    QTemporaryDir m_home;
    QDateTime m_start;
    bool m_readOnlyMount = false;
    norvale::delivery::peers::SmtpSink m_sink;

    QString home(const QString& path) const { return m_home.filePath(path); }
    QString userData(const QString& name = {}) const {
        return QDir(home(QStringLiteral("data/norvale"))).filePath(name);
    }
    QString settingsFile() const { return home(QStringLiteral("config/Brackwell/Norvale 4.3.ini")); }

    // The user's environment: XDG folders in the test's home, none of the
    // variables that would point the program elsewhere.
    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"NORVALE_DATA_DIR", "NORVALE_SETTINGS_FILE", "XDG_DATA_DIRS",
                                 "XDG_CONFIG_DIRS"})
            env.remove(QString::fromLatin1(name));
        env.insert("HOME", home("home"));
        env.insert("XDG_DATA_HOME", home("data"));
        env.insert("XDG_CONFIG_HOME", home("config"));
        env.insert("XDG_CACHE_HOME", home("cache"));
        env.insert("XDG_RUNTIME_DIR", home("run"));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("QT_LOGGING_RULES", "qt.qpa.*=false");
        env.insert("NORVALE_NO_SOUND", "1");
        env.insert("NORVALE_RETRY_DELAYS", "");
        return env;
    }

    // Runs an installed program; its exit status, or -1 when it crashed or
    // did not end in time. `output` gets what it printed.
    int runInstalled(const QString& program, const QStringList& arguments, QString* output) {
        QProcess process;
        process.setProcessEnvironment(environment());
        process.setWorkingDirectory(home("home"));
        process.setProcessChannelMode(QProcess::MergedChannels);
        const QString path = QDir(m_prefix).filePath("bin/" + program);
        if (m_readOnlyMount) {
            process.start(QStringLiteral("unshare"),
                          QStringList{"-m", "sh", "-c",
                                      "mount --bind \"$0\" \"$0\" && "
                                      "mount -o remount,ro,bind \"$0\" \"$0\" && exec \"$@\"",
                                      m_prefix, path} +
                              arguments);
        } else {
            process.start(path, arguments);
        }
        const bool ended = process.waitForFinished(kRunMs);
        if (!ended) {
            process.kill();
            process.waitForFinished(5000);
        }
        *output = QString::fromLocal8Bit(process.readAll());
        if (!ended || process.exitStatus() != QProcess::NormalExit) return -1;
        return process.exitCode();
    }

    // The first `count` record nodes of `table` with addresses of their
    // own, as lines of the project's check marks, and their addresses.
    void chooseRecipients(const QString& folder, const QString& table, int count, bool byRecordId,
                          std::vector<std::string>& lines, QStringList& addresses) {
        media::TargetMarket market;
        market.openTable(folder, table);
        market.buildTree();
        const media::MediaTree& tree = market.model().tree();
        for (int node = 0; node < tree.size() && int(lines.size()) < count; ++node) {
            media::MediaDetails details;
            if (tree.data(node) == -1 || !market.details(node, details)) continue;
            if (details.email.isEmpty() || addresses.contains(details.email)) continue;
            addresses << details.email;
            lines.push_back(std::to_string(byRecordId ? tree.data(node) : node));
        }
    }


private slots:
    void initTestCase() {
        m_prefix = qEnvironmentVariable("NORVALE_INSTALLED_PREFIX");
        QVERIFY2(QFileInfo(m_prefix + "/bin/norvale").isExecutable(),
                 "the install.tree test installs the program first");
        QVERIFY(m_home.isValid());
        for (const char* dir : {"home", "config", "run", "cache"})
            QVERIFY(QDir(m_home.path()).mkdir(QString::fromLatin1(dir)));
        QFile::setPermissions(home("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        if (geteuid() == 0) {
            // Permissions stop no write of root's: see the prefix read-only.
            const int probe = QProcess::execute(
                "unshare", {"-m", "sh", "-c",
                            "mount --bind \"$0\" \"$0\" && mount -o remount,ro,bind \"$0\" \"$0\""
                            " && [ ! -w \"$0\" ]",
                            m_prefix});
            m_readOnlyMount = probe == 0;
            qInfo("running as root %s", m_readOnlyMount
                                            ? "with the prefix mounted read-only"
                                            : "without a read-only mount: only the last check "
                                              "guards the prefix");
        } else {
            QVERIFY2(!QFileInfo(m_prefix + "/bin").isWritable(),
                     "the install.tree test leaves the prefix read-only");
        }
        QVERIFY(m_sink.start());
        QTest::qWait(20);
        m_start = QDateTime::currentDateTime();
    }

    // The window from the installed copy: it starts with the shipped tables
    // and gives the user private copies of the writable ones; its placement
    // goes to the user's settings file.
    void windowStartsAndSeedsTheUsersTables() {
        QString output;
        const QString shots = home("shots");
        QVERIFY2(runInstalled("norvale", {"--screenshots", shots}, &output) == 0,
                 qPrintable(output));
        QVERIFY(QFileInfo(shots + "/step3-target.png").size() > 0);

        for (const char* table : {"My Contacts.mti", "RemoveEmails.mti"})
            QVERIFY2(QFileInfo::exists(userData(table)), table);
        QCOMPARE(QFileInfo(userData()).permissions() & (QFile::ReadOther | QFile::WriteOther),
                 QFile::Permissions());
        shell::SettingsStore settings(settingsFile());
        QVERIFY(!settings.readString("Main Window", "Geometry").isEmpty());
    }

    // `norvale send` mails a shipped table's records less the user's
    // removed addresses, then the user's own contacts, added with the
    // installed norvale-tables.
    void sendsFromTheShippedAndTheUsersTables() {
        delivery::DeliveryPreferences preferences;
        preferences.direct = false;
        preferences.smtpHost = QStringLiteral("127.0.0.1");
        preferences.smtpPort = QString::number(m_sink.port());
        preferences.returnEmail = QStringLiteral("press@example.com");
        preferences.connections = 2;
        preferences.timeOut = 10;
        {
            shell::SettingsStore settings(settingsFile());
            QVERIFY(delivery::savePreferences(settings, preferences));
        }

        project::CheckMarks usa;
        QStringList addresses;
        chooseRecipients(m_prefix + "/share/norvale", "USA Media", 3, false, usa.usaContacts,
                         addresses);
        QCOMPARE(addresses.size(), 3);
        {
            delivery::RemovedAddresses removed(userData().toStdString());
            QCOMPARE(removed.insert({addresses[1].toStdString()}), 1);
        }
        writeProject(home("usa.nvp"), "USA Media", usa);
        QString output;
        // The machine's DNS cannot vouch for example.com: the route check's
        // problem is passed on purpose.
        QVERIFY2(runInstalled("norvale", {"send", home("usa.nvp"), "--send-anyway"}, &output) == 0,
                 qPrintable(output));
        QStringList want = {addresses[0], addresses[2]};
        want.sort();
        QCOMPARE(recipientsOf(m_sink.messages()), want);

        QFile csv(home("contacts.csv"));
        QVERIFY(csv.open(QIODevice::WriteOnly));
        csv.write("MediaType,MediaName,FirstName,Email\n"
                  "Radio,Harbour FM,Ann,ann@harbour.example.com\n"
                  "Print,Quay Weekly,Bob,bob@quay.example.com\n");
        csv.close();
        QVERIFY2(runInstalled("norvale-tables",
                              {"import-csv", userData("My Contacts.mti"), home("contacts.csv")},
                              &output) == 0,
                 qPrintable(output));
        project::CheckMarks mine;
        QStringList contacts;
        chooseRecipients(userData(), "My Contacts", 2, true, mine.myContacts, contacts);
        QCOMPARE(contacts.size(), 2);
        writeProject(home("mine.nvp"), "My Contacts", mine);
        QVERIFY2(runInstalled("norvale", {"send", home("mine.nvp"), "--send-anyway"}, &output) == 0,
                 qPrintable(output));
        want << "ann@harbour.example.com" << "bob@quay.example.com";
        want.sort();
        QCOMPARE(recipientsOf(m_sink.messages()), want);
    }

    // Last: nothing under the prefix changed while the installed copy ran.
    void prefixIsUntouched() {
        QStringList changed;
        QDirIterator it(m_prefix, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QFileInfo info(it.next());
            if (info.lastModified() > m_start || info.metadataChangeTime() > m_start)
                changed << info.filePath();
        }
        QVERIFY2(changed.isEmpty(), qPrintable(changed.join('\n')));
    }
};

QTEST_GUILESS_MAIN(InstalledRunTest)
#include "installed_run_test.moc"
