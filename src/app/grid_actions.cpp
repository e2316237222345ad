/*
 * Helpers for windows that show a QTableWidget: sorting on header clicks, keeping a dialog's size
 * in the settings, and copying the visible columns into an ExportGrid. exportWithDialog writes
 * that grid to a file chosen in a save dialog, and printWithDialog prints it as HTML. Before
 * printing, naturalWidthInches lays the HTML out at a fixed 96 dots per inch to see whether the
 * table fits a portrait page, and the page turns to landscape when it does not.
 */
#include "app/grid_actions.h"

#include "app/wait_cursor.h"
#include "printing/grid_printing.h"
#include "shell/settings_store.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QHeaderView>
#include <QImage>
#include <QMessageBox>
#include <QPageLayout>
#include <QPrintDialog>
#include <QPrinter>
#include <QTableWidget>
#include <QTextDocument>

#include <cmath>

namespace norvale::app {

namespace {

// The width the grid's table takes without wrapping a line, at the print's
// text size.
double naturalWidthInches(const QString& html) {
    // A 1x1 image at 96 dpi gives the layout a fixed resolution, so the pixel width divides back
    // to inches; an ideal width of 720 pixels, for example, is 7.5 inches.
    constexpr int kDotsPerInch = 96;
    QImage screen(1, 1, QImage::Format_RGB32);
    // QImage takes dots per metre, and 96 / 0.0254 rounds to 3780.
    screen.setDotsPerMeterX(static_cast<int>(std::lround(kDotsPerInch / 0.0254)));
    screen.setDotsPerMeterY(static_cast<int>(std::lround(kDotsPerInch / 0.0254)));
    QTextDocument document;
    document.documentLayout()->setPaintDevice(&screen);
    QFont font = document.defaultFont();
    font.setPointSizeF(printing::kGridFontPoints);
    document.setDefaultFont(font);
    document.setHtml(html);
    // idealWidth is the width the content needs without wrapping.
    return document.idealWidth() / kDotsPerInch;
}

}  // namespace

void sortByHeaderClicks(QTableWidget& grid) {
    // No indicator yet, so that enabling sorting leaves the rows as they came.
    grid.horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    grid.horizontalHeader()->setSortIndicatorShown(true);
    grid.setSortingEnabled(true);
}

void keepWindowSize(QDialog& window, shell::SettingsStore& settings, const QString& section) {
    const QString stored = settings.readString(section, QStringLiteral("Geometry"));
    // The geometry is stored as Base64 text. When nothing is stored, the window keeps its default
    // size.
    if (!stored.isEmpty()) window.restoreGeometry(QByteArray::fromBase64(stored.toLatin1()));
    // The geometry is saved on finished, so both accept and reject store it. settings is captured
    // by reference and must outlive the window, while section is copied.
    QObject::connect(&window, &QDialog::finished, &window, [&window, &settings, section] {
        settings.writeString(section, QStringLiteral("Geometry"),
                             QString::fromLatin1(window.saveGeometry().toBase64()));
    });
}

// Columns before firstColumn and hidden columns are skipped. Headers and cells come from the same
// column list, so every row lines up with the headers, and a missing item or header gives an empty
// string.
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
    // Cancelling, or choosing no file, exports nothing.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    // The selected filter's position in the list picks the format. When no format results, nothing
    // is written and no message is shown.
    const auto format =
        media::exportFormatForFilter(static_cast<int>(filters.indexOf(dialog.selectedNameFilter())));
    if (!format) return;
    const std::filesystem::path file =
        media::exportFilePath(dialog.selectedFiles().first().toStdString(), *format);
    // A write failure shows its message and skips the saved notice.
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
    // Cancelling the print dialog prints nothing.
    if (dialog.exec() != QDialog::Accepted) return;
    // The width check below runs only when portrait is still chosen, so a landscape choice made in
    // the dialog is kept.
    const QString html = QString::fromStdString(media::exportHtml(grid));
    // A grid wider than the page has its words broken anywhere; the page
    // turned gives a wide report (with its e-mail addresses) the room.
    if (printer.pageLayout().orientation() == QPageLayout::Portrait &&
        naturalWidthInches(html) > printer.pageRect(QPrinter::Inch).width())
        printer.setPageOrientation(QPageLayout::Landscape);
    try {
        // The wait cursor is scoped to the try block, so it ends before any error box appears.
        const WaitCursor busy;
        printing::printGrid(html, printer);
    } catch (const std::exception& e) {
        QMessageBox::critical(parent, parent->windowTitle(), QString::fromLocal8Bit(e.what()));
    }
}

}  // namespace norvale::app
