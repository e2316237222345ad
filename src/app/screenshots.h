// Pictures of the program's windows as a user sees them, saved as PNG files:
// how anyone can look at the window without a display (under Xvfb).
#pragma once

#include <QString>

namespace norvale::app {

class MainWindow;

// Saves step1-contact.png ... step4-blast.png, busy.png, about.png and
// splash.png into `directory`. Returns false when a file cannot be written.
bool saveScreenshots(MainWindow& window, const QString& directory);

}  // namespace norvale::app
