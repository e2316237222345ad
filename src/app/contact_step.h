// Step 1: the sender's contact data and where it goes in the release. The
// widget only binds controls to a SenderContact; storing the default is the
// window's business (setDefaultRequested).
#pragma once

#include "shell/sender_contact.h"

#include <QWidget>

#include <map>
#include <string>

class QButtonGroup;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace norvale::app {

class ContactStep : public QWidget {
    Q_OBJECT
public:
    explicit ContactStep(QWidget* parent = nullptr);

    shell::SenderContact contact() const;
    void setContact(const shell::SenderContact& contact);

    // The edit of a field by its settings name ("Contact", "Fax", ...).
    QLineEdit* edit(const std::string& fieldName) const;
    QRadioButton* placementButton(shell::ContactPlacement placement) const;
    QPushButton* setDefaultButton() const { return m_setDefault; }

signals:
    void setDefaultRequested();

private:
    shell::ContactPlacement placement() const;
    void setPlacement(shell::ContactPlacement placement);

    std::map<std::string, QLineEdit*> m_edits;
    QButtonGroup* m_placement;
    QRadioButton* m_top;
    QRadioButton* m_bottom;
    QRadioButton* m_dontInsert;
    QPushButton* m_setDefault;
};

}  // namespace norvale::app
