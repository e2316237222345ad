// A project file of arbitrary bytes opened as Open and the start-up reopen
// do it: the container's errors or a document, and a document that saves
// and opens again unchanged. Inputs may be plain, compressed-only or
// enciphered containers, so that mutations reach the project entries.

#include "container/errors.h"
#include "container/stream_container.h"
#include "container/text_cipher.h"
#include "project/project_document.h"
#include "util/recipient_list.h"
#include "util/text.h"

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

using namespace norvale;

namespace {

struct Opened {
    project::ProjectDocument document;
    util::RecipientList pending;
    bool pendingComplete = false;
    project::CheckMarks marks;
};

// Throws what the window reports: the container's errors, a missing body
// (std::out_of_range) or a date that is no number (ConversionError).
Opened open(std::string_view file) {
    container::StreamContainer c;
    c.setKey(std::string(container::kDataKey));
    c.loadFromBytes(file);
    Opened o;
    o.pendingComplete = project::readPendingRecipients(c, o.pending);
    o.marks.myContacts = util::splitLines(c.readString("MyContacts"));
    o.marks.usaContacts = util::splitLines(c.readString("USAContacts"));
    o.marks.canadaContacts = util::splitLines(c.readString("CanadaContacts"));
    project::readProject(c, o.document);
    return o;
}

std::string save(const Opened& o) {
    container::StreamContainer c;
    c.setCompressed(true);
    c.setEncrypted(true);
    c.setKey(std::string(container::kDataKey));
    project::writeProject(c, o.document, o.marks, project::ProjectMailing{o.pending, {}, {}});
    return c.saveToBytes();
}

bool sameDocument(const project::ProjectDocument& a, const project::ProjectDocument& b) {
    // A stored date that is no valid day leaves the window's date as it was.
    return a.contact == b.contact && a.htmlFormat == b.htmlFormat && a.textFormat == b.textFormat &&
           a.releaseImmediate == b.releaseImmediate && a.specificDate == b.specificDate &&
           a.noReleaseDate == b.noReleaseDate &&
           (!a.releaseDate.isValid() || a.releaseDate == b.releaseDate) &&
           a.subject == b.subject && a.headline == b.headline && a.body == b.body &&
           a.dataFile == b.dataFile;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    Opened first;
    try {
        first = open(input);
    } catch (const container::CorruptFileError&) {
        return 0;
    } catch (const container::StreamReadError&) {
        return 0;
    } catch (const container::ConversionError&) {
        return 0;
    } catch (const std::out_of_range&) {
        return 0;
    }
    // Saving writes every pending entry that was read, so the list read back
    // is whole even when the stored one stopped at a fault.
    const Opened again = open(save(first));
    if (!sameDocument(first.document, again.document)) std::abort();
    if (again.pending != first.pending || !again.pendingComplete) std::abort();
    if (again.marks.myContacts != first.marks.myContacts ||
        again.marks.usaContacts != first.marks.usaContacts ||
        again.marks.canadaContacts != first.marks.canadaContacts)
        std::abort();
    return 0;
}
