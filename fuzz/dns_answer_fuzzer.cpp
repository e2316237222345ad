// The DNS answer parser on arbitrary bytes: an answer or a "DNS answer:"
// error, never a crash or a hang. Whatever it hands out as a host name is
// one the query builder accepts, the lowest-preference MX record is indeed
// the lowest, TXT strings fit their length byte, and the texts of a name,
// aliases followed, are texts of the answer's TXT records.

#include "delivery/dns_message.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace norvale::delivery;

void checkHost(const std::string& host) {
    // The "no mail" exchanger "." comes out empty; every other host must
    // make a valid query.
    if (host.empty()) return;
    if (host.size() > kDnsMaxNameLength) std::abort();
    if (!buildMxQuery(host, 0).ok()) std::abort();
    for (const char c : host)
        if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7F)
            std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view packet(reinterpret_cast<const char*>(data), size);
    // Take the id from the input, so the parser gets past the id check.
    const auto id = static_cast<std::uint16_t>(size >= 2 ? (data[0] << 8 | data[1]) : 0);
    const DnsParseResult result = parseDnsAnswer(packet, id);
    if (!result.ok()) {
        if (result.error.rfind("DNS answer: ", 0) != 0 || result.errorOffset > size) std::abort();
        if (!result.answer.records.empty() || !result.answer.addresses.empty()) std::abort();
        return 0;
    }
    const DnsAnswer& answer = result.answer;
    for (const DnsRecord& record : answer.records) {
        if (record.name.size() > kDnsMaxNameLength) std::abort();
        if (record.type == kDnsTypeMx) checkHost(record.exchange);
    }
    for (const DnsHostAddress& address : answer.addresses)
        checkHost(address.name);

    std::vector<std::string> allTexts;
    for (const DnsRecord& record : answer.records) {
        if (record.type != kDnsTypeTxt) {
            if (!record.strings.empty()) std::abort();
            continue;
        }
        if (record.strings.empty()) std::abort();
        std::size_t total = 0;
        for (const std::string& piece : record.strings) {
            if (piece.size() > 255) std::abort();
            total += piece.size();
        }
        const std::string text = record.text();
        if (text.size() != total || text.size() > size) std::abort();
        if (record.recordClass == kDnsClassIn) allTexts.push_back(text);
    }
    for (const DnsRecord& record : answer.records) {
        if (record.target.size() > kDnsMaxNameLength) std::abort();
        for (const std::string& text : answer.texts(record.name))
            if (std::find(allTexts.begin(), allTexts.end(), text) == allTexts.end()) std::abort();
    }
    if (answer.questionName) answer.texts(*answer.questionName);

    const DnsRecord* lowest = answer.lowestPreferenceMx();
    for (const DnsRecord& record : answer.records)
        if (record.type == kDnsTypeMx && (!lowest || record.preference < lowest->preference))
            std::abort();
    if (answer.firstRecord() != (answer.records.empty() ? nullptr : &answer.records[0]))
        std::abort();
    return 0;
}
