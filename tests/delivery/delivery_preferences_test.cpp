/*
 * Exercises loading, saving and checking of the delivery preferences against a SettingsStore kept
 * in an ini file inside a fresh temporary directory, along with the provider-preset table and the
 * message check. Loading is expected to assign defaults for missing keys, clamp numbers into their
 * ranges, fall back to the default for text that is not a number, and keep the caller's value when
 * the stored text is only blanks. Saving and then loading through a second store on the same path
 * must give back every field, including a password built from all 256 Windows-1252 byte values. A
 * damaged password blob makes loading throw CorruptFileError, after the fields read before it have
 * already been set.
 */
#include "delivery/delivery_preferences.h"
#include "delivery/provider_presets.h"

#include "container/errors.h"
#include "shell/settings_store.h"
#include "util/windows1252.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace norvale::delivery {
namespace {

// Each test gets its own empty temporary directory, so the store starts with no file; m_dir must
// be declared before m_settings because the store's path is taken from it during member
// initialisation.
class PreferencesTest : public ::testing::Test {
protected:
    QTemporaryDir m_dir;
    shell::SettingsStore m_settings{m_dir.filePath("settings.ini")};
};

TEST_F(PreferencesTest, FreshSettingsGiveTheDefaults) {
    DeliveryPreferences p;
    p.includeNotice = false;  // as the window starts
    // The includeNotice field was set to false just above, so getting true back here shows that
    // loading assigns the default rather than leaving the field as it was.
    ASSERT_TRUE(loadPreferences(m_settings, p));
    EXPECT_EQ(p.connections, 10);
    EXPECT_EQ(p.timeOut, 30);
    EXPECT_TRUE(p.includeNotice);
    EXPECT_FALSE(p.direct);  // the recommended route: the user's own server
    EXPECT_FALSE(DeliveryPreferences{}.direct);
    EXPECT_EQ(p.smtpPort, "25");
    EXPECT_FALSE(p.serverAuthentication);
    EXPECT_FALSE(p.allowPlainLogin);
    EXPECT_EQ(p.password, "");
    EXPECT_EQ(p.dkimDomain, "");
    EXPECT_EQ(p.dkimSelector, "");
    EXPECT_EQ(p.dkimKeyFile, "");
    EXPECT_EQ(p.maxPerMinute, 0);
    EXPECT_EQ(p.maxPerDay, 0);
    EXPECT_EQ(p.messagesPerConnection, 100);
    EXPECT_EQ(p.connectionsPerDomain, 2);
    EXPECT_TRUE(p.removeText.startsWith("REMOVE INFORMATION:\r\n\r\nThis Press Release"));
    // The default notice has nine lines, and its seventh line is checked word for word, including
    // the trailing space that joins it to the next line.
    EXPECT_EQ(defaultRemovalNotice().size(), 9);
    EXPECT_EQ(defaultRemovalNotice().at(6),
              "\"remove\" in the subject line. You will never again receive a ");
}

// A new user starts on the server route; whatever was stored keeps the
// route it named, from either of the two values saved together.
TEST_F(PreferencesTest, RouteAsStored) {
    // Read together with OddStoredValues, the cases show the rule. When RemoteSmtpServer is
    // stored, direct is true only if its value is exactly "1". When it is absent, LocalSmtpServer
    // decides, and "0" means direct even with blanks around it. With neither key stored, the
    // server route is used.
    const struct {
        const char* remote;  // "RemoteSmtpServer", null: not stored
        const char* local;   // "LocalSmtpServer", null: not stored
        bool direct;
    } cases[] = {
        {nullptr, nullptr, false},
        {"1", "0", true},
        {"0", "1", false},
        {"1", nullptr, true},
        {"0", nullptr, false},
        {"", nullptr, false},
        {nullptr, "0", true},
        {nullptr, " 0 ", true},
        {nullptr, "1", false},
        {"1", "1", true},  // hand-edited: the value that is read wins
    };
    for (const auto& c : cases) {
        QTemporaryDir dir;
        shell::SettingsStore settings(dir.filePath("settings.ini"));
        if (c.remote) settings.writeString("Sending Method", "RemoteSmtpServer", c.remote);
        if (c.local) settings.writeString("Sending Method", "LocalSmtpServer", c.local);
        // Each case is loaded with direct preset both ways, so a load that just left the field
        // untouched would fail one of the two runs.
        for (const bool before : {false, true}) {
            DeliveryPreferences p;
            p.direct = before;
            ASSERT_TRUE(loadPreferences(settings, p));
            EXPECT_EQ(p.direct, c.direct) << (c.remote ? c.remote : "(none)") << " / "
                                          << (c.local ? c.local : "(none)");
        }
    }

    // A stored choice comes back as it was saved.
    for (const bool direct : {false, true}) {
        DeliveryPreferences saved;
        saved.direct = direct;
        ASSERT_TRUE(savePreferences(m_settings, saved));
        DeliveryPreferences back;
        // The field starts opposite to what was saved, so the check only passes if loading
        // actually wrote it.
        back.direct = !direct;
        ASSERT_TRUE(loadPreferences(m_settings, back));
        EXPECT_EQ(back.direct, direct);
    }
}

TEST_F(PreferencesTest, OddStoredValues) {
    const struct {
        const char* section;
        const char* name;
        const char* value;
    } stored[] = {
        {"Preferences", "Connections", "99"},      // kept within 1..25
        {"Preferences", "TimeOut", "soon"},        // no number: the default
        {"Preferences", "IncludeNotice", "2"},     // any other integer is true
        {"Preferences", "RemoveText", "   "},      // blanks keep the notice
        {"Sending Method", "RemoteSmtpServer", "yes"},  // not exactly "1": SMTP server
        {"Sending Method", "AuthenticationType", "0"},
        {"Sending Method", "MaxPerMinute", "20000"},    // kept within 0..10000
        {"Sending Method", "MaxPerDay", "-5"},          // kept within 0..1000000
        {"Sending Method", "ConnectionsPerDomain", "0"},  // kept within 1..25
    };
    // Every value is written as text, so the loader has to parse, clamp or reject the numeric keys
    // itself.
    for (const auto& v : stored) m_settings.writeString(v.section, v.name, v.value);
    DeliveryPreferences p;
    // Preset so that the blank stored RemoteText can be shown to leave the caller's text in place
    // rather than clearing it.
    p.removeText = "kept";
    ASSERT_TRUE(loadPreferences(m_settings, p));
    EXPECT_EQ(p.connections, 25);
    EXPECT_EQ(p.timeOut, 30);
    EXPECT_TRUE(p.includeNotice);
    EXPECT_EQ(p.removeText, "kept");
    EXPECT_FALSE(p.direct);
    EXPECT_FALSE(p.serverAuthentication);
    EXPECT_EQ(p.maxPerMinute, 10000);
    EXPECT_EQ(p.maxPerDay, 0);
    EXPECT_EQ(p.connectionsPerDomain, 1);

    // The other ends of the ranges: -1 clamps up to 0 and 9999999 down to 1000000. Because p still
    // holds the previous load's 10000 and 0, this also checks that both fields are reassigned.
    m_settings.writeString("Sending Method", "MaxPerMinute", "-1");
    m_settings.writeString("Sending Method", "MaxPerDay", "9999999");
    ASSERT_TRUE(loadPreferences(m_settings, p));
    EXPECT_EQ(p.maxPerMinute, 0);
    EXPECT_EQ(p.maxPerDay, 1000000);
}

TEST_F(PreferencesTest, SavedValuesComeBackAndEveryPasswordByteToo) {
    DeliveryPreferences p;
    // The spaces around the address must survive the round trip, which is why the load below
    // compares it for exact equality.
    p.returnEmail = " Press <press@example.com> ";
    p.connections = 3;
    p.timeOut = 200;
    p.direct = false;
    p.smtpHost = "mail.example.com";
    p.smtpPort = "2525";
    p.serverAuthentication = true;
    p.accountName = "press";
    // Appends each byte value from 0 to 255, converted from Windows-1252 to UTF-8, so the saved
    // password has to carry control and high characters without loss.
    for (int byte = 0; byte < 256; ++byte) {
        const char c = static_cast<char>(byte);
        p.password += QString::fromStdString(util::windows1252ToUtf8(std::string(1, c)));
    }
    p.removeText = "one\r\ntwo";
    p.includeNotice = false;
    p.allowPlainLogin = true;
    p.dkimDomain = "example.com";
    p.dkimSelector = "news2026";
    // A non-ASCII letter, a semicolon and an equals sign in the path must be stored and read back
    // verbatim.
    p.dkimKeyFile = "/home/press/Schlüssel; dkim=key.pem";
    p.maxPerMinute = 30;
    p.maxPerDay = 10000;
    ASSERT_TRUE(savePreferences(m_settings, p));
    // Choosing the server route (direct false) is written as the pair LocalSmtpServer "1" and
    // RemoteSmtpServer "0".
    EXPECT_EQ(m_settings.readString("Sending Method", "LocalSmtpServer"), "1");
    EXPECT_EQ(m_settings.readString("Sending Method", "RemoteSmtpServer"), "0");
    EXPECT_EQ(m_settings.readString("Sending Method", "AllowPlainLogin"), "1");
    EXPECT_EQ(m_settings.readString("Sending Method", "DkimDomain"), "example.com");
    EXPECT_EQ(m_settings.readString("Sending Method", "DkimSelector"), "news2026");
    EXPECT_EQ(m_settings.readString("Sending Method", "DkimKeyFile"), p.dkimKeyFile);
    EXPECT_EQ(m_settings.readString("Sending Method", "MaxPerMinute"), "30");
    EXPECT_EQ(m_settings.readString("Sending Method", "MaxPerDay"), "10000");

    // A separate store opened on the same path reads back what m_settings saved.
    shell::SettingsStore again(m_dir.filePath("settings.ini"));
    DeliveryPreferences back;
    ASSERT_TRUE(loadPreferences(again, back));
    EXPECT_EQ(back.returnEmail, p.returnEmail);
    EXPECT_EQ(back.connections, 3);
    EXPECT_EQ(back.timeOut, 200);
    EXPECT_FALSE(back.direct);
    EXPECT_EQ(back.smtpHost, p.smtpHost);
    EXPECT_EQ(back.smtpPort, p.smtpPort);
    EXPECT_TRUE(back.serverAuthentication);
    EXPECT_EQ(back.accountName, p.accountName);
    EXPECT_EQ(back.password, p.password);
    EXPECT_EQ(back.removeText, p.removeText);
    EXPECT_FALSE(back.includeNotice);
    EXPECT_TRUE(back.allowPlainLogin);
    EXPECT_EQ(back.dkimDomain, p.dkimDomain);
    EXPECT_EQ(back.dkimSelector, p.dkimSelector);
    EXPECT_EQ(back.dkimKeyFile, p.dkimKeyFile);
    EXPECT_EQ(back.maxPerMinute, 30);
    EXPECT_EQ(back.maxPerDay, 10000);
}

TEST_F(PreferencesTest, DamagedPasswordIsACorruptFile) {
    // Account holds the password as raw bytes, and this blob is not a valid one. Connections and
    // DkimKeyFile are stored too, to show that fields read before the password are already filled
    // in when the throw comes.
    m_settings.writeBytes("Sending Method", "Account", QByteArray("\x01\x01garbage", 9));
    m_settings.writeString("Preferences", "Connections", "5");
    m_settings.writeString("Sending Method", "DkimKeyFile", "/keys/dkim.pem");
    DeliveryPreferences p;
    EXPECT_THROW(loadPreferences(m_settings, p), container::CorruptFileError);
    EXPECT_EQ(p.connections, 5);  // read before the password
    EXPECT_EQ(p.dkimKeyFile, "/keys/dkim.pem");
}

TEST(ProviderPresets, LimitsOfEachProvider) {
    const ProviderPreset want[] = {
        {"Google Workspace / Gmail", 20, 2000},
        {"Microsoft 365 / Outlook.com", 30, 10000},
        {"Amazon SES (new account)", 60, 200},
        {"My own server (no limits)", 0, 0},
    };
    // Each preset's pair of limits must map back to its own index, so no two presets may share a
    // pair.
    ASSERT_EQ(kProviderPresets.size(), std::size(want));
    for (std::size_t i = 0; i < std::size(want); ++i) {
        const ProviderPreset& preset = kProviderPresets[i];
        SCOPED_TRACE(std::string(preset.name));
        EXPECT_EQ(preset.name, want[i].name);
        EXPECT_EQ(preset.perMinute, want[i].perMinute);
        EXPECT_EQ(preset.perDay, want[i].perDay);
        // What the preferences can hold, and told apart by its limits.
        EXPECT_TRUE(preset.perMinute >= 0 && preset.perMinute <= kMaxPerMinute);
        EXPECT_TRUE(preset.perDay >= 0 && preset.perDay <= kMaxPerDay);
        EXPECT_EQ(providerPresetOf(preset.perMinute, preset.perDay), static_cast<int>(i));
    }
    // Mixed pairs match no preset: 30 is one provider's per-minute limit and 2000 another's
    // per-day limit, and 0 with 200 mixes the unlimited preset with a daily cap, so both give -1.
    EXPECT_EQ(providerPresetOf(30, 2000), -1);
    EXPECT_EQ(providerPresetOf(0, 200), -1);
}

TEST(PreferencesCheck, Messages) {
    const struct {
        const char* email;
        bool login;
        const char* account;
        const char* password;
        const char* want;
    } cases[] = {
        {"", false, "", "", ""},
        {" press@example.com ", false, "", "", ""},
        {"Press Desk <press@example.com>", false, "", "", ""},
        {"press@example", false, "", "", "Incorrect Return E-mail address"},
        {"", true, " ", "secret",
         "Please enter your account name and password for logging onto this server."},
        {"", true, "me", " ",
         "Please enter your account name and password for logging onto this server."},
        {"", true, "me", "secret", ""},
    };
    for (const auto& c : cases) {
        DeliveryPreferences p;
        p.returnEmail = c.email;
        p.serverAuthentication = c.login;
        p.accountName = c.account;
        p.password = c.password;
        // checkPreferences returns no message when the preferences are acceptable, and value_or
        // turns that into an empty string. With login on, an account or password made only of
        // blanks counts as missing.
        EXPECT_EQ(checkPreferences(p).value_or(QString()).toStdString(), c.want) << c.email;
    }
}

}  // namespace
}  // namespace norvale::delivery
