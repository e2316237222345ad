// A release carries no pictures: its mail is text, and a picture left in the
// editor would reach the reader as an empty box.
//
// GUI thread (it edits a QTextDocument).
#pragma once

class QTextDocument;

namespace norvale::compose {

// Removes the pictures (and any other embedded objects) that lie between
// the two positions; returns how many went.
int removePictures(QTextDocument& document, int from, int to);

}  // namespace norvale::compose
