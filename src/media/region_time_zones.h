// The time zone of a US state or a Canadian province or territory, by its
// postal code ("IL", "BC") or its name ("Illinois", "British Columbia"),
// for mailing each recipient in their own morning. A state that spans two
// zones takes the one most of its people live in.
//
// Pure functions; any thread.
#pragma once

#include <QByteArray>
#include <QString>

namespace norvale::media {

// The IANA zone, or empty when the text names no state or province.
// Case and surrounding blanks do not count.
QByteArray regionTimeZone(const QString& stateOrProvince);

}  // namespace norvale::media
