// The reports window: a grid of media contacts (the media report, or the
// delivery report that the send windows fill), field boxes that show or
// hide columns, export and print. "Next Page" closes the window with
// kNextPage, so that the caller can generate the following page.
#pragma once

#include "media/media_report.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QPushButton;
class QTableWidget;

namespace norvale::shell {
class SettingsStore;
}

namespace norvale::app {

class ReportDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kNextPage = 2;

    ReportDialog(shell::SettingsStore& settings, const QString& exportFolder,
                 QWidget* parent = nullptr);

    QTableWidget* grid() const { return m_grid; }
    QCheckBox* fieldBox(int column) const { return m_fields[column]; }
    QPushButton* nextPageButton() const { return m_nextPage; }

    void setRows(const std::vector<media::ReportRow>& rows);
    void addRow(const media::ReportRow& row);
    void setNextPageVisible(bool visible);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void applyColumnChoice();
    void updateCount();

    shell::SettingsStore& m_settings;
    QString m_exportFolder;
    QTableWidget* m_grid = nullptr;
    QCheckBox* m_fields[media::kReportColumns] = {};
    QLabel* m_count = nullptr;
    QPushButton* m_nextPage = nullptr;
};

}  // namespace norvale::app
