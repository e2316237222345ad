/*
 * The label window edits sheet dimensions through ten spin boxes, a list of label types, a
 * clickable picture of the sheet and a font. Every dimension change rebuilds m_selection from
 * dimensions() and repaints the picture, so toggled positions last only until the next change.
 * Settings are read on each non-spontaneous show and written when printing starts. print gathers
 * the dimensions, selection, font and labels into a LabelJob and hands it to the print preview.
 * SheetPicture only paints what setSheet gives it and reports clicks; LabelsDialog does the
 * toggling.
 */
#include "app/labels_dialog.h"

#include "app/print_preview.h"
#include "printing/label_printing.h"
#include "printing/label_settings.h"
#include "shell/settings_store.h"
#include "util/windows1252.h"

#include <QApplication>
#include <QDoubleSpinBox>
#include <QFontDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include <exception>
#include <initializer_list>

namespace norvale::app {

namespace {

// The picture has a fixed size in pixels; the inch edits show three decimals, step by one
// hundredth and stop at 100 inches.
constexpr QSize kPictureSize(85, 110);
constexpr int kDecimals = 3;
constexpr double kStep = 0.01;
constexpr double kMaxInches = 100;
const QColor kSelectedFill(255, 255, 238);

// `minimum` is 0 for sizes, margins and gaps, and -kMaxInches for the page shifts.
QDoubleSpinBox* inchEdit(const char* name, double minimum, QWidget* parent) {
    auto* edit = new QDoubleSpinBox(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setDecimals(kDecimals);
    edit->setSingleStep(kStep);
    edit->setRange(minimum, kMaxInches);
    return edit;
}

// Columns and rows run from 0 to printing::kMaxGridCount.
QSpinBox* countEdit(const char* name, QWidget* parent) {
    auto* edit = new QSpinBox(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setRange(0, printing::kMaxGridCount);
    return edit;
}

QFont fontOf(const printing::LabelFontChoice& choice) {
    QFont font(choice.family);
    font.setPointSize(choice.pointSize);
    font.setBold(choice.bold);
    font.setItalic(choice.italic);
    font.setUnderline(choice.underline);
    return font;
}

// pointSizeF is not positive when a font is sized in pixels; the choice then keeps its default
// point size. Otherwise it is rounded, so 10.5 points becomes 11.
printing::LabelFontChoice choiceOf(const QFont& font) {
    printing::LabelFontChoice choice;
    choice.family = font.family();
    if (font.pointSizeF() > 0) choice.pointSize = qRound(font.pointSizeF());
    choice.bold = font.bold();
    choice.italic = font.italic();
    choice.underline = font.underline();
    return choice;
}

}  // namespace

// The small picture of a US Letter sheet with its label positions: a
// position that prints is pale yellow, one switched off is black and
// crossed out. A left click reports the point.
class SheetPicture : public QWidget {
public:
    // The fixed size keeps pictureScale(size()) the same here and in
    // LabelsDialog::togglePositionAt, so clicks land on the positions that were painted.
    explicit SheetPicture(QWidget* parent) : QWidget(parent) {
        setObjectName("Preview");
        setFixedSize(kPictureSize);
        setCursor(Qt::PointingHandCursor);
    }

    void setSheet(const printing::LabelDimensions& dimensions,
                  const printing::PositionSelection& selection) {
        m_dimensions = dimensions;
        m_selection = selection;
        update();
    }

    std::function<void(const QPoint&)> onClicked;

protected:
    // The loops run over the selection's rows and columns, so the picture shows the grid the
    // selection was last reset to.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), palette().button());
        const double scale = printing::pictureScale(QSizeF(size()));
        p.setPen(Qt::black);
        p.setBrush(Qt::white);
        // The outline's right and bottom lines inside the picture.
        p.drawRect(printing::pictureSheetRect(scale).adjusted(0, 0, -1, -1));
        const double radius = scale * printing::kPictureCornerRadius;
        for (int row = 0; row < m_selection.rows(); ++row) {
            for (int column = 0; column < m_selection.columns(); ++column) {
                const QRectF r = printing::picturePositionRect(m_dimensions, scale, column, row);
                if (m_selection.isSelected(column, row)) {
                    p.setPen(Qt::black);
                    p.setBrush(kSelectedFill);
                    p.drawRoundedRect(r, radius, radius);
                } else {
                    p.setPen(Qt::white);
                    p.setBrush(Qt::black);
                    p.drawRoundedRect(r, radius, radius);
                    p.drawLine(r.topLeft(), r.bottomRight());
                    p.drawLine(r.topRight(), r.bottomLeft());
                }
            }
        }
    }

    // The point is in the picture's own pixels; nothing happens without a callback or for buttons
    // other than the left.
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && onClicked) onClicked(event->position().toPoint());
    }

private:
    printing::LabelDimensions m_dimensions;
    printing::PositionSelection m_selection;
};

