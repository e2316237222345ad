// The sending limits of common providers, offered beside "MaxPerMinute" and
// "MaxPerDay" so that users need not look them up: the limits of one user
// account, as each provider publishes them. Each message carries one
// recipient, so a limit on recipients is a limit on messages here.
//
// Constant data; any thread.
#pragma once

#include <array>
#include <string_view>

namespace norvale::delivery {

struct ProviderPreset {
    std::string_view name;
    int perMinute = 0;  // 0: no limit
    int perDay = 0;
};

inline constexpr std::array kProviderPresets{
    // Google Workspace: 2 000 messages a day per user over a rolling 24 h
    // (Google's "Gmail sending limits in Google Workspace"; trial accounts
    // get 500). Google publishes no rate per minute, but meets a burst from
    // one account with "try again later" refusals and may stop its sending
    // for up to a day; 20 a minute, one every 3 s, stays far from a burst
    // and still sends the day's 2 000 in under two hours.
    ProviderPreset{"Google Workspace / Gmail", 20, 2000},
    // Exchange Online: 30 messages a minute and 10 000 recipients a day
    // (Microsoft's "Exchange Online limits", sending limits). Outlook.com
    // accounts may be held to less.
    ProviderPreset{"Microsoft 365 / Outlook.com", 30, 10000},
    // The SES sandbox every new account starts in: 1 message a second and
    // 200 per 24 h (Amazon's "Service quotas in Amazon SES").
    ProviderPreset{"Amazon SES (new account)", 60, 200},
    ProviderPreset{"My own server (no limits)", 0, 0},
};

// The index in kProviderPresets of the preset with these limits; -1 for
// limits of no preset.
constexpr int providerPresetOf(int perMinute, int perDay) {
    for (std::size_t i = 0; i < kProviderPresets.size(); ++i)
        if (kProviderPresets[i].perMinute == perMinute && kProviderPresets[i].perDay == perDay)
            return static_cast<int>(i);
    return -1;
}

}  // namespace norvale::delivery
