// The files that go with the release, on step 2: a list of them with their
// sizes, "Attach File..." (or files dropped on the list) and "Remove",
// "Attach the release as PDF", and what they add to each message, in a
// warning colour above the sizes receivers keep to.
#pragma once

#include "project/project_document.h"

#include <QWidget>

#include <vector>

class QCheckBox;
class QLabel;
class QListWidget;
class QPushButton;

namespace norvale::app {

class AttachmentsPanel : public QWidget {
    Q_OBJECT
public:
    explicit AttachmentsPanel(QWidget* parent = nullptr);

    const std::vector<project::AttachedFile>& attachments() const { return m_files; }
    bool attachReleasePdf() const;
    void setAttachments(std::vector<project::AttachedFile> files, bool releasePdf);
    // Adds the files that can go; tells the user which cannot, and why.
    void attach(const QStringList& paths);

    QListWidget* list() const { return m_list; }
    QPushButton* attachButton() const { return m_attach; }
    QPushButton* removeButton() const { return m_remove; }
    QCheckBox* releasePdfBox() const { return m_releasePdf; }
    QLabel* sizeLabel() const { return m_size; }

signals:
    void changed();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void chooseFiles();
    void removeSelected();
    void refresh();

    std::vector<project::AttachedFile> m_files;
    QListWidget* m_list = nullptr;
    QPushButton* m_attach = nullptr;
    QPushButton* m_remove = nullptr;
    QCheckBox* m_releasePdf = nullptr;
    QLabel* m_size = nullptr;
};

}  // namespace norvale::app
