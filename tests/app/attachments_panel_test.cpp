// The files of the release on step 2, through the panel's own widgets.
#include "app/attachments_panel.h"
#include "print_test_support.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using norvale::app::AttachmentsPanel;
using norvale::app::testing::onNextModalOf;

// Each slot builds its own panel over files written into one temporary directory that all slots
// share.
class AttachmentsPanelTest : public QObject {
    Q_OBJECT

    QString writeFile(const QString& name, const QByteArray& bytes) {
        // Returns an empty string when the file cannot be opened. The data is flushed and the file
        // closed when the QFile goes out of scope.
        QFile file(m_dir.filePath(name));
        if (!file.open(QIODevice::WriteOnly)) return {};
        file.write(bytes);
        return file.fileName();
    }

    QTemporaryDir m_dir;

private slots:
    void filesAreAttachedTypedListedAndRemoved() {
        AttachmentsPanel panel;
        QSignalSpy changed(&panel, &AttachmentsPanel::changed);
        const QString pdf = writeFile(QString::fromUtf8("Dossier de presse é.pdf"),
                                      "%PDF-1.4\n" + QByteArray(3000, 'p'));
        // The PNG signature holds a zero byte, so its length of 8 is given explicitly. With 100
        // zeros the file is 108 bytes, the figure the list row shows.
        const QString png = writeFile("logo.png", QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(100, 0));
        panel.attach({pdf, png});
        QCOMPARE(panel.attachments().size(), std::size_t(2));
        QCOMPARE(panel.attachments()[0].fileName, QString::fromUtf8("Dossier de presse é.pdf"));
        QCOMPARE(panel.attachments()[0].mimeType, QByteArray("application/pdf"));
        QCOMPARE(panel.attachments()[1].mimeType, QByteArray("image/png"));
        // The 9-byte %PDF-1.4 line plus 3000 bytes.
        QCOMPARE(panel.attachments()[0].bytes->size(), std::size_t(3009));
        QCOMPARE(panel.list()->count(), 2);
        QCOMPARE(panel.list()->item(1)->text(), QStringLiteral("logo.png  (108 bytes)"));
        QCOMPARE(panel.sizeLabel()->text(),
                 QStringLiteral("The files add about 5 KB to each message."));
        QVERIFY(!changed.isEmpty());

        // Remove stays disabled until a row is current, and removing row 0 leaves only the logo.
        QVERIFY(!panel.removeButton()->isEnabled());
        panel.list()->setCurrentRow(0);
        QVERIFY(panel.removeButton()->isEnabled());
        QTest::mouseClick(panel.removeButton(), Qt::LeftButton);
        QCOMPARE(panel.attachments().size(), std::size_t(1));
        QCOMPARE(panel.attachments()[0].fileName, QStringLiteral("logo.png"));

        // Ticking the release PDF box makes the label mention that PDF besides the listed files.
        QTest::mouseClick(panel.releasePdfBox(), Qt::LeftButton);
        QVERIFY(panel.attachReleasePdf());
        QCOMPARE(panel.sizeLabel()->text(),
                 QStringLiteral("The files add about 148 bytes to each message, and the "
                                "release's PDF."));
    }

    // A file that cannot go is named, and the others still go; sizes above
    // what receivers keep to are told in colour.
    void filesThatCannotGoAreNamed() {
        AttachmentsPanel panel;
        // 4 << 20 bytes is 4 MiB. gone.pdf is never written, so attaching it fails while big.pdf
        // still goes.
        const QString big = writeFile("big.pdf", QByteArray(4 << 20, 'b'));
        QString told;
        // The message box is modal, so it is answered from a hook set before attach, and its text
        // is kept for the check below.
        onNextModalOf<QMessageBox>([&told](QMessageBox* box) {
            told = box->text();
            box->accept();
        });
        panel.attach({m_dir.filePath("gone.pdf"), big});
        QCOMPARE(panel.attachments().size(), std::size_t(1));
        QVERIFY2(told.startsWith("\"gone.pdf\" cannot be attached: "), qPrintable(told));
        QVERIFY2(panel.sizeLabel()->text().endsWith("Many receiving servers hold back messages "
                                                    "over 5 MB."),
                 qPrintable(panel.sizeLabel()->text()));
        QVERIFY(panel.sizeLabel()->styleSheet().contains("color"));

        // Files that together pass the limit: nothing can be sent.
        panel.setAttachments({panel.attachments()[0], panel.attachments()[0], panel.attachments()[0],
                              panel.attachments()[0]},
                             false);
        QVERIFY2(panel.sizeLabel()->text().contains("nothing can be sent until some go"),
                 qPrintable(panel.sizeLabel()->text()));
    }
};

// Creates the application and runs each private slot in declaration order.
QTEST_MAIN(AttachmentsPanelTest)
#include "attachments_panel_test.moc"
