// Writes the release editor's document as a byte stream: as RTF in the form
// a Windows rich-edit control writes it (font table, colour table starting
// with an empty entry, \viewkind4\uc1\pard, \plain, \fN, \fsN, \cfN, \b, \i,
// \ul, \strike, \qc, \qr, \par), or as plain text in plain-text mode.
//
// Both results are Windows-1252 bytes. RTF escapes bytes above 127 as \'hh
// and characters Windows-1252 cannot hold as \uN? (UTF-16 units, signed).
// Pure functions of the document; callable from any thread that may read it.
#pragma once

#include <QString>

#include <string>

class QTextDocument;

namespace norvale::compose {

enum class StreamMode { RichText, PlainText };

// Fonts and colours are numbered in order of first use; the font of the
// first character is \f0. Every paragraph, the last one too, ends in \par.
std::string writeRtf(const QTextDocument& document);

// The document's text: paragraphs and line breaks inside them become CR LF,
// no CR LF after the last paragraph; embedded objects are left out.
QString plainText(const QTextDocument& document);
// The same in Windows-1252: characters outside it become "?".
std::string writePlainText(const QTextDocument& document);

std::string writeStream(const QTextDocument& document, StreamMode mode);

}  // namespace norvale::compose
