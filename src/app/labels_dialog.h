// The "Print Labels" window: the label type ("<Custom Label>" or a sheet of
// the label table), the sheet dimensions of a custom label, a picture of
// the sheet in which positions are switched off and on with the mouse, the
// font, and printing through the print preview.
//
// The main window keeps one instance, gives it the label types before each
// showing and tells it how to gather the labels. The controls keep their
// values between showings; the settings store receives them when printing
// starts. Geometry, placement and label texts come from src/printing.
#pragma once

#include "printing/label_contents.h"
#include "printing/label_sheet.h"
#include "printing/label_types.h"

#include <QDialog>
#include <QFont>

#include <functional>
#include <vector>

class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QSpinBox;

namespace norvale::shell {
class SettingsStore;
}

namespace norvale::app {

class SheetPicture;

class LabelsDialog : public QDialog {
    Q_OBJECT
public:
    // `settings` must outlive the window.
    explicit LabelsDialog(shell::SettingsStore& settings, QWidget* parent = nullptr);

    // Refills the label list: "<Custom Label>", then the types in order.
    void setLabelTypes(std::vector<printing::LabelType> types);
    // The labels to print, gathered when printing starts (after the
    // settings are saved). May throw; the error is shown.
    std::function<std::vector<printing::LabelLines>()> gatherLabels;

    QListWidget* labelList() const { return m_labelList; }
    QGroupBox* dimensionPanel() const { return m_dimensionPanel; }
    QWidget* sheetPicture() const;
    QLabel* sample() const { return m_sample; }

    printing::LabelDimensions dimensions() const;
    // Sets the ten edits; the positions are switched on again.
    void setDimensions(const printing::LabelDimensions& dimensions);
    const printing::PositionSelection& selection() const { return m_selection; }
    const QFont& sampleFont() const { return m_font; }
    void setSampleFont(const QFont& font);

    // The list entry at `row` chosen: a label type copies its dimensions;
    // "<Custom Label>" (row 0) shows the dimensions to edit.
    void chooseLabelType(int row);
    // A click in the sheet picture: every position under `point` flips.
    void togglePositionAt(const QPoint& point);
    void chooseFont();
    void print();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void loadSettings();
    void saveSettings();
    void resetPositions();
    void applyDimensions(const printing::LabelDimensions& dimensions);

    shell::SettingsStore& m_settings;
    std::vector<printing::LabelType> m_types;
    printing::PositionSelection m_selection;
    QFont m_font;
    QListWidget* m_labelList = nullptr;
    QGroupBox* m_dimensionPanel = nullptr;
    QDoubleSpinBox* m_labelWidth = nullptr;
    QDoubleSpinBox* m_labelHeight = nullptr;
    QSpinBox* m_columns = nullptr;
    QSpinBox* m_rows = nullptr;
    QDoubleSpinBox* m_leftMargin = nullptr;
    QDoubleSpinBox* m_topMargin = nullptr;
    QDoubleSpinBox* m_hGap = nullptr;
    QDoubleSpinBox* m_vGap = nullptr;
    QDoubleSpinBox* m_pageShiftX = nullptr;
    QDoubleSpinBox* m_pageShiftY = nullptr;
    SheetPicture* m_picture = nullptr;
    QLabel* m_sample = nullptr;
};

}  // namespace norvale::app
