/*
 * Builds the sender's contact form: twelve line edits from kFieldLabels spread over two form
 * columns, three radio buttons for where the contact goes in the release, and a button that only
 * emits setDefaultRequested. Every edit is kept in m_edits under its field name. contact() and
 * setContact() reach the edits through those names while walking shell::contactFields() with
 * member pointers, and they use edit() unchecked, so each name there needs an entry here. The
 * placement is read from whichever radio is checked, or None when none is.
 */
#include "app/contact_step.h"

#include "app/enter_moves_focus.h"
#include "app/tab_order.h"
#include "app/theme.h"

#include <QButtonGroup>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace norvale::app {

namespace {

// column picks the left (0) or right (1) form.
struct FieldLabel {
    const char* name;
    const char* label;  // empty: the field is kept but not shown
    int column;
};

// The visible fields in tab order, in two columns.
constexpr FieldLabel kFieldLabels[] = {
    {"Contact", "Contact Person :", 0},
    {"Company", "Company :", 0},
    {"Address1", "Address :", 0},
    {"Address2", "", 0},
    {"City", "City :", 0},
    {"State", "State/Prov :", 0},
    {"Zip", "Zip :", 0},
    {"Country", "Country :", 0},
    {"Email", "E-Mail :", 1},
    {"WebSite", "Web Site :", 1},
    {"Phone", "Phone :", 1},
    {"Fax", "Fax :", 1},
};

}  // namespace

ContactStep::ContactStep(QWidget* parent) : QWidget(parent) {
    auto* columns = new QHBoxLayout;
    columns->setSpacing(kGroupSpacing * 2);
    // Each form gets stretch 1, so the two columns share the width evenly.
    QFormLayout* forms[2] = {new QFormLayout, new QFormLayout};
    for (QFormLayout* form : forms) {
        form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
        form->setFormAlignment(Qt::AlignLeft | Qt::AlignTop);
        // Nested layouts inherit the wide spacing of their parent otherwise.
        form->setVerticalSpacing(kRowSpacing);
        form->setHorizontalSpacing(kRowSpacing);
        form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
        columns->addLayout(form, 1);
    }

    auto* enterMovesFocus = new EnterMovesFocus(this);
    // previous chains the shown edits into tab order in table order, crossing from Country, the
    // last left field, to Email, the first right one.
    QWidget* previous = nullptr;
    for (const FieldLabel& f : kFieldLabels) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QString::fromLatin1(f.name));
        // The edit is stored before the hidden check so that contact() and setContact() find
        // hidden fields too.
        m_edits[f.name] = edit;
        if (*f.label == '\0') {
            edit->hide();  // kept with the contact, never edited here
            continue;
        }
        forms[f.column]->addRow(tr(f.label), edit);
        // Only shown edits get the Enter filter and a place in the tab chain.
        edit->installEventFilter(enterMovesFocus);
        if (previous) setTabOrder(previous, edit);
        previous = edit;
    }
    // These look-ups rely on Email and WebSite being in kFieldLabels.
    m_edits["Email"]->setPlaceholderText(tr("press@yourcompany.com"));
    m_edits["WebSite"]->setPlaceholderText(tr("www.yourcompany.com"));

    auto* placementBox = new QGroupBox(
        tr("Where should your company information be inserted in your press release"), this);
    m_top = new QRadioButton(tr("At the Top"), placementBox);
    m_top->setObjectName("ContactTop");
    m_bottom = new QRadioButton(tr("At the bottom"), placementBox);
    m_bottom->setObjectName("ContactBottom");
    m_dontInsert = new QRadioButton(tr("Don't insert"), placementBox);
    m_dontInsert->setObjectName("ContactDontInsert");
    // Grouping the three radios makes them exclusive, which is what setPlacement works around to
    // clear them.
    m_placement = new QButtonGroup(this);
    for (QRadioButton* b : {m_top, m_bottom, m_dontInsert})
        m_placement->addButton(b);
    // Top is the choice on a fresh step until setContact sets another.
    m_top->setChecked(true);
    tabToCheckedButton({m_top, m_bottom, m_dontInsert});
    auto* radios = new QHBoxLayout(placementBox);
    radios->addWidget(m_top);
    radios->addWidget(m_bottom);
    radios->addWidget(m_dontInsert);
    radios->addStretch(1);

    m_setDefault = new QPushButton(themeIcon("document-save", QStyle::SP_DialogSaveButton),
                                   tr("Save as Default Contact"), this);
    m_setDefault->setObjectName("SetDefault");
    m_setDefault->setToolTip(tr("Use these entries for every new project"));
    connect(m_setDefault, &QPushButton::clicked, this, &ContactStep::setDefaultRequested);
    // previous is now Fax, the last shown edit, so Tab runs from the fields into the radios and
    // then to the default button.
    setTabOrder(previous, m_top);
    setTabOrder(m_dontInsert, m_setDefault);

    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch(1);
    buttonRow->addWidget(m_setDefault);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kGroupSpacing * 2, kGroupSpacing * 2, kGroupSpacing * 2,
                               kGroupSpacing * 2);
    layout->setSpacing(kGroupSpacing * 2);
    layout->addLayout(columns);
    layout->addWidget(placementBox);
    layout->addLayout(buttonRow);
    layout->addStretch(1);
}

QLineEdit* ContactStep::edit(const std::string& fieldName) const {
    auto it = m_edits.find(fieldName);
    // An unknown name gives nullptr.
    return it == m_edits.end() ? nullptr : it->second;
}

QRadioButton* ContactStep::placementButton(shell::ContactPlacement placement) const {
    switch (placement) {
        case shell::ContactPlacement::Top:
            return m_top;
        case shell::ContactPlacement::Bottom:
            return m_bottom;
        case shell::ContactPlacement::DontInsert:
            return m_dontInsert;
        // None has no button and falls through to nullptr, which setPlacement takes as clearing
        // all three.
        case shell::ContactPlacement::None:
            break;
    }
    return nullptr;
}

shell::SenderContact ContactStep::contact() const {
    shell::SenderContact c;
    for (const shell::ContactField& f : shell::contactFields())
        c.*f.member = edit(f.name)->text();
    c.placement = placement();
    return c;
}

void ContactStep::setContact(const shell::SenderContact& contact) {
    for (const shell::ContactField& f : shell::contactFields())
        edit(f.name)->setText(contact.*f.member);
    setPlacement(contact.placement);
}

shell::ContactPlacement ContactStep::placement() const {
    // At most one button is checked, so the order of these tests does not change the result.
    if (m_top->isChecked()) return shell::ContactPlacement::Top;
    if (m_bottom->isChecked()) return shell::ContactPlacement::Bottom;
    if (m_dontInsert->isChecked()) return shell::ContactPlacement::DontInsert;
    return shell::ContactPlacement::None;
}

void ContactStep::setPlacement(shell::ContactPlacement placement) {
    if (QRadioButton* b = placementButton(placement)) {
        b->setChecked(true);
        return;
    }
    // An exclusive group keeps one button checked; none needs a detour.
    m_placement->setExclusive(false);
    // While exclusivity is off, every button can be unchecked. Turning it back on keeps none
    // checked, which placement() reports as None.
    for (QAbstractButton* b : m_placement->buttons())
        b->setChecked(false);
    m_placement->setExclusive(true);
}


}  // namespace norvale::app
