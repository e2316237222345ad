// The main window's printing: the release as typed (step 2), the assembled
// release (step 4 and the File menu), and the mailing labels of the
// checked records.
#include "app/main_window.h"

#include "app/compose_step.h"
#include "app/labels_dialog.h"
#include "app/print_preview.h"
#include "media/target_market.h"
#include "printing/label_contents.h"
#include "printing/label_types.h"
#include "printing/release_printing.h"
#include "shell/application_state.h"

#include <QMessageBox>
#include <QTextDocument>
#include <QTextEdit>

namespace norvale::app {

void MainWindow::printTypedRelease() {
    previewRelease(*m_composeStep->body()->document());
}

void MainWindow::printAssembledRelease() {
    // From the menu the preview may not have been built since the last
    // change of steps 1 and 2.
    buildPreview();
    previewRelease(*m_messagePreview->document());
}

void MainWindow::previewRelease(const QTextDocument& release) {
    showPrintPreview(this,
                     [&release](QPrinter& printer) { printing::printRelease(release, printer); });
}

void MainWindow::printLabels() {
    const QString caption = QString::fromLatin1(kProgramCaption);
    std::vector<printing::LabelType> types;
    try {
        types = printing::loadLabelTypes(m_state.shippedDataDirectory().toStdString());
    } catch (const std::exception& e) {
        QMessageBox::critical(this, caption, QString::fromStdString(e.what()));
        return;
    }
    if (!m_market->model().tree().anyChecked()) {
        QMessageBox::information(this, caption,
                                 tr("You need to select a target market before printing labels!"));
        showTarget();
        return;
    }
    if (!m_labelsDialog) {
        m_labelsDialog = new LabelsDialog(m_state.settings(), this);
        m_labelsDialog->gatherLabels = [this] {
            return printing::collectLabels(m_market->table(),
                                           printing::checkedRecordIds(m_market->model().tree()));
        };
    }
    m_labelsDialog->setLabelTypes(std::move(types));
    m_labelsDialog->exec();
}

}  // namespace norvale::app
