/*
 * Produces DKIM signatures. The constructor checks the domain and selector, loads the PEM RSA key
 * and keeps its base64 public key for the DNS record. bodyHash puts the body in relaxed form and
 * returns the base64 SHA-256 of it. signatureField takes that value, then picks and canonicalises
 * the wanted header fields and builds the folded signature field with an empty b= tag. It signs
 * those fields followed by the unfinished field, then appends the signature to the same folded
 * text, so what was signed matches what goes out once b= is emptied.
 */
#include "delivery/dkim_signer.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <memory>
#include <system_error>
#include <vector>

namespace norvale::delivery {
namespace {

// Counts the characters of a line without its CR LF; the folding tab counts as one.
constexpr std::size_t kLineLimit = 78;
// Far above any RSA key in PEM; a larger file is something else picked by mistake.
constexpr std::size_t kMaxKeyFileSize = 1 << 20;
// Receivers refuse shorter keys.
constexpr int kMinKeyBits = 1024;

// Only space and tab are blanks in both canonical forms; CR and LF are handled apart.
bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// ASCII only and independent of the locale.
char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

// Appends `text` with every run of blanks made one space and blanks at the
// end dropped. A header value also loses its folding (CR and LF) and its
// leading blanks; a body line keeps a leading run as one space.
enum class Form { HeaderValue, BodyLine };
// A blank only sets pendingSpace, and the space is written just before the next non-blank, so
// blanks at the end never come out; `any` starting false for a header value keeps leading blanks
// from setting it. Example: header value " \t Hi   there \r\n\t x " gives "Hi there x"; body line
// "  a  b " gives " a b".
void appendCompressed(std::string& out, std::string_view text, Form form) {
    bool pendingSpace = false;
    bool any = form == Form::BodyLine;
    for (const char c : text) {
        if (form == Form::HeaderValue && (c == '\r' || c == '\n')) continue;
        if (isBlank(c)) {
            pendingSpace = any;
            continue;
        }
        if (pendingSpace) out += ' ';
        pendingSpace = false;
        any = true;
        out += c;
    }
}

// EVP_EncodeBlock writes 4 characters per started group of 3 bytes and then a NUL, hence the extra
// byte, which resize drops using the count it returns; a 32-byte digest gives 44 characters.
std::string base64(const unsigned char* data, std::size_t size) {
    std::string out(4 * ((size + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data,
                                  static_cast<int>(size));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// Takes the earliest queued OpenSSL error and clears the rest, so a later failure does not report
// this one's leftovers.
std::string openSslReason() {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return "unknown reason";
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

// The raw fields of a header block ("Name: value", folding kept, without
// the final CR LF).
std::vector<std::string_view> headerFields(std::string_view header) {
    std::vector<std::string_view> fields;
    std::size_t start = std::string_view::npos;
    std::size_t pos = 0;
    // A line starting with a non-blank begins a new field and closes the previous one just before
    // its CR LF; a line starting with a blank continues the current field, so folding stays inside
    // it. Example: "From: a\r\n b\r\nTo: c\r\n" gives "From: a\r\n b" and "To: c".
    while (pos < header.size()) {
        std::size_t end = header.find("\r\n", pos);
        if (end == std::string_view::npos) end = header.size();
        if (!isBlank(header[pos])) {
            if (start != std::string_view::npos) fields.push_back(header.substr(start, pos - 2 - start));
            start = pos;
        }
        pos = end + 2;
    }
    if (start != std::string_view::npos)
        fields.push_back(header.substr(start, std::min(pos - 2, header.size()) - start));
    return fields;
}

// Empty when there is no colon, so such a line matches no wanted name.
std::string_view fieldName(std::string_view field) {
    const std::size_t colon = field.find(':');
    return colon == std::string_view::npos ? std::string_view() : trimBlanks(field.substr(0, colon));
}

// Checks the characters, the total length, no dot at either end and no empty label between two
// dots.
bool isDnsName(std::string_view name) {
    if (name.empty() || name.size() > 253 || name.front() == '.' || name.back() == '.') return false;
    for (const char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '_' || c == '.'))
            return false;
    return name.find("..") == std::string_view::npos;
}

// A field value built tag by tag, a new line (CR LF and a tab) begun
// wherever the next piece would pass the line limit.
class FoldedField {
public:
    // m_line is the length of the current line; the first line starts with the field name.
    explicit FoldedField(std::string_view start) : m_text(start), m_line(start.size()) {}

    // A piece that stays whole; `space` separates it from the previous one
    // when both are on one line.
    void add(std::string_view piece, bool space) {
        // No fold when the line holds only the folding tab (m_line 1), so a piece longer than the
        // limit sits on a line of its own; after a fold no space is added, as the tab separates.
        // Example: at 70 characters, " a=rsa-sha256;" would reach 84, so it starts a new line and
        // m_line becomes 1 + 13 = 14.
        if (m_line + piece.size() + (space ? 1 : 0) > kLineLimit && m_line > 1) {
            newLine();
        } else if (space) {
            m_text += ' ';
            ++m_line;
        }
        m_text += piece;
        m_line += piece.size();
    }

    // Base64, which may break anywhere: verifiers drop the folding in it.
    void addBreakable(std::string_view text) {
        while (!text.empty()) {
            // Fills each line to exactly the limit: after "b=" ending at 40, 38 characters follow,
            // then 77 per line after each tab.
            if (m_line >= kLineLimit) newLine();
            const std::size_t n = std::min(text.size(), kLineLimit - m_line);
            m_text += text.substr(0, n);
            m_line += n;
            text.remove_prefix(n);
        }
    }

    const std::string& text() const { return m_text; }

private:
    void newLine() {
        m_text += "\r\n\t";
        m_line = 1;
    }

    std::string m_text;
    std::size_t m_line;
};

}  // namespace

// Trailing CR LF go first; the name is trimmed and lowered, the value goes through
// appendCompressed. Example: "Subject :  Hi   there \r\n" gives "subject:Hi there\r\n".
std::string relaxedHeaderField(std::string_view field) {
    while (field.ends_with("\r\n")) field.remove_suffix(2);
    const std::size_t colon = field.find(':');
    if (colon == std::string_view::npos) return {};
    std::string out;
    for (const char c : trimBlanks(field.substr(0, colon))) out += lower(c);
    out += ':';
    appendCompressed(out, field.substr(colon + 1), Form::HeaderValue);
    out += "\r\n";
    return out;
}

// Lines are split at CR LF only; each is compressed and ended with CR LF, which adds one to a last
// line lacking it, while a body ending in CR LF gets no extra empty line.
std::string relaxedBody(std::string_view body) {
    std::string out;
    out.reserve(body.size() + 2);
    std::size_t pos = 0;
    while (pos < body.size()) {
        std::size_t end = body.find("\r\n", pos);
        if (end == std::string_view::npos) end = body.size();
        appendCompressed(out, body.substr(pos, end - pos), Form::BodyLine);
        out += "\r\n";
        pos = end + 2;
    }
    while (out.ends_with("\r\n\r\n")) out.resize(out.size() - 2);
    if (out == "\r\n") out.clear();
    return out;
}

DkimSigner::DkimSigner(std::string domain, std::string selector,
                       const std::filesystem::path& keyFile)
    : m_domain(std::move(domain)), m_selector(std::move(selector)) {
    // The names are checked before the file is touched.
    if (!isDnsName(m_domain))
        throw DkimError("The DKIM domain \"" + m_domain + "\" is not a domain name");
    if (!isDnsName(m_selector))
        throw DkimError("The DKIM selector \"" + m_selector + "\" is not a DNS name");

    const std::string path = keyFile.string();
    const std::string cannotRead = "Cannot read the DKIM key file " + path + ": ";
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) {
        // errno is saved before any other call can change it.
        const int error = errno;
        throw DkimError(cannotRead + std::generic_category().message(error));
    }
    std::string pem;
    char chunk[4096];
    // Reads whole chunks until a short read (end of file or an error, told apart by ferror below);
    // a file above the limit stops at most one chunk past it and is refused below, while one of
    // exactly 1 MiB is read in full and accepted.
    while (pem.size() <= kMaxKeyFileSize) {
        const std::size_t n = std::fread(chunk, 1, sizeof chunk, file.get());
        pem.append(chunk, n);
        if (n < sizeof chunk) break;
    }
    if (std::ferror(file.get())) {
        const int error = errno;
        throw DkimError(cannotRead + std::generic_category().message(error));
    }
    const std::string notRsa = "The DKIM key file " + path + " is not an RSA private key";
    if (pem.size() > kMaxKeyFileSize) throw DkimError(notRsa);

    // No passphrase callback: OpenSSL's default would prompt on the terminal.
    std::unique_ptr<BIO, int (*)(BIO*)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())),
                                            &BIO_free);
    // A captureless lambda converts to OpenSSL's callback type; returning -1 makes an encrypted
    // key fail to load instead of prompting.
    auto noPassphrase = [](char*, int, int, void*) { return -1; };
    m_key = bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, noPassphrase, nullptr) : nullptr;
    if (!m_key) {
        // The reason is fetched first, so the error queue is cleared on both throw paths.
        const std::string reason = openSslReason();
        if (pem.find("ENCRYPTED") != std::string::npos)
            throw DkimError("The DKIM key file " + path +
                            " is protected by a passphrase; store the key without one");
        throw DkimError(notRsa + " (" + reason + ")");
    }
    // Frees the key if a check below throws, since the destructor does not run for a constructor
    // that throws; release() then leaves it to the destructor.
    std::unique_ptr<evp_pkey_st, void (*)(EVP_PKEY*)> owned(m_key, &EVP_PKEY_free);
    if (!EVP_PKEY_is_a(m_key, "RSA"))
        throw DkimError(notRsa + " (found a key of type " + EVP_PKEY_get0_type_name(m_key) + ")");
    if (EVP_PKEY_get_bits(m_key) < kMinKeyBits)
        throw DkimError("The DKIM key in " + path + " has only " +
                        std::to_string(EVP_PKEY_get_bits(m_key)) +
                        " bits; receivers need at least " + std::to_string(kMinKeyBits));

    unsigned char* der = nullptr;
    // With der null, i2d_PUBKEY allocates the buffer itself, hence OPENSSL_free.
    const int derSize = i2d_PUBKEY(m_key, &der);
    if (derSize <= 0) throw DkimError(notRsa + " (" + openSslReason() + ")");
    m_publicKey = base64(der, static_cast<std::size_t>(derSize));
    OPENSSL_free(der);
    owned.release();
}

