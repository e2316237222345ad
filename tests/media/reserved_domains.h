// Whether a host or an e-mail address lies under a domain reserved for
// testing and documentation (".test", "example.com", "example.org"), so
// that no sample address can reach a real mailbox.
#pragma once

#include <string_view>

namespace norvale::media::testing {

inline bool isReservedHost(std::string_view host) {
    for (std::string_view domain : {"example.com", "example.org"})
        if (host == domain || (host.ends_with(domain) && host.size() > domain.size() &&
                               host[host.size() - domain.size() - 1] == '.'))
            return true;
    return host.size() > 5 && host.ends_with(".test");
}

// A plain address: one "@", a mailbox of letters, digits, ".", "_" and "-",
// and a reserved host.
inline bool isReservedAddress(std::string_view address) {
    const auto at = address.find('@');
    if (at == std::string_view::npos || at == 0 ||
        address.find('@', at + 1) != std::string_view::npos)
        return false;
    for (char c : address.substr(0, at))
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-'))
            return false;
    return isReservedHost(address.substr(at + 1));
}

}  // namespace norvale::media::testing