LabelsDialog::LabelsDialog(shell::SettingsStore& settings, QWidget* parent)
    : QDialog(parent), m_settings(settings) {
    setObjectName("LabelsForm");
    setWindowTitle(tr("Print Labels"));

    m_labelList = new QListWidget(this);
    m_labelList->setObjectName("LabelList");
    // Picking a list entry applies that label type at once.
    connect(m_labelList, &QListWidget::currentRowChanged, this, &LabelsDialog::chooseLabelType);

    m_dimensionPanel = new QGroupBox(tr("Label Dimensions"), this);
    m_dimensionPanel->setObjectName("DimensionPanel");
    m_labelWidth = inchEdit("LabelWidth", 0, m_dimensionPanel);
    m_labelHeight = inchEdit("LabelHeight", 0, m_dimensionPanel);
    m_columns = countEdit("LabelColumns", m_dimensionPanel);
    m_rows = countEdit("LabelRows", m_dimensionPanel);
    m_leftMargin = inchEdit("LeftMargin", 0, m_dimensionPanel);
    m_topMargin = inchEdit("TopMargin", 0, m_dimensionPanel);
    m_hGap = inchEdit("HGap", 0, m_dimensionPanel);
    m_vGap = inchEdit("VGap", 0, m_dimensionPanel);
    // The shifts correct a printer's offset, which can go either way.
    m_pageShiftX = inchEdit("PageShiftX", -kMaxInches, m_dimensionPanel);
    m_pageShiftY = inchEdit("PageShiftY", -kMaxInches, m_dimensionPanel);
    auto* form = new QFormLayout(m_dimensionPanel);
    form->addRow(tr("Label Width:"), m_labelWidth);
    form->addRow(tr("Label Height:"), m_labelHeight);
    form->addRow(tr("Columns:"), m_columns);
    form->addRow(tr("Rows:"), m_rows);
    form->addRow(tr("Page Left Margin:"), m_leftMargin);
    form->addRow(tr("Page Top Margin:"), m_topMargin);
    form->addRow(tr("Horizontal Gap:"), m_hGap);
    form->addRow(tr("Vertical Gap:"), m_vGap);
    form->addRow(tr("Page Shift X:"), m_pageShiftX);
    form->addRow(tr("Page Shift Y:"), m_pageShiftY);
    // Any edit, by the user or by setDimensions, rebuilds the selection from the new dimensions,
    // so earlier clicks are lost.
    for (QDoubleSpinBox* edit : {m_labelWidth, m_labelHeight, m_leftMargin, m_topMargin, m_hGap,
                                 m_vGap, m_pageShiftX, m_pageShiftY})
        connect(edit, &QDoubleSpinBox::valueChanged, this, &LabelsDialog::resetPositions);
    for (QSpinBox* edit : {m_columns, m_rows})
        connect(edit, &QSpinBox::valueChanged, this, &LabelsDialog::resetPositions);
    // The dimension edits stay hidden until "<Custom Label>" is chosen or the settings ask for
    // them.
    m_dimensionPanel->hide();

    m_picture = new SheetPicture(this);
    // The picture only reports the point; toggling and repainting happen in togglePositionAt.
    m_picture->onClicked = [this](const QPoint& point) { togglePositionAt(point); };
    m_sample = new QLabel(tr("Sample"), this);
    m_sample->setObjectName("SampleFont");
    m_sample->setAlignment(Qt::AlignCenter);
    m_sample->setMinimumHeight(40);

    auto* fontButton = new QPushButton(tr("Font"), this);
    fontButton->setObjectName("fontButton");
    auto* printButton = new QPushButton(tr("&Print"), this);
    printButton->setObjectName("printButton");
    auto* closeButton = new QPushButton(tr("&Close"), this);
    closeButton->setObjectName("closeButton");
    // None of these buttons becomes the default, so Enter in a spin box presses none of them.
    for (QPushButton* b : {fontButton, printButton, closeButton})
        b->setAutoDefault(false);
    connect(fontButton, &QPushButton::clicked, this, &LabelsDialog::chooseFont);
    connect(printButton, &QPushButton::clicked, this, &LabelsDialog::print);
    connect(closeButton, &QPushButton::clicked, this, &QDialog::reject);

    auto* sheet = new QVBoxLayout;
    sheet->addWidget(m_picture, 0, Qt::AlignHCenter);
    sheet->addWidget(m_sample);
    sheet->addStretch(1);
    auto* top = new QHBoxLayout;
    top->addWidget(m_labelList, 1);
    top->addWidget(m_dimensionPanel);
    top->addLayout(sheet);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(fontButton);
    buttons->addStretch(1);
    buttons->addWidget(printButton);
    buttons->addWidget(closeButton);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addLayout(buttons);
    resize(560, 360);

    setSampleFont(fontOf(printing::LabelFontChoice{}));
    // Until setLabelTypes is called, the list holds only the custom entry at row 0.
    m_labelList->addItem(QString::fromLatin1(printing::kCustomLabelEntry));
}

