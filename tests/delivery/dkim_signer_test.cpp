/*
 * Checks the DKIM signer in two layers. The first layer is the relaxed canonical forms that
 * relaxedHeaderField and relaxedBody produce. The second is a DkimSigner built from RSA keys that
 * openssl generates once per suite into a temporary directory. The fixture's static state
 * (directory, tool paths, key flag) is filled by SetUpTestSuite before any test and shared by all
 * of them. Tests skip when no keys could be made, and verification tests also skip without a
 * python3 that imports dkim. Verification writes each signed message to a file and has that python
 * check it against the signer's own DNS record through a stub lookup.
 */
#include "delivery/dkim_signer.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace norvale::delivery {
namespace {

// ---- canonical forms -------------------------------------------------------

TEST(DkimCanonicalForm, HeaderFields) {
    // Each row pairs a raw field with its relaxed form. For example, "SUBJECT :  Two   words \t
    // \r\n" has its name lowercased and the blanks around the colon dropped. Its runs of spaces
    // and tabs become one space, and trailing blanks go, leaving "subject:Two words\r\n".
    const struct {
        const char* field;
        const char* want;
    } cases[] = {
        {"Subject: Hello\r\n", "subject:Hello\r\n"},
        {"SUBJECT :  Two   words \t \r\n", "subject:Two words\r\n"},
        {"Subject: folded\r\n\tline\r\n", "subject:folded line\r\n"},
        {"Subject:\r\n  starts folded\r\n", "subject:starts folded\r\n"},
        {"Subject: ends folded \r\n \r\n", "subject:ends folded\r\n"},
        {"To: a@example.com,\r\n\t b@example.com\r\n", "to:a@example.com, b@example.com\r\n"},
        {"From: Press <P@Example.COM>\r\n", "from:Press <P@Example.COM>\r\n"},  // value keeps case
        {"Subject: Caf\xe9\r\n", "subject:Caf\xe9\r\n"},
        {"X-Empty:\r\n", "x-empty:\r\n"},
        {"X-Blank: \t \r\n", "x-blank:\r\n"},
        {"Subject: no line end", "subject:no line end\r\n"},
        {"Subject: a:b : c\r\n", "subject:a:b : c\r\n"},  // only the first colon separates
    };
    // Streaming the input into the failure message shows which row failed, since the rows share
    // one EXPECT.
    for (const auto& c : cases) EXPECT_EQ(relaxedHeaderField(c.field), c.want) << c.field;
}

TEST(DkimCanonicalForm, Bodies) {
    // Lines of blanks only become empty and then fall away with the other trailing empty lines, so
    // "a\r\n  \r\n\t\r\n" gives "a\r\n". A body that is empty or holds empty lines only gives "",
    // while a non-empty last line without CRLF gains one.
    const struct {
        const char* body;
        const char* want;
    } cases[] = {
        {"", ""},
        {"\r\n", ""},
        {"\r\n\r\n \r\n\t\r\n", ""},
        {"a", "a\r\n"},
        {"a\r\n", "a\r\n"},
        {"a  \t b\t\r\n", "a b\r\n"},
        {"  indented\r\n", " indented\r\n"},
        {"a\r\n\r\n\r\n", "a\r\n"},
        {"a\r\n\r\nb\r\n", "a\r\n\r\nb\r\n"},
        {"a\r\n  \r\n\t\r\n", "a\r\n"},  // blank lines become empty, then go
        {"a\r\n ", "a\r\n"},
        {"soft=\r\nbreak=E9\r\n", "soft=\r\nbreak=E9\r\n"},
        {"a\nb \r\n", "a\nb\r\n"},  // a bare LF ends no line
        {"..dot\r\n", "..dot\r\n"},  // signed before dot-stuffing, as given
    };
    // The body is streamed on failure so the failing row can be told apart.
    for (const auto& c : cases) EXPECT_EQ(relaxedBody(c.body), c.want) << c.body;
}

// ---- helpers: openssl and python3-dkim ---------------------------------------

struct ProcessResult {
    // Stays -1 when the program could not start, ran past its time limit or crashed, because run
    // then returns a default result.
    int exitCode = -1;
    QByteArray output;
};

// Waits up to 10 seconds for the start and 120 seconds for the exit. stdout is read on its own so
// that stderr text never mixes into the output the callers parse.
ProcessResult run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(10000) || !process.waitForFinished(120000)) return {};
    // A crash gives -1 rather than the exit code, so callers only see 0 for a normal, successful
    // exit.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput()};
}

