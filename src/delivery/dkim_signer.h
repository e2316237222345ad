// DKIM signatures for outgoing releases (rsa-sha256, relaxed header and
// body canonicalisation), so that receivers can tell a release really comes
// from the sender's domain. The body hash is computed once per mailing; each
// recipient's header block is then signed with it.
//
// The RSA step is OpenSSL's; the canonical forms are ours and are exposed
// below so that they can be checked on their own.
// Plain C++ and OpenSSL; after construction a signer is used from many
// threads at once.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

struct evp_pkey_st;

namespace norvale::delivery {

class DkimError : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

class DkimSigner {
public:
    // Reads the PEM RSA private key at keyFile (PKCS#1 or PKCS#8). Throws
    // DkimError with a message naming the file and what failed. The domain
    // and the selector must be DNS names (letters, digits, '-', '_', '.').
    DkimSigner(std::string domain, std::string selector, const std::filesystem::path& keyFile);
    ~DkimSigner();
    DkimSigner(const DkimSigner&) = delete;
    DkimSigner& operator=(const DkimSigner&) = delete;

    const std::string& domain() const { return m_domain; }
    const std::string& selector() const { return m_selector; }

    // The bh= value of a body exactly as it follows the header's empty line
    // (CR LF line ends, before SMTP dot-stuffing).
    std::string bodyHash(std::string_view body) const;

    // The complete "DKIM-Signature: ..." field, folded to lines of at most
    // 78 characters and ending in CR LF. `header` is the whole header block
    // as sent: fields "Name: value" each ending in CR LF (values may be
    // folded), without the empty line. Signs those present of kSignedFields,
    // the last occurrence of each; throws DkimError when From is missing.
    std::string signatureField(std::string_view header, std::string_view bodyHash) const;

    // The TXT record to publish: "<selector>._domainkey.<domain>" and
    // "v=DKIM1; k=rsa; p=<base64 SubjectPublicKeyInfo>".
    std::string dnsRecordName() const;
    std::string dnsRecordValue() const;

private:
    std::string m_domain;
    std::string m_selector;
    std::string m_publicKey;  // base64 DER SubjectPublicKeyInfo
    evp_pkey_st* m_key = nullptr;
};

// The fields signed, in this order, when present.
inline constexpr std::string_view kSignedFields[] = {
    "From",         "To",           "Subject",          "Date", "Message-ID",
    "MIME-Version", "Content-Type", "List-Unsubscribe",
};

// The relaxed form of one header field "Name: value" (CR LF and folding
// optional): the name in lower case, the value unfolded, runs of blanks
// made one space, blanks around the colon and at the end dropped; ends in
// CR LF. Empty for text without a colon.
std::string relaxedHeaderField(std::string_view field);

// The relaxed form of a body: runs of blanks made one space, blanks at line
// ends and empty lines at the end dropped, a missing final CR LF added; an
// empty body (or one of empty lines only) stays empty.
std::string relaxedBody(std::string_view body);

}  // namespace norvale::delivery
