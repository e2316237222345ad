// Spell checking of the release body with Hunspell: a main dictionary
// (American English by default) and a personal word list, one word a line
// in UTF-8, to which "Add to dictionary" appends.
//
// A missing or unreadable dictionary leaves the checker unavailable: every
// word then counts as correct, so the editor keeps working, and loadError()
// says what is missing. The dictionary is read on a thread of its own,
// started by the constructor, since reading it takes a noticeable part of
// the program's start; the first call that needs it waits for it. Otherwise
// not thread-safe; the GUI thread owns it.
#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <future>
#include <memory>
#include <optional>

class Hunspell;
class QTextDocument;

namespace norvale::compose {

struct WordSpan {
    int start = 0;  // position in the text
    int length = 0;
    friend bool operator==(const WordSpan&, const WordSpan&) = default;
};

// The words of `text`: runs of letters with apostrophes inside them (so
// "don't" is one word); words holding digits are left out.
QList<WordSpan> findWords(const QString& text);

// The words a spell check looks at: findWords() without those inside web
// addresses and e-mail addresses (findLinks()).
QList<WordSpan> spellCheckedWords(const QString& text);

class SpellChecker {
public:
    // `dictionaryBase` names the dictionary without ".aff"/".dic".
    SpellChecker(const QString& dictionaryBase, const QString& personalWordList);
    ~SpellChecker();
    SpellChecker(const SpellChecker&) = delete;
    SpellChecker& operator=(const SpellChecker&) = delete;

    // NORVALE_DICTIONARY if set, else the system's en_US dictionary.
    static QString defaultDictionary();

    // Known without waiting for the dictionary: whether its files exist.
    bool isAvailable() const { return m_loadError.isEmpty(); }
    QString loadError() const { return m_loadError; }

    bool isCorrect(const QString& word) const;
    QStringList suggestions(const QString& word) const;
    // Accepted for the rest of the run.
    void ignore(const QString& word);
    // Accepted from now on: added to the personal list on disk. False when
    // the list cannot be written (the word is accepted for this run).
    bool addToDictionary(const QString& word);

    // The first misspelt word of `document` (or of a one-line `text`) at or
    // after `position`.
    std::optional<WordSpan> nextMisspelling(const QTextDocument& document, int position) const;
    std::optional<WordSpan> nextMisspelling(const QString& text, int position) const;

private:
    // The dictionary, once read (waits for the reading); null when unavailable.
    Hunspell* hunspell() const;
    std::string encode(const QString& word) const;
    QString decode(const std::string& word) const;

    // Until it is ready, the reading thread alone touches the two after it.
    mutable std::future<void> m_loading;
    std::unique_ptr<Hunspell> m_hunspell;
    bool m_utf8 = true;
    QString m_personalWordList;
    QString m_loadError;
    QSet<QString> m_ignored;
};

}  // namespace norvale::compose
