/*
 * Keeps the attached files in m_files and rebuilds the list and size label from that vector in
 * refresh(). Each path that changes the files or the PDF box then emits changed(). Files come in
 * through the file dialog or local-file drops, both of which go through attach(). Removal maps
 * selected list rows back to vector indices, which relies on refresh() adding one row per file in
 * order. The size shown is an estimate of the base64 size of the files, compared against the
 * mailing limits to pick a warning and colour.
 */
#include "app/attachments_panel.h"

#include "mailing/message_size.h"
#include "project/attached_file.h"

#include <QCheckBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace norvale::app {
namespace {

std::size_t sizeOf(const project::AttachedFile& file) {
    // A file with no bytes loaded counts as zero.
    return file.bytes ? file.bytes->size() : 0;
}

// What base64 makes of `bytes`: four characters for three, 78 per 57.
std::size_t encodedSize(std::size_t bytes) {
    // For 100 bytes: (102 / 3) * 4 = 136 characters plus (156 / 57) * 2 = 4 for two line breaks,
    // giving 140.
    return (bytes + 2) / 3 * 4 + (bytes + 56) / 57 * 2;
}

}  // namespace

AttachmentsPanel::AttachmentsPanel(QWidget* parent) : QWidget(parent) {
    setObjectName("AttachmentsPanel");
    setAcceptDrops(true);
    m_list = new QListWidget(this);
    m_list->setObjectName("AttachmentList");
    m_list->setAccessibleName(tr("Files sent with the release"));
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // About three rows high, so the list never pushes the editor far down.
    m_list->setMaximumHeight(m_list->fontMetrics().height() * 3 + 8);
    m_attach = new QPushButton(tr("Attac&h File..."), this);
    m_attach->setObjectName("AttachFileBtn");
    m_remove = new QPushButton(tr("Remo&ve"), this);
    m_remove->setObjectName("RemoveFileBtn");
    m_releasePdf = new QCheckBox(tr("Attach the release as P&DF"), this);
    m_releasePdf->setObjectName("AttachReleasePdf");
    m_size = new QLabel(this);
    m_size->setObjectName("AttachmentSize");
    m_size->setWordWrap(true);

    // One row while there are no files, so the editor keeps its room on a
    // small screen; the list and the size show once files are attached.
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(tr("Files sent with the release:"), this));
    row->addWidget(m_attach);
    row->addWidget(m_remove);
    row->addWidget(m_releasePdf);
    row->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(row);
    layout->addWidget(m_list);
    layout->addWidget(m_size);
    setTabOrder(m_attach, m_remove);
    setTabOrder(m_remove, m_releasePdf);
    setTabOrder(m_releasePdf, m_list);

    connect(m_attach, &QPushButton::clicked, this, &AttachmentsPanel::chooseFiles);
    connect(m_remove, &QPushButton::clicked, this, &AttachmentsPanel::removeSelected);
    // Remove is usable only while some row is selected.
    connect(m_list, &QListWidget::itemSelectionChanged, this, [this] {
        m_remove->setEnabled(!m_list->selectedItems().isEmpty());
    });
    connect(m_releasePdf, &QCheckBox::toggled, this, [this] {
        refresh();
        emit changed();
    });
    refresh();
}

bool AttachmentsPanel::attachReleasePdf() const {
    return m_releasePdf->isChecked();
}

void AttachmentsPanel::setAttachments(std::vector<project::AttachedFile> files, bool releasePdf) {
    m_files = std::move(files);
    // The blocker keeps loading a project from calling the toggled handler, so changed() is not
    // emitted; refresh() is called directly instead.
    const QSignalBlocker quiet(m_releasePdf);
    m_releasePdf->setChecked(releasePdf);
    refresh();
}

// Each path is read on its own, so one refused file does not stop the rest. changed() is emitted
// even when every file was refused.
void AttachmentsPanel::attach(const QStringList& paths) {
    QStringList refused;
    for (const QString& path : paths) {
        try {
            m_files.push_back(project::readAttachedFile(path));
        } catch (const project::AttachError& e) {
            refused << QString::fromStdString(e.what());
        }
    }
    refresh();
    emit changed();
    if (!refused.isEmpty()) QMessageBox::warning(this, tr("Attach File"), refused.join('\n'));
}

void AttachmentsPanel::chooseFiles() {
    const QStringList paths = QFileDialog::getOpenFileNames(
        this, tr("Attach File"), QString(),
        tr("Press kit files (*.pdf *.jpg *.jpeg *.png *.gif *.doc *.docx *.odt *.txt *.zip);;"
           "All files (*)"));
    if (!paths.isEmpty()) attach(paths);
}

void AttachmentsPanel::removeSelected() {
    std::vector<int> rows;
    for (const QListWidgetItem* item : m_list->selectedItems()) rows.push_back(m_list->row(item));
    // Erasing from the highest row down keeps the lower indices valid: for rows 1 and 3, row 3
    // goes first.
    std::sort(rows.rbegin(), rows.rend());
    for (const int row : rows) m_files.erase(m_files.begin() + row);
    refresh();
    emit changed();
}

void AttachmentsPanel::refresh() {
    // Rebuilding the list drops its selection, which is why Remove is disabled below.
    m_list->clear();
    std::size_t encoded = 0;
    for (const project::AttachedFile& file : m_files) {
        m_list->addItem(QStringLiteral("%1  (%2)").arg(file.fileName, mailing::sizeText(sizeOf(file))));
        encoded += encodedSize(sizeOf(file));
    }
    m_remove->setEnabled(false);
    m_list->setVisible(!m_files.empty());
    m_size->setVisible(!m_files.empty() || m_releasePdf->isChecked());
    // Zero also results when every file has no bytes; the release PDF is never part of the
    // estimate.
    if (encoded == 0) {
        m_size->setText(m_releasePdf->isChecked()
                            ? tr("The release goes as a PDF too.")
                            : tr("No files: the release goes alone."));
        m_size->setStyleSheet({});
        return;
    }
    QString text = tr("The files add about %1 to each message").arg(mailing::sizeText(encoded));
    if (m_releasePdf->isChecked()) text += tr(", and the release's PDF");
    text += '.';
    QString colour;
    // Above the limit the message says nothing can be sent (red). Between the warning size and the
    // limit it is amber. Below that it keeps the default colour.
    if (encoded > mailing::kMessageSizeLimit) {
        text += tr(" That is more than receiving servers take: nothing can be sent until "
                   "some go.");
        colour = QStringLiteral("#b00020");
    } else if (encoded > mailing::kMessageSizeWarning) {
        text += tr(" Many receiving servers hold back messages over 5 MB.");
        colour = QStringLiteral("#8a5300");
    }
    m_size->setText(text);
    m_size->setStyleSheet(colour.isEmpty() ? QString() : QStringLiteral("color: %1").arg(colour));
}

void AttachmentsPanel::dragEnterEvent(QDragEnterEvent* event) {
    // Only drags that carry URLs are accepted; anything else is not dropped here.
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void AttachmentsPanel::dropEvent(QDropEvent* event) {
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile()) paths << url.toLocalFile();
    if (!paths.isEmpty()) attach(paths);
    event->acceptProposedAction();
}

}  // namespace norvale::app
