// Reads a byte stream into the release editor's document: RTF (what
// writeRtf() writes and, as far as it goes, RTF of other writers) or plain
// text.
//
// The reader never fails: unknown control words and destinations are
// skipped, a missing "}" ends the groups at the end of the text and a
// surplus "}" is ignored. Understood: font and colour tables, \plain, \fN,
// \fsN, \cfN, \b, \i, \ul, \strike (and their off forms), \pard, \ql, \qc,
// \qr, \qj, \par, \line, \tab, \'hh, \uN with its \ucN fallback and the
// common typographic symbols. Bytes are Windows-1252. The document's old
// content is replaced; its default font becomes the RTF's \f0 font.
#pragma once

#include "compose/rtf_writer.h"

#include <string_view>

class QTextDocument;

namespace norvale::compose {

void readRtf(QTextDocument& document, std::string_view rtf);

// CR LF, LF and CR each start a new paragraph (the inverse of
// writePlainText()).
void readPlainText(QTextDocument& document, std::string_view text);

void readStream(QTextDocument& document, std::string_view data, StreamMode mode);

}  // namespace norvale::compose
