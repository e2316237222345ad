#include "shell/application_state.h"

#include <QDir>

#include <utility>

namespace norvale::shell {

namespace {

constexpr const char* kDataDirOption = "--data-dir";
constexpr const char* kDataDirVariable = "NORVALE_DATA_DIR";

// The value of the last "--data-dir DIR" or "--data-dir=DIR"; empty when none.
QString dataDirectoryArgument(const QStringList& arguments) {
    const QString option = QLatin1String(kDataDirOption);
    const QString prefix = option + QLatin1Char('=');
    QString value;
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

}  // namespace

QString resolveDataDirectory(const QStringList& arguments, const QString& executableDirectory) {
    QString directory = dataDirectoryArgument(arguments);
    if (directory.isEmpty()) directory = qEnvironmentVariable(kDataDirVariable);
    if (directory.isEmpty()) directory = executableDirectory;
    return withTrailingSeparator(QDir::cleanPath(QDir(directory).absolutePath()));
}

QString projectArgument(const QStringList& arguments) {
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments[i].startsWith(QLatin1String("--"))) {
            if (!arguments[i].contains(QLatin1Char('='))) ++i;  // the option's value
            continue;
        }
        return arguments[i];
    }
    return {};
}

QString withTrailingSeparator(const QString& directory) {
    if (directory.endsWith(QLatin1Char('/'))) return directory;
    return directory + QLatin1Char('/');
}

ApplicationState::ApplicationState(QString dataDirectory, std::unique_ptr<SettingsStore> settings)
    : m_dataDirectory(withTrailingSeparator(dataDirectory)),
      m_settings(settings ? std::move(settings) : std::make_unique<SettingsStore>()) {}

}  // namespace norvale::shell
