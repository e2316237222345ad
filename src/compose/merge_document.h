// Merge fields in a release document: the release as one recipient reads
// it, for the preview of step 4. The mail itself is filled per recipient
// when it is sent, from the release as written.
//
// GUI thread (it edits a QTextDocument).
#pragma once

#include "util/merge_fields.h"

class QTextDocument;

namespace norvale::compose {

// Replaces each reference to a known field with its value, or its
// fallback when the value is empty, in the format of the reference's
// opening brace: a bold "{FirstName|there}" becomes a bold name. Names
// that are no field and lone braces stay as written; a reference ends at a
// line break as it does in the mail. Returns how many were replaced.
int fillMergeFields(QTextDocument& document, const util::MergeValues& values);

}  // namespace norvale::compose
