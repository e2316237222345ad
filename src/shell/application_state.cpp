/*
 * Works out which folders the program reads and writes, from the command line, the environment and
 * the install layout, and keeps them in ApplicationState. resolveDataFolders first checks for an
 * installed data folder beside the executable. A named directory (the argument first, then the
 * environment variable) then overrides the user and shipped folders. Each resolved folder passes
 * through cleanFolder, so it is absolute, cleaned and ends in "/". ApplicationState hands its user
 * and shipped folders to the data-file functions for table listing and lookup.
 */
#include "shell/application_state.h"

#include "shell/data_files.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <utility>

namespace norvale::shell {

namespace {

constexpr const char* kDataDirOption = "--data-dir";
constexpr const char* kDataDirVariable = "NORVALE_DATA_DIR";
// The installed data folder as seen from the installed program's folder;
// the build names it from its install directories.
#ifndef NORVALE_INSTALLED_DATA_RELATIVE
#define NORVALE_INSTALLED_DATA_RELATIVE "../share/norvale"
#endif
// The user's folder under the XDG data directory.
constexpr const char* kUserDataFolder = "norvale";

// The value of the last "--data-dir DIR" or "--data-dir=DIR"; empty when none.
QString dataDirectoryArgument(const QStringList& arguments) {
    const QString option = QLatin1String(kDataDirOption);
    const QString prefix = option + QLatin1Char('=');
    QString value;
    // The last occurrence wins: {"prog", "--data-dir", "a", "--data-dir=b"} gives "b". A bare
    // "--data-dir" as the final argument has no value and is ignored.
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == option && i + 1 < arguments.size()) {
            value = arguments[++i];
        } else if (argument.startsWith(prefix)) {
            value = argument.mid(prefix.size());
        }
    }
    return value;
}

QString cleanFolder(const QString& directory) {
    // Relative paths resolve against the current working directory: "data/../x" run from /home/u
    // gives "/home/u/x/".
    return withTrailingSeparator(QDir::cleanPath(QDir(directory).absolutePath()));
}

}  // namespace

QString namedDataDirectory(const QStringList& arguments) {
    QString directory = dataDirectoryArgument(arguments);
    // An empty argument such as "--data-dir=" counts as none, so the environment variable is used.
    if (directory.isEmpty()) directory = qEnvironmentVariable(kDataDirVariable);
    return directory.isEmpty() ? QString() : cleanFolder(directory);
}

QString installedDataDirectory(const QString& executableDirectory) {
    return cleanFolder(
        QDir(executableDirectory).filePath(QStringLiteral(NORVALE_INSTALLED_DATA_RELATIVE)));
}

DataFolders resolveDataFolders(const QStringList& arguments, const QString& executableDirectory) {
    const QString installed = installedDataDirectory(executableDirectory);
    const bool isInstalled = QFileInfo(installed).isDir();
    DataFolders folders;
    // The program folder comes from the install check alone, even when a named directory is given.
    folders.program = isInstalled ? installed : cleanFolder(executableDirectory);
    const QString named = namedDataDirectory(arguments);
    if (!named.isEmpty()) {
        folders.user = folders.shipped = named;
    } else if (isInstalled) {
        folders.shipped = installed;
        folders.user = cleanFolder(
            QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
                .filePath(QLatin1String(kUserDataFolder)));
    } else {
        folders.user = folders.shipped = folders.program;
    }
    return folders;
}

QString projectArgument(const QStringList& arguments) {
    // Starts at 1 to skip the program's name.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments[i].startsWith(QLatin1String("--"))) {
            // Any option without "=" is taken to carry its value in the next argument. So
            // "--data-dir x file" yields "file".
            if (!arguments[i].contains(QLatin1Char('='))) ++i;  // the option's value
            continue;
        }
        return arguments[i];
    }
    return {};
}

QString withTrailingSeparator(const QString& directory) {
    // Only "/" is checked; QDir::cleanPath already gives "/" separators.
    if (directory.endsWith(QLatin1Char('/'))) return directory;
    return directory + QLatin1Char('/');
}

ApplicationState::ApplicationState(DataFolders folders, std::unique_ptr<SettingsStore> settings)
    : m_folders{withTrailingSeparator(folders.user), withTrailingSeparator(folders.shipped),
                withTrailingSeparator(folders.program)},
      m_settings(settings ? std::move(settings) : std::make_unique<SettingsStore>()) {}

ApplicationState::ApplicationState(const QString& dataDirectory,
                                   std::unique_ptr<SettingsStore> settings)
    : ApplicationState(DataFolders{dataDirectory, dataDirectory, dataDirectory},
                       std::move(settings)) {}

QStringList ApplicationState::mediaTables() const {
    return listMediaTables(m_folders.user, m_folders.shipped);
}

QString ApplicationState::tableDirectory(const QString& entry) const {
    return shell::tableDirectory(entry, m_folders.user, m_folders.shipped);
}

}  // namespace norvale::shell
