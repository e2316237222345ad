#include "delivery/delivery_result.h"

#include <algorithm>
#include <cctype>

namespace norvale::delivery {
namespace {

bool containsNoCase(std::string_view text, std::string_view word) {
    const auto it = std::search(text.begin(), text.end(), word.begin(), word.end(),
                                [](char a, char b) {
                                    return std::tolower(static_cast<unsigned char>(a)) ==
                                           std::tolower(static_cast<unsigned char>(b));
                                });
    return it != text.end();
}

// The enhanced status code (RFC 3463) that opens a reply text, if any; the
// text may start with the reply code ("550 5.7.1 ...").
std::string_view enhancedStatus(std::string_view text) {
    if (text.size() >= 4 && std::isdigit(static_cast<unsigned char>(text[0])) &&
        std::isdigit(static_cast<unsigned char>(text[1])) &&
        std::isdigit(static_cast<unsigned char>(text[2])) && (text[3] == ' ' || text[3] == '-'))
        text.remove_prefix(4);
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    const std::size_t end = text.find(' ');
    const std::string_view first = text.substr(0, end);
    if (first.size() < 5 || first[1] != '.') return {};
    for (const char c : first)
        if (c != '.' && !std::isdigit(static_cast<unsigned char>(c))) return {};
    return first;
}

}  // namespace

bool refusesSender(int code, std::string_view replyText) {
    if (code < 500 || code >= 600) return false;
    if (containsNoCase(replyText, "Sender address rejected")) return true;
    // A policy refusal is about this client or sender unless it names the
    // recipient ("Recipient address rejected: Access denied").
    return enhancedStatus(replyText).starts_with("5.7.") &&
           !containsNoCase(replyText, "Recipient address rejected");
}

bool isThrottling(int code, std::string_view replyText) {
    if (code == 421) return true;
    if (code != 450 && code != 451 && code != 452 && code != 454) return false;
    if (containsNoCase(replyText, "greylist") || containsNoCase(replyText, "graylist"))
        return false;
    for (const std::string_view word : {"rate", "too many", "throttl", "slow down"})
        if (containsNoCase(replyText, word)) return true;
    return enhancedStatus(replyText).starts_with("4.7.");
}

}  // namespace norvale::delivery
