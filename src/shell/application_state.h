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

// The data directory: `--data-dir DIR` in `arguments`, else the environment
// variable NORVALE_DATA_DIR, else `executableDirectory`. Always ends in "/".
QString resolveDataDirectory(const QStringList& arguments, const QString& executableDirectory);

// The project named on the command line: the first argument after the
// program's name that is neither an option nor an option's value; empty
// when there is none.
QString projectArgument(const QStringList& arguments);

// `directory` with a trailing "/" added when it has none.
QString withTrailingSeparator(const QString& directory);

class ApplicationState {
public:
    // `settings` may be null: the user's settings store is created then.
    explicit ApplicationState(QString dataDirectory,
                              std::unique_ptr<SettingsStore> settings = nullptr);

    const QString& dataDirectory() const { return m_dataDirectory; }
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
    util::RecipientList& serverRecipients() { return m_serverRecipients; }

    SettingsStore& settings() { return *m_settings; }

private:
    QString m_dataDirectory;
    QString m_projectFileName;
    QString m_commandLineProject;
    bool m_myContactsMode = false;
    bool m_resumePending = false;
    util::RecipientList m_pendingRecipients;
    util::RecipientList m_serverRecipients;
    std::unique_ptr<SettingsStore> m_settings;
};

}  // namespace norvale::shell