QWidget* LabelsDialog::sheetPicture() const {
    return m_picture;
}

// m_types is set first so that list row n + 1 always matches m_types[n]. Signals are blocked while
// refilling, so clear's move to row -1 and the new rows do not reach chooseLabelType.
void LabelsDialog::setLabelTypes(std::vector<printing::LabelType> types) {
    m_types = std::move(types);
    const QSignalBlocker blocker(m_labelList);
    m_labelList->clear();
    m_labelList->addItem(QString::fromLatin1(printing::kCustomLabelEntry));
    for (const printing::LabelType& type : m_types)
        m_labelList->addItem(QString::fromStdString(util::windows1252ToUtf8(type.name)));
}

// Read anew from the edits on each call; the spin box ranges have already clamped every value.
printing::LabelDimensions LabelsDialog::dimensions() const {
    printing::LabelDimensions d;
    d.labelWidth = m_labelWidth->value();
    d.labelHeight = m_labelHeight->value();
    d.columns = m_columns->value();
    d.rows = m_rows->value();
    d.leftMargin = m_leftMargin->value();
    d.topMargin = m_topMargin->value();
    d.hGap = m_hGap->value();
    d.vGap = m_vGap->value();
    d.pageShiftX = m_pageShiftX->value();
    d.pageShiftY = m_pageShiftY->value();
    return d;
}

// QSpinBox::setValue clamps to the range, so a stored width of 150 inches comes back as 100. The
// selection and picture are not touched; callers reset them.
void LabelsDialog::applyDimensions(const printing::LabelDimensions& d) {
    // One reset afterwards instead of one per edit.
    const QSignalBlocker b1(m_labelWidth), b2(m_labelHeight), b3(m_columns), b4(m_rows),
        b5(m_leftMargin), b6(m_topMargin), b7(m_hGap), b8(m_vGap), b9(m_pageShiftX),
        b10(m_pageShiftY);
    m_labelWidth->setValue(d.labelWidth);
    m_labelHeight->setValue(d.labelHeight);
    m_columns->setValue(d.columns);
    m_rows->setValue(d.rows);
    m_leftMargin->setValue(d.leftMargin);
    m_topMargin->setValue(d.topMargin);
    m_hGap->setValue(d.hGap);
    m_vGap->setValue(d.vGap);
    m_pageShiftX->setValue(d.pageShiftX);
    m_pageShiftY->setValue(d.pageShiftY);
}

void LabelsDialog::setDimensions(const printing::LabelDimensions& dimensions) {
    applyDimensions(dimensions);
    resetPositions();
}

// The picture receives copies, so it must be handed the selection again after each toggle.
void LabelsDialog::resetPositions() {
    m_selection.reset(dimensions());
    m_picture->setSheet(dimensions(), m_selection);
}

void LabelsDialog::setSampleFont(const QFont& font) {
    m_font = font;
    m_sample->setFont(font);
}

