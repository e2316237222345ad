// The sender's own contact data (step 1) and the default contact kept in the
// settings section "Default Contact".
#pragma once

#include <QString>

#include <array>

namespace norvale::shell {

class SettingsStore;

// Where the contact block goes in the release. None: no radio box selected,
// which a stored default can produce; the release then has no block.
enum class ContactPlacement { None, Top, Bottom, DontInsert };

struct SenderContact {
    QString contact;
    QString company;
    QString address1;
    QString address2;  // kept and stored, but not shown for editing
    QString city;
    QString state;
    QString zip;
    QString country;
    QString email;
    QString webSite;
    QString phone;
    QString fax;
    ContactPlacement placement = ContactPlacement::Top;

    friend bool operator==(const SenderContact&, const SenderContact&) = default;
};

// The twelve text fields in step order, with the name of their settings value
// and project entry ("Contact", "Company", ..., "Email", "WebSite", ...).
struct ContactField {
    const char* name;
    QString SenderContact::*member;
};
const std::array<ContactField, 12>& contactFields();

// Names of the three placement values.
inline constexpr const char* kContactTop = "ContactTop";
inline constexpr const char* kContactBottom = "ContactBottom";
inline constexpr const char* kContactDontInsert = "ContactDontInsert";
inline constexpr const char* kDefaultContactSection = "Default Contact";

// Writes the twelve texts and the three placement values ("1"/"0").
void saveDefaultContact(SettingsStore& settings, const SenderContact& contact);

// Reads the default contact into `contact`: a missing text is empty; each
// placement value is read as an integer, non-zero meaning selected, with
// defaults "ContactTop" selected and the others not when the value is missing
// or no number. The values apply in the order top, bottom, don't-insert, as
// radio boxes do: selecting one clears the others, clearing the selected one
// leaves none. Returns false and leaves `contact` as it was when the settings
// cannot be read.
bool loadDefaultContact(const SettingsStore& settings, SenderContact& contact);

}  // namespace norvale::shell
