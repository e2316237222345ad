/*
 * Reads a file chosen as an attachment in one pass. It opens the file, refuses it when it is
 * larger than kLargestAttachment, reads its bytes, and takes its MIME type from both the file name
 * and the content. Every failure becomes an AttachError whose message names the file.
 */
#include "project/attached_file.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>

namespace norvale::project {

AttachedFile readAttachedFile(const QString& path) {
    const QFileInfo info(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw AttachError(QStringLiteral("\"%1\" cannot be attached: %2")
                              .arg(info.fileName(), file.errorString())
                              .toStdString());
    // The size is checked before reading, so an oversized file is never loaded into memory. The
    // size is shown in MB with one decimal: 22020096 bytes gives "21.0".
    if (static_cast<std::size_t>(file.size()) > kLargestAttachment)
        throw AttachError(QStringLiteral("\"%1\" is %2 MB, more than the 20 MB that receiving "
                                         "servers take in one message.")
                              .arg(info.fileName())
                              .arg(static_cast<double>(file.size()) / (1u << 20), 0, 'f', 1)
                              .toStdString());
    AttachedFile attached;
    attached.fileName = info.fileName();
    const QByteArray bytes = file.readAll();
    // readAll reports no failure of its own, so the device error is checked afterwards to keep a
    // partly read file from being attached.
    if (file.error() != QFileDevice::NoError)
        throw AttachError(QStringLiteral("\"%1\" cannot be read: %2")
                              .arg(info.fileName(), file.errorString())
                              .toStdString());
    attached.mimeType = QMimeDatabase().mimeTypeForFileNameAndData(path, bytes).name().toLatin1();
    // The bytes are held as shared const data, so copies of the AttachedFile share one buffer.
    attached.bytes = std::make_shared<const std::string>(bytes.toStdString());
    return attached;
}

}  // namespace norvale::project