// The python with Debian's dkim module, or none.
QString dkimPython() {
    // Tries /usr/bin/python3 first, then whatever python3 the PATH yields. An empty result from
    // findExecutable is skipped, and a candidate counts only if "import dkim" exits with 0.
    for (const QString& candidate :
         {QStringLiteral("/usr/bin/python3"), QStandardPaths::findExecutable("python3")}) {
        if (!candidate.isEmpty() && run(candidate, {"-c", "import dkim"}).exitCode == 0)
            return candidate;
    }
    return {};
}

// ASSERT_TRUE in a void helper records a fatal failure and returns from this helper only, so the
// caller carries on with the file unwritten.
void writeFile(const QString& path, const std::string& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

// The tags of a DKIM-Signature field, values without folding or blanks.
std::map<std::string, std::string> tagsOf(const std::string& field) {
    // Takes everything after the first colon, that is, the text past "DKIM-Signature". It splits
    // this on ';' and strips every space, tab, CR and LF inside a piece, so a folded b= value
    // joins back into one string. For example, " v=1;\r\n\tb=ab\r\n cd" gives {v:"1", b:"abcd"}.
    std::string value = field.substr(field.find(':') + 1);
    std::map<std::string, std::string> tags;
    std::size_t pos = 0;
    while (pos < value.size()) {
        std::size_t end = value.find(';', pos);
        if (end == std::string::npos) end = value.size();
        std::string tag;
        for (const char c : value.substr(pos, end - pos))
            if (c != ' ' && c != '\t' && c != '\r' && c != '\n') tag += c;
        // Empty pieces, such as the one after a trailing ';', are skipped. A piece without '='
        // maps its whole text to an empty value.
        if (!tag.empty()) {
            const std::size_t eq = tag.find('=');
            tags[tag.substr(0, eq)] = eq == std::string::npos ? "" : tag.substr(eq + 1);
        }
        pos = end + 1;
    }
    return tags;
}

// Its Subject is folded and has doubled blanks, so relaxed header canonicalization has work to do.
// The signature test expects Content-Transfer-Encoding to stay out of h= although it is present
// here.
const std::string kHeader =
    "From: Press Desk <press@example.com>\r\n"
    "To: editor@example.net\r\n"
    "Subject: A  long subject   line that the builder\r\n"
    "\tfolded \r\n"
    "Date: Mon, 9 Mar 2026 11:04:05 -0400\r\n"
    "Message-ID: <20260309.1@example.com>\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: text/plain; charset=\"iso-8859-1\"\r\n"
    "Content-Transfer-Encoding: quoted-printable\r\n"
    "List-Unsubscribe: <mailto:press@example.com?subject=remove>\r\n";
// Quoted-printable with trailing blanks and empty lines at the end.
const std::string kBody =
    "Dear editor,   \r\n"
    "\r\n"
    "Caf=E9 Norvale opens its doors\t on 9 March;   a soft=\r\n"
    "break and\t\ttabs.\r\n"
    "..a line that dot-stuffing will change\r\n"
    "\r\n"
    "\r\n";

// The statics are shared by every test in the suite and live until TearDownTestSuite. Each test
// reuses the same two key files rather than generating its own.
class DkimSignerTest : public ::testing::Test {
protected:
    // On an early return s_haveKeys stays false, so SetUp skips every test.
    static void SetUpTestSuite() {
        s_dir = std::make_unique<QTemporaryDir>();
        s_openssl = QStandardPaths::findExecutable("openssl");
        if (s_openssl.isEmpty() || !s_dir->isValid()) return;
        // genrsa writes PKCS#8; the PKCS#1 form is made from it.
        s_haveKeys =
            run(s_openssl, {"genrsa", "-out", path("key8.pem"), "2048"}).exitCode == 0 &&
            run(s_openssl, {"rsa", "-in", path("key8.pem"), "-traditional", "-out",
                            path("key1.pem")})
                    .exitCode == 0;
        // The dkim python is looked up only once the keys exist, since every test skips without
        // them.
        s_python = dkimPython();
    }
    // Destroying the QTemporaryDir removes the directory with the keys and the message files.
    static void TearDownTestSuite() { s_dir.reset(); }

    void SetUp() override {
        if (!s_haveKeys) GTEST_SKIP() << "openssl is not available";
    }

    // Every file name resolves inside the suite's temporary directory. key converts that path to
    // the std::filesystem::path type that DkimSigner takes.
    static QString path(const char* name) { return s_dir->filePath(QString::fromLatin1(name)); }
    static std::filesystem::path key(const char* name) { return path(name).toStdString(); }

    // Verifies each message with python3-dkim, the record given only for
    // the signer's own record name: one result a message.
    static std::vector<std::string> verify(const DkimSigner& signer,
                                           const std::vector<std::string>& messages) {
        // The stub lowercases the queried name and strips its trailing dot before comparing it
        // with the record name. Any other name gets None, which makes dkim.verify print False for
        // that message.
        static const char* script =
            "import dkim, sys\n"
            "name, record = sys.argv[1], sys.argv[2].encode()\n"
            "def dns(n, timeout=5):\n"
            "    n = n.decode() if isinstance(n, bytes) else n\n"
            "    return record if n.rstrip('.').lower() == name else None\n"
            "for f in sys.argv[3:]:\n"
            "    print(dkim.verify(open(f, 'rb').read(), dnsfunc=dns))\n";
        QStringList arguments = {"-c", script, QString::fromStdString(signer.dnsRecordName()),
                                 QString::fromStdString(signer.dnsRecordValue())};
        // Files are named message0.eml, message1.eml and so on. A later call overwrites the files
        // of an earlier one.
        for (std::size_t i = 0; i < messages.size(); ++i) {
            const QString file = path("message") + QString::number(i) + ".eml";
            writeFile(file, messages[i]);
            arguments << file;
        }
        // A single python run checks all messages, printing one True or False line per file in
        // argument order.
        const ProcessResult result = run(s_python, arguments);
        EXPECT_EQ(result.exitCode, 0);
        std::vector<std::string> lines;
        // Trimming drops the final newline and any '\r', so the lines compare equal to "True" and
        // "False".
        for (const QByteArray& line : result.output.trimmed().split('\n'))
            lines.push_back(line.trimmed().toStdString());
        return lines;
    }

    static inline std::unique_ptr<QTemporaryDir> s_dir;
    static inline QString s_openssl;
    static inline QString s_python;
    static inline bool s_haveKeys = false;
};

// The PKCS#8 and PKCS#1 files hold the same key, so both signers must publish the same record.
TEST_F(DkimSignerTest, BothKeyFormsGiveThePublishedRecord) {
    const DkimSigner pkcs8("example.com", "news2026", key("key8.pem"));
    const DkimSigner pkcs1("example.com", "news2026", key("key1.pem"));
    EXPECT_EQ(pkcs8.domain(), "example.com");
    EXPECT_EQ(pkcs8.selector(), "news2026");
    // The record name is selector, then "._domainkey.", then domain.
    EXPECT_EQ(pkcs8.dnsRecordName(), "news2026._domainkey.example.com");
    // The public key as openssl itself writes it: PEM's base64 is the
    // SubjectPublicKeyInfo.
    const ProcessResult pub = run(s_openssl, {"pkey", "-in", path("key8.pem"), "-pubout"});
    ASSERT_EQ(pub.exitCode, 0);
    QByteArray base64;
    // Dropping the BEGIN/END armor lines and joining the rest gives the bare base64 that the p=
    // tag must carry.
    for (const QByteArray& line : pub.output.split('\n'))
        if (!line.startsWith("-----")) base64 += line.trimmed();
    EXPECT_EQ(pkcs8.dnsRecordValue(), "v=DKIM1; k=rsa; p=" + base64.toStdString());
    EXPECT_EQ(pkcs1.dnsRecordValue(), pkcs8.dnsRecordValue());
}

// bodyHash is expected to return the base64 SHA-256 of the relaxed body, not of the raw bytes.
TEST_F(DkimSignerTest, BodyHashIsOfTheRelaxedBody) {
    const DkimSigner signer("example.com", "news", key("key8.pem"));
    const struct {
        const char* body;
        const char* want;
    } cases[] = {
        // SHA-256 of nothing: an empty body, or empty lines only.
        {"", "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU="},
        {"\r\n\r\n", "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU="},
        {"Hi \t\r\n\r\n", "j+uJ1+KwQjMpdNiCngwvlv2FTzZnzkokoCYASnN36NE="},  // of "Hi\r\n"
        {"  a \t b\r\n\r\nc", "LXmMBGb07aGq+JXv4g8cA0Sb/v+C3J//iKyIX+pOPp8="},  // " a b\r\n\r\nc\r\n"
    };
    for (const auto& c : cases) EXPECT_EQ(signer.bodyHash(c.body), c.want) << c.body;
}

TEST_F(DkimSignerTest, FieldIsFoldedAndCarriesTheTags) {
    // A domain of over 40 characters makes the d= tag long enough that the field must fold over
    // several lines.
    const std::string domain = "press-releases.mail." + std::string(40, 'x') + ".example.com";
    const DkimSigner signer(domain, "selector-2026", key("key8.pem"));
    // The t= tag must fall between these two clock readings taken around signing.
    const auto before = std::time(nullptr);
    const std::string field = signer.signatureField(kHeader, signer.bodyHash(kBody));
    const auto after = std::time(nullptr);

    ASSERT_TRUE(field.starts_with("DKIM-Signature: v=1;"));
    ASSERT_TRUE(field.ends_with("\r\n"));
    std::size_t pos = 0;
    // Each CRLF-ended line must be at most 78 characters long. Every line after the first must
    // start with a space or tab and hold something besides blanks, so it reads as a continuation.
    for (int line = 0; pos < field.size(); ++line) {
        const std::size_t end = field.find("\r\n", pos);
        // Without a CRLF the loop could not advance, so the test stops here.
        ASSERT_NE(end, std::string::npos);
        const std::string text = field.substr(pos, end - pos);
        EXPECT_LE(text.size(), 78u) << text;
        EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
        if (line > 0) {
            ASSERT_FALSE(text.empty());
            EXPECT_TRUE(text[0] == '\t' || text[0] == ' ') << text;
            EXPECT_NE(text.find_first_not_of(" \t"), std::string::npos) << "a blank line";
        }
        pos = end + 2;
    }

    const auto tags = tagsOf(field);
    EXPECT_EQ(tags.at("v"), "1");
    EXPECT_EQ(tags.at("a"), "rsa-sha256");
    EXPECT_EQ(tags.at("c"), "relaxed/relaxed");
    EXPECT_EQ(tags.at("d"), domain);
    EXPECT_EQ(tags.at("s"), "selector-2026");
    EXPECT_EQ(tags.at("h"),
              "from:to:subject:date:message-id:mime-version:content-type:list-unsubscribe");
    EXPECT_EQ(tags.at("bh"), signer.bodyHash(kBody));
    // A 2048-bit RSA signature is 256 bytes, and base64 turns that into 86 groups of 4, or 344
    // characters.
    EXPECT_EQ(tags.at("b").size(), 344u);  // 2048 bits in base64
    const long long t = std::stoll(tags.at("t"));
    EXPECT_GE(t, before);
    EXPECT_LE(t, after);
    EXPECT_EQ(tags.count("l"), 0u);
    // The nine expected tags are v, a, c, d, s, h, bh, b and t, and nothing else.
    EXPECT_EQ(tags.size(), 9u);
}

TEST_F(DkimSignerTest, SignsThoseOfTheFieldsPresentOnceEach) {
    const DkimSigner signer("example.com", "news", key("key8.pem"));
    // The header name's case and a blank before the colon do not matter, and X-Mailer is not
    // signed. A duplicated Subject is listed once. Order follows a fixed list rather than the
    // header, so Content-Type, MIME-Version, From gives from:mime-version:content-type.
    const struct {
        std::string header;
        const char* want;
    } cases[] = {
        {"FROM: a@example.com\r\nsubject: x\r\nX-Mailer: Norvale\r\n", "from:subject"},
        {"Subject: first\r\nFrom: a@example.com\r\nSubject: second\r\n", "from:subject"},
        {"Content-Type: text/plain\r\nMIME-Version: 1.0\r\nFrom: a@example.com\r\n",
         "from:mime-version:content-type"},
        {"From : a@example.com\r\n", "from"},
    };
    for (const auto& c : cases) {
        const auto tags = tagsOf(signer.signatureField(c.header, signer.bodyHash("")));
        EXPECT_EQ(tags.at("h"), c.want) << c.header;
    }
    // Receivers would refuse a signature without From.
    for (const char* header : {"", "Subject: x\r\nX-From: a@example.com\r\n"})
        EXPECT_THROW(signer.signatureField(header, signer.bodyHash("")), DkimError) << header;
}

// ---- verified by another implementation --------------------------------------

TEST_F(DkimSignerTest, ReceiversVerifyWhatWasSentAndRefuseChanges) {
    if (s_python.isEmpty()) GTEST_SKIP() << "python3-dkim is not installed";
    const DkimSigner signer("example.com", "news2026", key("key1.pem"));
    // Replaces the first occurrence only. A `from` that does not occur makes std::string::replace
    // throw std::out_of_range.
    auto replaced = [](std::string text, const std::string& from, const std::string& to) {
        return text.replace(text.find(from), from.size(), to);
    };
    // The signature is made over header and body, but the message carries sentHeader and sentBody.
    // Relaxed canonicalization absorbs refolding, blanks after a colon, trailing blanks and an
    // extra empty line at the end. DKIM takes the last instance of a listed field, so only the
    // later of two Subjects is covered.
    const struct {
        const char* what;
        std::string header;
        std::string body;
        std::string sentHeader;  // as it arrives
        std::string sentBody;
        bool verifies;
    } cases[] = {
        {"as built", kHeader, kBody, kHeader, kBody, true},
        {"empty body", kHeader, "", kHeader, "", true},
        {"body of empty lines", kHeader, "\r\n\r\n", kHeader, "\r\n\r\n", true},
        {"refolded and respaced in transit", kHeader, kBody,
         replaced(replaced(kHeader, "builder\r\n\tfolded", "builder folded"), "To: ",
                  "To:\t  "),
         replaced(kBody, "editor,   \r\n", "editor,\r\n") + "\r\n", true},
        {"an unsigned field added", kHeader, kBody, kHeader + "Received: by relay\r\n", kBody,
         true},
        {"the earlier of two Subjects changed",
         "Subject: first\r\n" + kHeader, kBody, "Subject: other\r\n" + kHeader, kBody, true},
        {"body changed", kHeader, kBody, kHeader, replaced(kBody, "9 March", "8 March"), false},
        {"body line added", kHeader, kBody, kHeader, kBody + "P.S.\r\n", false},
        {"Subject changed", kHeader, kBody,
         replaced(kHeader, "long subject", "short subject"), kBody, false},
        {"From changed", kHeader, kBody, replaced(kHeader, "press@", "desk@"), kBody, false},
        {"signed last Subject changed", "Subject: first\r\n" + kHeader, kBody,
         "Subject: first\r\n" + replaced(kHeader, "folded", "unfolded"), kBody, false},
    };
    std::vector<std::string> messages;
    std::vector<std::string> want;
    for (const auto& c : cases) {
        const std::string field = signer.signatureField(c.header, signer.bodyHash(c.body));
        // The signature field comes first, then the header as sent, an empty line and the body as
        // sent.
        messages.push_back(field + c.sentHeader + "\r\n" + c.sentBody);
        want.push_back(c.verifies ? "True" : "False");
    }
    // Sizes are checked first so that indexing got by want's indices cannot run past its end.
    const std::vector<std::string> got = verify(signer, messages);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(got[i], want[i]) << cases[i].what;

    // Another domain's record does not verify.
    const DkimSigner other("example.org", "news2026", key("key1.pem"));
    EXPECT_EQ(verify(other, {messages[0]}), std::vector<std::string>{"False"});
}

TEST_F(DkimSignerTest, ManyThreadsSignWithOneSigner) {
    if (s_python.isEmpty()) GTEST_SKIP() << "python3-dkim is not installed";
    const DkimSigner signer("example.com", "news2026", key("key8.pem"));
    const std::string bodyHash = signer.bodyHash(kBody);
    constexpr int kThreads = 4;
    constexpr int kEach = 6;
    // The vector is sized before the threads start, and each thread writes only its own slots t*6
    // to t*6+5. The signer is the only object shared, and join orders the writes before verify
    // reads them.
    std::vector<std::string> messages(kThreads * kEach);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                // A distinct To line per message makes every one of the 24 signatures differ.
                const std::string header = "To: editor" + std::to_string(t * kEach + i) +
                                           "@example.net\r\n" + kHeader;
                messages[static_cast<std::size_t>(t * kEach + i)] =
                    signer.signatureField(header, bodyHash) + header + "\r\n" + kBody;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(verify(signer, messages), std::vector<std::string>(messages.size(), "True"));
}

// ---- key errors -----------------------------------------------------------

TEST_F(DkimSignerTest, KeysThatCannotBeUsed) {
    writeFile(path("text.pem"), "just some text\n");
    ASSERT_EQ(run(s_openssl, {"genpkey", "-algorithm", "ed25519", "-out", path("ed.pem")}).exitCode, 0);
    ASSERT_EQ(run(s_openssl, {"pkey", "-in", path("key8.pem"), "-pubout", "-out", path("pub.pem")})
                  .exitCode,
              0);
    // A PKCS#8 copy encrypted under a passphrase, which the signer must refuse rather than prompt
    // for.
    ASSERT_EQ(run(s_openssl, {"pkcs8", "-topk8", "-in", path("key8.pem"), "-passout",
                              "pass:secret", "-out", path("locked.pem")})
                  .exitCode,
              0);
    // A 512-bit key, below the 1024 bits the error message names.
    ASSERT_EQ(run(s_openssl, {"genrsa", "-out", path("short.pem"), "512"}).exitCode, 0);
    const std::string dir = s_dir->path().toStdString();
    const struct {
        std::string file;
        std::string want;
    } cases[] = {
        {dir + "/missing.pem",
         "Cannot read the DKIM key file " + dir + "/missing.pem: No such file or directory"},
        {dir, "Cannot read the DKIM key file " + dir + ": Is a directory"},
        {dir + "/text.pem", "The DKIM key file " + dir + "/text.pem is not an RSA private key ("},
        {dir + "/pub.pem", "The DKIM key file " + dir + "/pub.pem is not an RSA private key ("},
        {dir + "/ed.pem",
         "The DKIM key file " + dir + "/ed.pem is not an RSA private key (found a key of type ED25519)"},
        {dir + "/locked.pem",
         "The DKIM key file " + dir + "/locked.pem is protected by a passphrase; store the key without one"},
        {dir + "/short.pem",
         "The DKIM key in " + dir + "/short.pem has only 512 bits; receivers need at least 1024"},
    };
    for (const auto& c : cases) {
        try {
            DkimSigner signer("example.com", "news", c.file);
            // Reached only when the constructor returned, meaning the file was accepted.
            ADD_FAILURE() << c.file << " was taken";
        } catch (const DkimError& e) {
            EXPECT_TRUE(std::string(e.what()).starts_with(c.want)) << e.what();
        }
    }
}

// Unlike the key errors, these messages are compared whole. An empty domain and one with a
// trailing dot are both refused.
TEST_F(DkimSignerTest, DomainAndSelectorMustBeDnsNames) {
    const struct {
        const char* domain;
        const char* selector;
        const char* want;
    } cases[] = {
        {"", "news", "The DKIM domain \"\" is not a domain name"},
        {"example com", "news", "The DKIM domain \"example com\" is not a domain name"},
        {"example.com.", "news", "The DKIM domain \"example.com.\" is not a domain name"},
        {"example.com", "a;b", "The DKIM selector \"a;b\" is not a DNS name"},
        {"example.com", "a..b", "The DKIM selector \"a..b\" is not a DNS name"},
    };
    for (const auto& c : cases) {
        try {
            DkimSigner signer(c.domain, c.selector, key("key8.pem"));
            ADD_FAILURE() << c.domain << " " << c.selector << " was taken";
        } catch (const DkimError& e) {
            EXPECT_STREQ(e.what(), c.want);
        }
    }
    // Hyphens, many labels and an underscore in the selector are all accepted.
    EXPECT_NO_THROW(DkimSigner("mail-1.example.co.uk", "s_2026.news", key("key8.pem")));
}

}  // namespace
}  // namespace norvale::delivery
