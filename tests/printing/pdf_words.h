// Reading a printed PDF back with poppler's pdftotext (-bbox): the number
// of pages and every word with its box, in points (1/72 inch) from the
// top-left corner of its page. Header-only; used by the printing tests and
// the printing window tests.
#pragma once

#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace norvale::printing::testing {

struct PdfWord {
    int page = 0;  // from 1
    double xMin = 0;
    double yMin = 0;
    double xMax = 0;
    double yMax = 0;
    QString text;
};

struct PdfText {
    int pages = 0;
    double pageWidth = 0;  // of the first page
    double pageHeight = 0;
    std::vector<PdfWord> words;
    QString error;  // empty when the file was read

    // The words of `page` (from 1) in reading order, joined by spaces.
    QString pageText(int page) const {
        QStringList texts;
        for (const PdfWord& w : words)
            if (w.page == page) texts << w.text;
        return texts.join(QLatin1Char(' '));
    }
    // The first word `text` on `page` (0: any page), or null.
    const PdfWord* find(const QString& text, int page = 0) const {
        for (const PdfWord& w : words)
            if (w.text == text && (page == 0 || w.page == page)) return &w;
        return nullptr;
    }
};

inline PdfText readPdf(const QString& file) {
    PdfText result;
    QProcess process;
    process.start(QStringLiteral("pdftotext"),
                  {QStringLiteral("-bbox"), file, QStringLiteral("-")});
    if (!process.waitForStarted(10000)) {
        result.error = QStringLiteral("pdftotext (poppler-utils) could not be started");
        return result;
    }
    if (!process.waitForFinished(60000) || process.exitCode() != 0) {
        result.error = QStringLiteral("pdftotext failed: ") +
                       QString::fromLocal8Bit(process.readAllStandardError());
        return result;
    }
    static const QRegularExpression kPage(
        QStringLiteral("<page width=\"([0-9.]+)\" height=\"([0-9.]+)\">"));
    static const QRegularExpression kWord(
        QStringLiteral("<word xMin=\"([-0-9.]+)\" yMin=\"([-0-9.]+)\" xMax=\"([-0-9.]+)\" "
                       "yMax=\"([-0-9.]+)\">(.*)</word>"));
    const QStringList lines =
        QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        if (line.trimmed().startsWith(QLatin1String("<page "))) {
            if (++result.pages == 1) {
                const QRegularExpressionMatch size = kPage.match(line);
                result.pageWidth = size.captured(1).toDouble();
                result.pageHeight = size.captured(2).toDouble();
            }
            continue;
        }
        const QRegularExpressionMatch m = kWord.match(line);
        if (!m.hasMatch()) continue;
        PdfWord w;
        w.page = result.pages;
        w.xMin = m.captured(1).toDouble();
        w.yMin = m.captured(2).toDouble();
        w.xMax = m.captured(3).toDouble();
        w.yMax = m.captured(4).toDouble();
        w.text = m.captured(5)
                     .replace(QLatin1String("&lt;"), QLatin1String("<"))
                     .replace(QLatin1String("&gt;"), QLatin1String(">"))
                     .replace(QLatin1String("&quot;"), QLatin1String("\""))
                     .replace(QLatin1String("&apos;"), QLatin1String("'"))
                     .replace(QLatin1String("&amp;"), QLatin1String("&"));
        result.words.push_back(w);
    }
    return result;
}

// Prints with `print` into the PDF `file` (a high-resolution printer made
// ready by `prepare`) and reads the file back; `count` gets what `print`
// returns (pages or sheets).
inline PdfText printToPdf(const QString& file, const std::function<void(QPrinter&)>& prepare,
                          const std::function<int(QPrinter&)>& print, int* count = nullptr) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(file);
    prepare(printer);
    const int printed = print(printer);
    if (count) *count = printed;
    return readPdf(file);
}

}  // namespace norvale::printing::testing
