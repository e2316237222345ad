#include "app/grid_actions.h"

#include "app/wait_cursor.h"
#include "printing/grid_printing.h"

#include <QApplication>
#include <QFileDialog>
#include <QHeaderView>
#include <QMessageBox>
#include <QPageLayout>
#include <QPrintDialog>
#include <QPrinter>
#include <QTableWidget>

namespace norvale::app {

media::ExportGrid visibleGrid(const QTableWidget& table, int firstColumn) {
    media::ExportGrid grid;
    std::vector<int> columns;
    for (int c = firstColumn; c < table.columnCount(); ++c) {
        if (table.isColumnHidden(c)) continue;
        columns.push_back(c);
        const QTableWidgetItem* header = table.horizontalHeaderItem(c);
        grid.headers.push_back(header ? header->text().toStdString() : std::string());
    }
    for (int r = 0; r < table.rowCount(); ++r) {
        std::vector<std::string> row;
        for (int c : columns) {
            const QTableWidgetItem* item = table.item(r, c);
            row.push_back(item ? item->text().toStdString() : std::string());
        }
        grid.rows.push_back(std::move(row));
    }
    return grid;
}

void exportWithDialog(QWidget* parent, const media::ExportGrid& grid, const QString& startFolder) {
    QStringList filters;
    for (const std::string& filter : media::exportDialogFilters())
        filters << QString::fromStdString(filter);
    QFileDialog dialog(parent, QString::fromLatin1(media::kExportDialogTitle.data(),
                                                   media::kExportDialogTitle.size()),
                       startFolder);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters(filters);
    dialog.setDefaultSuffix(QString::fromLatin1(media::kExportDefaultSuffix.data(),
                                                media::kExportDefaultSuffix.size()));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    const auto format =
        media::exportFormatForFilter(static_cast<int>(filters.indexOf(dialog.selectedNameFilter())));
    if (!format) return;
    const std::filesystem::path file =
        media::exportFilePath(dialog.selectedFiles().first().toStdString(), *format);
    try {
        media::writeExportFile(file, *format, grid);
    } catch (const std::exception& e) {
        QMessageBox::critical(parent, parent->windowTitle(), QString::fromStdString(e.what()));
        return;
    }
    QMessageBox::information(parent, parent->windowTitle(),
                             QString::fromLatin1(media::kExportSavedMessage.data(),
                                                 media::kExportSavedMessage.size()));
}

void printWithDialog(QWidget* parent, const media::ExportGrid& grid) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageOrientation(QPageLayout::Portrait);
    QPrintDialog dialog(&printer, parent);
    if (dialog.exec() != QDialog::Accepted) return;
    try {
        const WaitCursor busy;
        printing::printGrid(QString::fromStdString(media::exportHtml(grid)), printer);
    } catch (const std::exception& e) {
        QMessageBox::critical(parent, parent->windowTitle(), QString::fromLocal8Bit(e.what()));
    }
}

}  // namespace norvale::app
