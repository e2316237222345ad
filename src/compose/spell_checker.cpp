/*
 * Splits text into candidate words and checks them against a Hunspell dictionary and a personal
 * word list. The constructor reads the dictionary on a background thread. Each member that needs
 * it calls hunspell(), which waits for that read, so the first check may block. Words are
 * converted to and from the dictionary's encoding. A per-run set of accepted words is consulted
 * before the dictionary.
 */
#include "compose/spell_checker.h"

#include "compose/text_links.h"

#include <hunspell/hunspell.hxx>

#include <algorithm>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextBlock>
#include <QTextDocument>

namespace norvale::compose {
namespace {

// The ASCII apostrophe and U+2019 both count as apostrophes.
bool isApostrophe(QChar c) {
    return c == u'\'' || c == QChar(0x2019);
}

}  // namespace

QList<WordSpan> findWords(const QString& text) {
    QList<WordSpan> words;
    const int size = static_cast<int>(text.size());
    int i = 0;
    while (i < size) {
        if (!text[i].isLetterOrNumber()) {
            ++i;
            continue;
        }
        const int start = i;
        bool digits = false;
        while (i < size) {
            const QChar c = text[i];
            if (c.isLetterOrNumber() || c.isMark()) {
                digits = digits || c.isDigit();
                ++i;
            } else if (isApostrophe(c) && i + 1 < size && text[i + 1].isLetter()) {
                ++i;
            } else {
                break;
            }
        }
        // The whole run is dropped if any character in it is a digit, so "2nd" yields nothing.
        if (!digits) words.push_back({start, i - start});
    }
    return words;
}

QList<WordSpan> spellCheckedWords(const QString& text) {
    QList<WordSpan> words = findWords(text);
    const QList<TextLink> links = findLinks(text);
    if (links.isEmpty()) return words;
    // The overlap test is half-open: a word at 5 of length 3 and a link starting at 7 share
    // position 7, so the word is dropped.
    words.removeIf([&](const WordSpan& w) {
        return std::any_of(links.begin(), links.end(), [&](const TextLink& l) {
            return w.start < l.start + l.length && l.start < w.start + w.length;
        });
    });
    return words;
}

SpellChecker::SpellChecker(const QString& dictionaryBase, const QString& personalWordList)
    : m_personalWordList(personalWordList) {
    const QString aff = dictionaryBase + QStringLiteral(".aff");
    const QString dic = dictionaryBase + QStringLiteral(".dic");
    if (!QFileInfo::exists(aff) || !QFileInfo::exists(dic)) {
        m_loadError = QStringLiteral("The spelling dictionary %1 was not found; spell checking is "
                                     "off.")
                          .arg(QDir::toNativeSeparators(dic));
        return;
    }
    // The lambda captures this. Until get(), only this thread touches m_hunspell and m_utf8.
    m_loading = std::async(std::launch::async, [this, aff, dic] {
        m_hunspell = std::make_unique<Hunspell>(QFile::encodeName(aff).constData(),
                                                QFile::encodeName(dic).constData());
        m_utf8 = m_hunspell->get_dict_encoding() == "UTF-8";
        QFile list(m_personalWordList);
        if (list.open(QIODevice::ReadOnly | QIODevice::Text)) {
            while (!list.atEnd()) {
                const QString word = QString::fromUtf8(list.readLine()).trimmed();
                // Personal words are read as UTF-8 and converted to the dictionary's encoding;
                // blank lines are skipped.
                if (!word.isEmpty()) m_hunspell->add(m_utf8 ? word.toStdString()
                                                            : word.toLatin1().toStdString());
            }
        }
    });
}

SpellChecker::~SpellChecker() {
    // The reading thread writes into this object: it ends first.
    if (m_loading.valid()) m_loading.wait();
}

Hunspell* SpellChecker::hunspell() const {
    // get() waits and also invalidates the future, so only the first call blocks; an exception
    // from the reading thread is rethrown here.
    if (m_loading.valid()) m_loading.get();
    return m_hunspell.get();
}

QString SpellChecker::defaultDictionary() {
    const QString configured = qEnvironmentVariable("NORVALE_DICTIONARY");
    if (!configured.isEmpty()) return configured;
    return QStringLiteral("/usr/share/hunspell/en_US");
}

std::string SpellChecker::encode(const QString& word) const {
    hunspell();  // the dictionary tells the encoding
    return m_utf8 ? word.toStdString() : word.toLatin1().toStdString();
}

QString SpellChecker::decode(const std::string& word) const {
    hunspell();
    return m_utf8 ? QString::fromStdString(word) : QString::fromLatin1(word);
}

bool SpellChecker::isCorrect(const QString& word) const {
    // Ignored words are matched as given, before the apostrophe is normalised.
    if (!isAvailable() || m_ignored.contains(word)) return true;
    QString normalised = word;
    // This lets a typed "don’t" match the dictionary's "don't".
    normalised.replace(QChar(0x2019), u'\'');
    return hunspell()->spell(encode(normalised));
}

QStringList SpellChecker::suggestions(const QString& word) const {
    QStringList result;
    if (!isAvailable()) return result;
    for (const std::string& s : hunspell()->suggest(encode(word)))
        result << decode(s);
    return result;
}

void SpellChecker::ignore(const QString& word) {
    m_ignored.insert(word);
}

bool SpellChecker::addToDictionary(const QString& word) {
    // m_ignored takes the word too, so it is accepted even with no dictionary or after a failed
    // write.
    if (isAvailable()) hunspell()->add(encode(word));
    m_ignored.insert(word);
    QDir().mkpath(QFileInfo(m_personalWordList).absolutePath());
    QFile list(m_personalWordList);
    if (!list.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) return false;
    const QByteArray line = word.toUtf8() + '\n';
    // True only when the whole line was written.
    return list.write(line) == line.size();
}

std::optional<WordSpan> SpellChecker::nextMisspelling(const QTextDocument& document,
                                                      int position) const {
    if (!isAvailable()) return std::nullopt;
    for (QTextBlock block = document.findBlock(std::max(0, position)); block.isValid();
         block = block.next()) {
        const QString text = block.text();
        for (const WordSpan& word : spellCheckedWords(text)) {
            const int start = block.position() + word.start;
            // Only words ending at or before the position are skipped: at position 12, a word at
            // 10 of length 5 ends at 15 and is still checked.
            if (start + word.length <= position) continue;
            if (!isCorrect(text.mid(word.start, word.length))) return WordSpan{start, word.length};
        }
    }
    return std::nullopt;
}

std::optional<WordSpan> SpellChecker::nextMisspelling(const QString& text, int position) const {
    if (!isAvailable()) return std::nullopt;
    for (const WordSpan& word : spellCheckedWords(text))
        if (word.start >= position && !isCorrect(text.mid(word.start, word.length))) return word;
    return std::nullopt;
}

}  // namespace norvale::compose
