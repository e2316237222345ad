// The contact window of "My Contacts": the fields of one media contact,
// with the media type chosen from the existing ones or typed. Save checks
// the entries and keeps the window open with a message when one is
// missing or wrong.
#pragma once

#include "media/contact_editing.h"

#include <QDialog>

class QComboBox;
class QLineEdit;

namespace norvale::tables {
class TableDataset;
}

namespace norvale::app {

class ContactDialog : public QDialog {
    Q_OBJECT
public:
    ContactDialog(const std::vector<std::string>& mediaTypes, QWidget* parent = nullptr);

    media::ContactValues values() const;
    void setValues(const media::ContactValues& values);
    // Sets each edit's maximum length to the size of its field in `table`.
    void limitLengths(const tables::TableDataset& table);
    QLineEdit* edit(const char* objectName) const;
    QComboBox* mediaType() const { return m_type; }

    // Checks the entries; accepts when they pass, else shows the message.
    void save();

private:
    QComboBox* m_type = nullptr;
};

}  // namespace norvale::app
