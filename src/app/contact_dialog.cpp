/*
 * Builds the contact dialog from the single table kFields, which drives every per-field step:
 * creating the line edits by object name, reading and writing ContactValues through member
 * pointers, and capping lengths from the table's field sizes. Text is stored as Windows-1252 and
 * shown as QString, so each read and write passes through UTF-8. values() collects the entries,
 * and save() hands them to media::checkContact, then either accepts or warns and moves the focus
 * to the entry the problem names. limitLengths is separate from the constructor because it needs
 * the table.
 */
#include "app/contact_dialog.h"

#include "app/enter_moves_focus.h"
#include "app/theme.h"
#include "media/media_schema.h"
#include "tables/table_dataset.h"
#include "util/windows1252.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace norvale::app {

namespace {

// One row of the form: the edit's object name, which edit() later finds it by, its label, the
// ContactValues member it fills, and the table field whose size caps it.
struct Field {
    const char* objectName;
    const char* label;  // empty: the second address line
    std::string media::ContactValues::*member;
    std::string_view field;  // the table field it is stored in
};

// The order here is the order of the rows under the media type. Object names must be unique
// because edit() looks an edit up by name with findChild.
constexpr Field kFields[] = {
    {"MCompany", "Company:", &media::ContactValues::company, media::kMediaNameField},
    {"MFirstName", "First Name:", &media::ContactValues::firstName, media::kFirstNameField},
    {"MLastName", "Last Name:", &media::ContactValues::lastName, media::kLastNameField},
    {"MPhone", "Phone:", &media::ContactValues::phone, media::kPhoneField},
    {"MFax", "Fax:", &media::ContactValues::fax, media::kFaxField},
    {"MAddress1", "Address:", &media::ContactValues::address1, media::kAddress1Field},
    {"MAddress2", "", &media::ContactValues::address2, media::kAddress2Field},
    {"MCountry", "Country:", &media::ContactValues::country, media::kCountryField},
    {"MState", "State/Prov:", &media::ContactValues::state, media::kStateField},
    {"MZip", "Zip:", &media::ContactValues::zip, media::kZipField},
    {"MCity", "City:", &media::ContactValues::city, media::kCityField},
    {"MEmail", "E-Mail:", &media::ContactValues::email, media::kEmailField},
    {"MWebSite", "Web Site:", &media::ContactValues::webSite, media::kWebSiteField},
};

// The characters a text field of `table` holds; 0 for no limit (a memo, or
// a field the table does not have).
int fieldLength(const tables::TableDataset& table, std::string_view name) {
    // Only a String field's size counts; any other kind, or a missing field, gives 0, which
    // limitLengths takes as no limit.
    const tables::DatasetField* field = table.findField(std::string(name));
    return field && field->kind == tables::DatasetFieldKind::String ? field->size : 0;
}

QString toQString(const std::string& text) {
    // The stored text is converted to UTF-8 first because fromStdString reads UTF-8.
    return QString::fromStdString(util::windows1252ToUtf8(text));
}

std::string to1252(const QString& text) {
    // This is the reverse path: toStdString yields UTF-8, which is converted back to Windows-1252
    // for storage.
    return util::utf8ToWindows1252(text.toStdString());
}

}  // namespace

ContactDialog::ContactDialog(const std::vector<std::string>& mediaTypes, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(tr("Contact"));
    auto* heading = new QLabel(tr("Media Contact Information"), this);
    QFont headingFont = heading->font();
    headingFont.setBold(true);
    headingFont.setPointSizeF(headingFont.pointSizeF() * 1.2);
    heading->setFont(headingFont);

    auto* form = new QFormLayout;
    form->setVerticalSpacing(kRowSpacing);
    auto* enterMovesFocus = new EnterMovesFocus(this);
    m_type = new QComboBox(this);
    m_type->setObjectName("MType");
    m_type->setEditable(true);
    for (const std::string& type : mediaTypes)
        m_type->addItem(toQString(type));
    // With no type selected, a new contact shows an empty media type rather than the first one in
    // the list.
    m_type->setCurrentIndex(-1);
    m_type->installEventFilter(enterMovesFocus);
    form->addRow(tr("Media Type:"), m_type);
    for (const Field& f : kFields) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QString::fromLatin1(f.objectName));
        edit->installEventFilter(enterMovesFocus);
        // The second address line gets an empty label, so it sits as an unlabelled row under
        // Address:.
        form->addRow(*f.label ? tr(f.label) : QString(), edit);
    }

    auto* saveButton = new QPushButton(themeIcon("document-save", QStyle::SP_DialogSaveButton),
                                       tr("&Save"), this);
    saveButton->setObjectName("SaveBtn");
    auto* cancelButton = new QPushButton(themeIcon("dialog-cancel", QStyle::SP_DialogCancelButton),
                                         tr("&Cancel"), this);
    cancelButton->setObjectName("CancelBtn");
    connect(saveButton, &QPushButton::clicked, this, &ContactDialog::save);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    // With neither button as the dialog's default, Enter in an edit is left to EnterMovesFocus and
    // does not press Save.
    saveButton->setAutoDefault(false);
    cancelButton->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(saveButton);
    buttons->addWidget(cancelButton);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    layout->addLayout(form);
    layout->addLayout(buttons);
}

void ContactDialog::limitLengths(const tables::TableDataset& table) {
    // Each edit takes no more than its field keeps, so nothing typed is
    // cut off silently when the record is saved.
    if (const int length = fieldLength(table, media::kMediaTypeField); length > 0)
        m_type->lineEdit()->setMaxLength(length);
    // The media type is capped before this loop because its field is not in kFields.
    for (const Field& f : kFields)
        if (const int length = fieldLength(table, f.field); length > 0)
            edit(f.objectName)->setMaxLength(length);
}

QLineEdit* ContactDialog::edit(const char* objectName) const {
    // The dialog's children are searched on each call, and findChild gives nullptr for an unknown
    // name. values and setValues use the result unchecked, so only kFields names reach them.
    return findChild<QLineEdit*>(QString::fromLatin1(objectName));
}

media::ContactValues ContactDialog::values() const {
    media::ContactValues v;
    // Because the combo is editable, currentText returns a typed type as well as a chosen one.
    v.mediaType = to1252(m_type->currentText());
    for (const Field& f : kFields)
        v.*f.member = to1252(edit(f.objectName)->text());
    return v;
}

void ContactDialog::setValues(const media::ContactValues& v) {
    // On an editable combo this sets the edit text, so a type that is not in the list still shows.
    m_type->setCurrentText(toQString(v.mediaType));
    for (const Field& f : kFields)
        edit(f.objectName)->setText(toQString(v.*f.member));
}

void ContactDialog::save() {
    // An empty result means the entries pass. Otherwise the message is shown and the dialog stays
    // open.
    const auto problem = media::checkContact(values());
    if (!problem) {
        accept();
        return;
    }
    QMessageBox::warning(this, windowTitle(), QString::fromStdString(problem->message));
    // When a problem names no entry, only the message is shown and the focus stays where it was.
    if (!problem->focus) return;
    switch (*problem->focus) {
    case media::ContactInput::Email:
        edit("MEmail")->setFocus();
        break;
    case media::ContactInput::MediaType:
        m_type->setFocus();
        break;
    case media::ContactInput::Company:
        edit("MCompany")->setFocus();
        break;
    }
}


}  // namespace norvale::app
