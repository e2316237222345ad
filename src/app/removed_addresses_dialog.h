// The "Removed Addresses List" window: add one address, import addresses
// from a text file (select, deselect, insert), remove one, or all of them.
#pragma once

#include <QDialog>

#include <memory>

class QLineEdit;
class QListWidget;
class QPushButton;
class QWidget;

namespace norvale::delivery {
class RemovedAddresses;
}

namespace norvale::app {

class RemovedAddressesDialog : public QDialog {
    Q_OBJECT
public:
    explicit RemovedAddressesDialog(const QString& dataDirectory, QWidget* parent = nullptr);
    ~RemovedAddressesDialog() override;

    QLineEdit* email() const { return m_email; }
    QListWidget* list() const { return m_list; }
    QListWidget* importList() const { return m_import; }
    QPushButton* addButton() const { return m_add; }

    void addAddress();
    void removeAddress();
    void deleteAll();
    // Shows the import part with the lines of `file`, none selected.
    void loadImportFile(const QString& file);
    void insertSelected();

private:
    void refresh();

    std::unique_ptr<delivery::RemovedAddresses> m_addresses;
    QLineEdit* m_email = nullptr;
    QPushButton* m_add = nullptr;
    QListWidget* m_list = nullptr;
    QWidget* m_importPart = nullptr;
    QListWidget* m_import = nullptr;
};

}  // namespace norvale::app
