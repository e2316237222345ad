/*
 * Builds one step page: a dark header band holding the step number, title, hint, and back and next
 * buttons, with a body widget added below it through setBody(). The step number decides the
 * buttons. Back is disabled on step 1, and on step 4 the next button becomes Send with a mail
 * icon. The page only builds and exposes the buttons; what they do is connected by whoever holds
 * the page.
 */
#include "app/step_page.h"

#include "app/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace norvale::app {

StepPage::StepPage(int number, const QString& title, const QString& hint, QWidget* parent)
    : QWidget(parent) {
    auto* header = new QFrame(this);
    header->setObjectName("stepHeader");
    header->setStyleSheet(headerBandStyleSheet());

    auto* stepLabel = new QLabel(tr("Step %1 of 4").arg(number), header);
    stepLabel->setObjectName("stepNumber");
    auto* titleLabel = new QLabel(title, header);
    titleLabel->setObjectName("stepTitle");
    QFont titleFont = titleLabel->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.5);
    titleFont.setBold(true);
    titleLabel->setFont(titleFont);
    auto* hintLabel = new QLabel(hint, header);
    hintLabel->setObjectName("stepHint");
    hintLabel->setWordWrap(true);
    // The label is kept so that setHint() and hint() can reach it after construction.
    m_hint = hintLabel;

    // Both this test and the "Step %1 of 4" text assume four steps. Any number other than 4,
    // including 5, gets a Next button.
    const bool last = number == 4;
    m_back = new QPushButton(themeIcon("go-previous", QStyle::SP_ArrowBack), tr("Back"), header);
    m_back->setObjectName("backButton");
    m_back->setEnabled(number > 1);
    m_next = new QPushButton(last ? themeIcon("mail-send", QStyle::SP_DialogOkButton)
                                  : themeIcon("go-next", QStyle::SP_ArrowForward),
                             last ? tr("Send") : tr("Next"), header);
    m_next->setObjectName("nextButton");
    // The Send button keeps the default order, with its icon before the text.
    if (!last) m_next->setLayoutDirection(Qt::RightToLeft);  // icon after the text
    // The buttons draw their own frame on the dark band, so that the one
    // with the focus shows a ring that stands out.
    for (QPushButton* b : {m_back, m_next})
        b->setStyleSheet(QStringLiteral(
            "QPushButton { color: #17324f; background: #f4f7fa; border: 1px solid #0f2236;"
            "  border-radius: 3px; padding: 4px 12px; }"
            "QPushButton:hover { background: #ffffff; }"
            "QPushButton:focus { border: 3px solid #ffbf47; padding: 2px 10px; }"
            "QPushButton:disabled { color: #7d8b98; background: #c9d3dc; }"));
    m_back->setToolTip(tr("Back to the previous step"));
    m_next->setToolTip(last ? tr("Send your press release") : tr("On to the next step"));

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(stepLabel);
    texts->addWidget(titleLabel);
    texts->addWidget(hintLabel);

    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(16, 12, 16, 12);
    headerLayout->addLayout(texts, 1);
    headerLayout->addWidget(m_back, 0, Qt::AlignVCenter);
    headerLayout->addWidget(m_next, 0, Qt::AlignVCenter);

    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    // Zero margins and spacing let the header band reach the page edges, with the body directly
    // under it.
    m_layout->setSpacing(0);
    m_layout->addWidget(header);
}

void StepPage::setBody(QWidget* body) {
    body->setParent(this);
    // Stretch 1 gives the body all spare height, so the header keeps its own height. Each call
    // adds one more body below any earlier one.
    m_layout->addWidget(body, 1);
}

void StepPage::setHint(const QString& hint) {
    m_hint->setText(hint);
}

QString StepPage::hint() const {
    return m_hint->text();
}

}  // namespace norvale::app