DkimSigner::~DkimSigner() {
    EVP_PKEY_free(m_key);
}

// An empty body hashes the empty string.
std::string DkimSigner::bodyHash(std::string_view body) const {
    const std::string canonical = relaxedBody(body);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (!EVP_Digest(canonical.data(), canonical.size(), digest, &size, EVP_sha256(), nullptr))
        throw DkimError("Cannot hash the message body: " + openSslReason());
    return base64(digest, size);
}

std::string DkimSigner::signatureField(std::string_view header, std::string_view bodyHash) const {
    const std::vector<std::string_view> fields = headerFields(header);
    std::string signedData;
    std::vector<std::string> names;
    // Fields are scanned from the end, so only the last occurrence of each name is signed, and h=
    // gets the names lowered in kSignedFields order, the order of the signed data.
    for (const std::string_view wanted : kSignedFields) {
        for (auto it = fields.rbegin(); it != fields.rend(); ++it) {
            if (!sameName(fieldName(*it), wanted)) continue;
            signedData += relaxedHeaderField(*it);
            std::string name;
            for (const char c : wanted) name += lower(c);
            names.push_back(std::move(name));
            break;
        }
    }

    // Receivers refuse a signature that does not cover From.
    if (names.empty() || names.front() != "from")
        throw DkimError("The message has no From field to sign");

    FoldedField field("DKIM-Signature:");
    field.add("v=1;", true);
    field.add("a=rsa-sha256;", true);
    field.add("c=relaxed/relaxed;", true);
    field.add("d=" + m_domain + ";", true);
    field.add("s=" + m_selector + ";", true);
    field.add("t=" + std::to_string(static_cast<long long>(std::time(nullptr))) + ";", true);
    for (std::size_t i = 0; i < names.size(); ++i)
        field.add((i == 0 ? "h=" : "") + names[i] + (i + 1 < names.size() ? ":" : ";"), i == 0);
    field.add("bh=" + std::string(bodyHash) + ";", true);
    field.add("b=", true);
    // The field itself is signed as it goes out but with b= empty, and
    // without its final CR LF.
    std::string own = relaxedHeaderField(field.text());
    // The text so far ends in "b=", so its relaxed form, unfolded and without the CR LF
    // relaxedHeaderField adds, is the finished field with b= empty.
    own.resize(own.size() - 2);
    signedData += own;

    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // The buffer has the key's largest signature size, and EVP_DigestSign writes the length used
    // back into size; a 2048-bit key gives 256 bytes, 344 base64 characters.
    std::vector<unsigned char> signature(static_cast<std::size_t>(EVP_PKEY_get_size(m_key)));
    std::size_t size = signature.size();
    if (!context || EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, m_key) != 1 ||
        EVP_DigestSign(context.get(), signature.data(), &size,
                       reinterpret_cast<const unsigned char*>(signedData.data()),
                       signedData.size()) != 1)
        throw DkimError("Cannot sign with the DKIM key: " + openSslReason());
    // No space after "b=": the base64 follows directly and may break anywhere.
    field.addBreakable(base64(signature.data(), size));
    return field.text() + "\r\n";
}

// Example: selector "s1" and domain "example.com" give "s1._domainkey.example.com".
std::string DkimSigner::dnsRecordName() const {
    return m_selector + "._domainkey." + m_domain;
}

std::string DkimSigner::dnsRecordValue() const {
    return "v=DKIM1; k=rsa; p=" + m_publicKey;
}

}  // namespace norvale::delivery