// -1 arrives when the list has no current row. Row 0 shows the edits and keeps the current
// dimensions; rows past the last type are ignored.
void LabelsDialog::chooseLabelType(int row) {
    if (row < 0) return;
    if (row == 0) {
        m_dimensionPanel->show();
        return;
    }
    if (row > static_cast<int>(m_types.size())) return;
    m_dimensionPanel->hide();
    // Row 2 takes m_types[1]. The type's own shifts are zeroed, and setDimensions then resets the
    // positions.
    printing::LabelDimensions d = m_types[static_cast<std::size_t>(row - 1)].dimensions;
    d.pageShiftX = 0;
    d.pageShiftY = 0;
    setDimensions(d);
}

// picturePositionsAt may give several indices for one point, and each of them flips. The scale is
// computed as in paintEvent so the hit areas match the painting.
void LabelsDialog::togglePositionAt(const QPoint& point) {
    const double scale = printing::pictureScale(QSizeF(m_picture->size()));
    for (int index : printing::picturePositionsAt(dimensions(), scale, QPointF(point)))
        m_selection.toggle(index);
    m_picture->setSheet(dimensions(), m_selection);
}

// Cancelling the font dialog keeps the current font.
void LabelsDialog::chooseFont() {
    bool ok = false;
    const QFont font = QFontDialog::getFont(&ok, m_font, this);
    if (ok) setSampleFont(font);
}

void LabelsDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous shows, such as restoring a minimized window, come from the window system and do
    // not reload the settings.
    if (!event->spontaneous()) loadSettings();
}

void LabelsDialog::loadSettings() {
    printing::LabelSettings s;
    // The read starts from the edits' current values, and the return value counts the dimensions
    // found in the store.
    s.dimensions = dimensions();
    const int dimensionsRead = printing::readLabelSettings(m_settings, s);
    applyDimensions(s.dimensions);
    setSampleFont(fontOf(s.font));
    int row = 0;
    // The stored type is matched by its list text; without a match the custom row 0 is used.
    for (int i = 0; i < m_labelList->count(); ++i) {
        if (m_labelList->item(i)->text() == s.labelType) {
            row = i;
            break;
        }
    }
    {
        // Blocked so that selecting the row does not call chooseLabelType, which would replace the
        // stored dimensions with the type's and zero the shifts.
        const QSignalBlocker blocker(m_labelList);
        m_labelList->setCurrentRow(row);
    }
    m_dimensionPanel->setVisible(s.custom);
    // Nothing stored yet (first use): the chosen sheet's own dimensions,
    // rather than an empty sheet under a sheet's name.
    if (dimensionsRead < printing::kStoredDimensionCount && row > 0) chooseLabelType(row);
    // Runs on every path, because applyDimensions leaves the selection and picture unchanged.
    resetPositions();
}

void LabelsDialog::saveSettings() {
    printing::LabelSettings s;
    s.dimensions = dimensions();
    s.font = choiceOf(m_font);
    if (QListWidgetItem* item = m_labelList->currentItem()) s.labelType = item->text();
    // Custom means the dimension panel is shown, whichever list row is current.
    s.custom = !m_dimensionPanel->isHidden();
    printing::writeLabelSettings(m_settings, s);
    m_settings.sync();
}

void LabelsDialog::print() {
    // With no position switched on, nothing is saved or printed.
    if (!m_selection.anySelected()) {
        QMessageBox::information(this, windowTitle(), tr("Please select labels to print!"));
        return;
    }
    saveSettings();
    printing::LabelJob job;
    job.dimensions = dimensions();
    job.selection = m_selection;
    job.font = m_font;
    // Without a gatherLabels callback the job keeps its default, empty labels. If gathering
    // throws, the cursor is restored and the preview is not opened.
    if (gatherLabels) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        try {
            job.labels = gatherLabels();
        } catch (const std::exception& e) {
            QApplication::restoreOverrideCursor();
            QMessageBox::critical(this, windowTitle(), QString::fromStdString(e.what()));
            return;
        }
        QApplication::restoreOverrideCursor();
    }
    showPrintPreview(this, [&job](QPrinter& printer) { printing::printLabels(job, printer); });
}

}  // namespace norvale::app
