// What the window tests share: a data folder with small tables, and a way
// to act on the modal window that a call is about to show.
#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace norvale::app::testing {

// "USA Media" (Radio > 3 stations; Magazine > Arts > 2 magazines), a
// "My Contacts" with one station, and an empty "RemoveEmails".
void writeTables(const QString& directory);

// Runs `act` on the next modal window, once it is shown.
void onNextModal(std::function<void(QWidget*)> act);

}  // namespace norvale::app::testing
