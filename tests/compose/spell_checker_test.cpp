/*
 * Tests the compose layer's word splitting and spell checking. findWords cuts text into word spans
 * that keep inner apostrophes, and spellCheckedWords also drops spans inside web or mail addresses
 * and words containing digits. SpellChecker checks words against a dictionary plus a word list
 * kept in a per-test temporary directory. nextMisspelling works like a cursor: each call starts
 * where the previous hit ended, over a QTextDocument or a plain string. Added words persist in the
 * word list file, ignored words last for one checker only, and a missing dictionary makes the
 * checker accept everything.
 */
#include "compose/spell_checker.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTextDocument>

namespace norvale::compose {
namespace {

TEST(FindWords, SplitsOnNonLetters) {
    // Both the straight and the typographic apostrophe stay inside a word, so "Don't" and the
    // accented possessive each come back whole. Going by the expected list, "n0t", "42" and the
    // punctuation yield no spans at all.
    const QString text = QStringLiteral("Don't stop, n0t 42 caf\u00e9\u2019s  end.");
    QStringList words;
    for (const WordSpan& w : findWords(text))
        words << text.mid(w.start, w.length);
    EXPECT_EQ(words, (QStringList{"Don't", "stop", QStringLiteral("caf\u00e9\u2019s"), "end"}));
}

TEST(SpellCheckedWords, LeaveOutAddressesAndWordsWithDigits) {
    struct Case {
        const char* text;
        QStringList want;
    };
    // In every case a word inside an address, even the query parameter "teh=1", is skipped, while
    // the same word outside it is kept. A sentence-ending period after a mail address does not
    // pull the address's last part back in.
    const Case cases[] = {
        {"See https://www.exmaple.com/presskit now", {"See", "now"}},
        {"teh www.exmaple.org/kit, teh", {"teh", "teh"}},
        {"Write to press@exmaple.com or mailto:news@exmaple.org.", {"Write", "to", "or"}},
        {"Our Q3 results, 2x faster on 4G", {"Our", "results", "faster", "on"}},
        {"http://a.test/x?teh=1 teh", {"teh"}},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        QStringList words;
        for (const WordSpan& w : spellCheckedWords(text))
            words << text.mid(w.start, w.length);
        EXPECT_EQ(words, c.want) << c.text;
    }
}

// Each test gets a fresh, empty temporary directory, so the word list file does not exist until a
// checker writes it. The directory is removed with the fixture.
class SpellCheckerTest : public ::testing::Test {
protected:
    QTemporaryDir m_dir;
    QString wordList() const { return m_dir.filePath("words.txt"); }
};

TEST_F(SpellCheckerTest, FindsTehAndOffersThe) {
    // The word list path does not exist yet, so the checker must start from an absent file.
    SpellChecker checker(SpellChecker::defaultDictionary(), wordList());
    ASSERT_TRUE(checker.isAvailable()) << checker.loadError().toStdString();
    EXPECT_TRUE(checker.isCorrect("the"));
    // The typographic apostrophe form is expected to be accepted as well as the straight one.
    EXPECT_TRUE(checker.isCorrect(QStringLiteral("don\u2019t")));
    EXPECT_FALSE(checker.isCorrect("teh"));
    EXPECT_TRUE(checker.suggestions("teh").contains("the"));

    QTextDocument document;
    document.setPlainText("All is well.\nWe saw teh news and teh rest.");
    const auto first = checker.nextMisspelling(document, 0);
    ASSERT_TRUE(first);
    EXPECT_EQ(document.toPlainText().mid(first->start, first->length), "teh");
    // Resuming from the end of the first hit keeps the same "teh" from being reported again. The
    // second call must land on the later occurrence.
    const auto second = checker.nextMisspelling(document, first->start + first->length);
    ASSERT_TRUE(second);
    EXPECT_GT(second->start, first->start);
    // Starting after the second hit leaves nothing to find, so an empty optional is returned.
    EXPECT_FALSE(checker.nextMisspelling(document, second->start + second->length));
}

TEST_F(SpellCheckerTest, AddressesAreNotChecked) {
    SpellChecker checker(SpellChecker::defaultDictionary(), wordList());
    ASSERT_TRUE(checker.isAvailable());
    QTextDocument document;
    document.setPlainText("Kit at https://www.exmaple.com/prss and prss@exmaple.com.\nTodya.");
    const auto found = checker.nextMisspelling(document, 0);
    ASSERT_TRUE(found);
    EXPECT_EQ(document.toPlainText().mid(found->start, found->length), "Todya");

    const QString line = QStringLiteral("www.exmaple.org Todya");
    // The plain-string overload skips the www address even though its host is misspelt.
    const auto inLine = checker.nextMisspelling(line, 0);
    ASSERT_TRUE(inLine);
    EXPECT_EQ(line.mid(inLine->start, inLine->length), "Todya");
    // Starting one character inside "Todya" reports nothing, so a word that begins before the
    // start offset is not returned.
    EXPECT_FALSE(checker.nextMisspelling(line, inLine->start + 1));
}

TEST_F(SpellCheckerTest, AddedWordsStayAcrossRunsIgnoredOnlyForOne) {
    {
        SpellChecker checker(SpellChecker::defaultDictionary(), wordList());
        ASSERT_TRUE(checker.isAvailable());
        EXPECT_FALSE(checker.isCorrect("Norvale"));
        // A true return means the word was stored. The second checker built below reads it back
        // from the same word list file.
        EXPECT_TRUE(checker.addToDictionary("Norvale"));
        EXPECT_TRUE(checker.isCorrect("Norvale"));
        // ignore returns nothing and affects only this checker, as the second checker shows.
        checker.ignore("Brackwell");
        EXPECT_TRUE(checker.isCorrect("Brackwell"));
    }
    SpellChecker again(SpellChecker::defaultDictionary(), wordList());
    EXPECT_TRUE(again.isCorrect("Norvale"));
    EXPECT_FALSE(again.isCorrect("Brackwell"));
}

// The dictionary is read on a thread of its own: a checker asked at once
// waits for it, and one dropped before it is read ends cleanly.
TEST_F(SpellCheckerTest, AskedAtOnceOrDroppedWhileReading) {
    { SpellChecker dropped(SpellChecker::defaultDictionary(), wordList()); }
    SpellChecker checker(SpellChecker::defaultDictionary(), wordList());
    // Called right after construction, the added word must survive the pending dictionary load,
    // since isCorrect accepts it afterwards.
    EXPECT_TRUE(checker.addToDictionary("Norvale"));
    EXPECT_FALSE(checker.isCorrect("teh"));
    EXPECT_TRUE(checker.isCorrect("Norvale"));
    EXPECT_TRUE(checker.suggestions("teh").contains("the"));
}

TEST_F(SpellCheckerTest, MissingDictionaryIsSaidAndAcceptsEverything) {
    // The path has no extension; the error text names "xx_XX.dic", so the checker derives the
    // dictionary file from this base path.
    SpellChecker checker(m_dir.filePath("nowhere/xx_XX"), wordList());
    EXPECT_FALSE(checker.isAvailable());
    EXPECT_TRUE(checker.loadError().contains("xx_XX.dic"));
    // Without a dictionary every word counts as correct, no suggestions are offered and no
    // misspelling is found.
    EXPECT_TRUE(checker.isCorrect("teh"));
    EXPECT_TRUE(checker.suggestions("teh").isEmpty());
    QTextDocument document;
    document.setPlainText("teh");
    EXPECT_FALSE(checker.nextMisspelling(document, 0));
}

}  // namespace
}  // namespace norvale::compose
