// The application-wide state that the steps and later the senders share:
// the data directory, the current project file, the data key, the table mode,
// the resume flag and the two recipient lists, with the settings store.
//
// Owned by the main window for the whole run; lives below the widgets so
// that the logic using it can be tested without a window.
#pragma once

#include "shell/settings_store.h"
#include "util/recipient_list.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace norvale::shell {

// The key of the media tables' e-mail fields and of project files.
inline constexpr const char* kDataKey = "KWT904";

// Where the program's files lie. Each folder ends in "/".
struct DataFolders {
    // The tables the user writes ("My Contacts", "RemoveEmails") and any
    // table the user adds; project and export dialogs start here.
    QString user;
    // The tables that come with the program, only read: the media tables
    // and "Labels.mt". The same as `user` when one folder holds everything.
    QString shipped;
    // The help page.
    QString program;
};

// The data directory named by `--data-dir DIR` in `arguments`, else by the
// environment variable NORVALE_DATA_DIR; empty when neither names one.
QString namedDataDirectory(const QStringList& arguments);

// Where an installed copy whose program lies in `executableDirectory` keeps
// its shipped files (PREFIX/share/norvale beside PREFIX/bin).
QString installedDataDirectory(const QString& executableDirectory);

// The folders of this run:
// - a named data directory (see above) holds everything, as in a build tree;
// - an installed copy (installedDataDirectory() exists) reads its shipped
//   tables there and keeps the user's in $XDG_DATA_HOME/norvale (by default
//   ~/.local/share/norvale), since the installed folder is shared by every
//   user and not writable;
// - otherwise `executableDirectory` (a build's bin/) holds everything.
DataFolders resolveDataFolders(const QStringList& arguments, const QString& executableDirectory);

// The project named on the command line: the first argument after the
// program's name that is neither an option nor an option's value; empty
// when there is none.
QString projectArgument(const QStringList& arguments);

// `directory` with a trailing "/" added when it has none.
QString withTrailingSeparator(const QString& directory);

class ApplicationState {
public:
    // `settings` may be null: the user's settings store is created then.
    explicit ApplicationState(DataFolders folders,
                              std::unique_ptr<SettingsStore> settings = nullptr);
    // One folder holding everything.
    explicit ApplicationState(const QString& dataDirectory,
                              std::unique_ptr<SettingsStore> settings = nullptr);

    // The user's folder, which the program writes.
    const QString& dataDirectory() const { return m_folders.user; }
    const QString& shippedDataDirectory() const { return m_folders.shipped; }
    const QString& programDirectory() const { return m_folders.program; }
    // The table list of step 3, from both folders.
    QStringList mediaTables() const;
    // The folder holding the table of a list entry.
    QString tableDirectory(const QString& entry) const;
    QString dataKey() const { return QString::fromLatin1(kDataKey); }

    const QString& projectFileName() const { return m_projectFileName; }
    void setProjectFileName(const QString& fileName) { m_projectFileName = fileName; }

    // The project file given on the command line, opened at start.
    const QString& commandLineProject() const { return m_commandLineProject; }
    void setCommandLineProject(const QString& fileName) { m_commandLineProject = fileName; }

    bool myContactsMode() const { return m_myContactsMode; }
    void setMyContactsMode(bool on) { m_myContactsMode = on; }

    bool resumePending() const { return m_resumePending; }
    void setResumePending(bool on) { m_resumePending = on; }

    util::RecipientList& pendingRecipients() { return m_pendingRecipients; }
    // Of the current project's mailings: those whose servers did not
    // confirm the message.
    util::RecipientList& unconfirmedRecipients() { return m_unconfirmedRecipients; }
    util::RecipientList& serverRecipients() { return m_serverRecipients; }

    SettingsStore& settings() { return *m_settings; }

private:
    DataFolders m_folders;
    QString m_projectFileName;
    QString m_commandLineProject;
    bool m_myContactsMode = false;
    bool m_resumePending = false;
    util::RecipientList m_pendingRecipients;
    util::RecipientList m_unconfirmedRecipients;
    util::RecipientList m_serverRecipients;
    std::unique_ptr<SettingsStore> m_settings;
};

}  // namespace norvale::shell
