#include "shell/sender_contact.h"

#include "shell/settings_store.h"

namespace norvale::shell {

namespace {

const QString kSection = QString::fromLatin1(kDefaultContactSection);

struct PlacementValue {
    const char* name;
    ContactPlacement placement;
    bool selectedByDefault;
};

// In the order the radio boxes are set when the default is loaded.
constexpr PlacementValue kPlacementValues[] = {
    {kContactTop, ContactPlacement::Top, true},
    {kContactBottom, ContactPlacement::Bottom, false},
    {kContactDontInsert, ContactPlacement::DontInsert, false},
};

bool readSelected(const SettingsStore& settings, const PlacementValue& value) {
    const QString text = settings.readString(kSection, QLatin1String(value.name));
    bool ok = false;
    const int number = text.toInt(&ok);
    return ok ? number != 0 : value.selectedByDefault;
}

}  // namespace

const std::array<ContactField, 12>& contactFields() {
    static const std::array<ContactField, 12> fields{{
        {"Contact", &SenderContact::contact},
        {"Company", &SenderContact::company},
        {"Address1", &SenderContact::address1},
        {"Address2", &SenderContact::address2},
        {"City", &SenderContact::city},
        {"State", &SenderContact::state},
        {"Zip", &SenderContact::zip},
        {"Country", &SenderContact::country},
        {"Email", &SenderContact::email},
        {"WebSite", &SenderContact::webSite},
        {"Phone", &SenderContact::phone},
        {"Fax", &SenderContact::fax},
    }};
    return fields;
}

void saveDefaultContact(SettingsStore& settings, const SenderContact& contact) {
    if (!settings.isAccessible()) return;
    for (const ContactField& field : contactFields()) {
        settings.writeString(kSection, QLatin1String(field.name), contact.*field.member);
    }
    for (const PlacementValue& value : kPlacementValues) {
        const bool selected = contact.placement == value.placement;
        settings.writeString(kSection, QLatin1String(value.name),
                             QLatin1String(selected ? "1" : "0"));
    }
    settings.sync();
}

bool loadDefaultContact(const SettingsStore& settings, SenderContact& contact) {
    if (!settings.isAccessible()) return false;
    SenderContact loaded;
    for (const ContactField& field : contactFields()) {
        loaded.*field.member = settings.readString(kSection, QLatin1String(field.name));
    }
    // Setting the three radio boxes in turn: each one set selects itself and
    // clears the others, each one cleared leaves the others alone. So the
    // last value that says selected wins, and none selected leaves none.
    loaded.placement = ContactPlacement::None;
    for (const PlacementValue& value : kPlacementValues) {
        if (readSelected(settings, value)) loaded.placement = value.placement;
    }
    contact = loaded;
    return true;
}

}  // namespace norvale::shell
