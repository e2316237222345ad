#include "compose/spell_checker.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTextDocument>

namespace norvale::compose {
namespace {

TEST(FindWords, SplitsOnNonLetters) {
    const QString text = QStringLiteral("Don't stop, n0t 42 caf\u00e9\u2019s  end.");
    QStringList words;
    for (const WordSpan& w : findWords(text))
        words << text.mid(w.start, w.length);
    EXPECT_EQ(words, (QStringList{"Don't", "stop", QStringLiteral("caf\u00e9\u2019s"), "end"}));
}

class SpellCheckerTest : public ::testing::Test {
protected:
    QTemporaryDir m_dir;
    QString wordList() const { return m_dir.filePath("words.txt"); }
};

TEST_F(SpellCheckerTest, FindsTehAndOffersThe) {
    SpellChecker checker(SpellChecker::defaultDictionary(), wordList());
    ASSERT_TRUE(checker.isAvailable()) << checker.loadError().toStdString();
    EXPECT_TRUE(checker.isCorrect("the"));
    EXPECT_TRUE(checker.isCorrect(QStringLiteral("don\u2019t")));
    EXPECT_FALSE(checker.isCorrect("teh"));
    EXPECT_TRUE(checker.suggestions("teh").contains("the"));

    QTextDocument document;
    document.setPlainText("All is well.\nWe saw teh news and teh rest.");
    const auto first = checker.nextMisspelling(document, 0);
    ASSERT_TRUE(first);
    EXPECT_EQ(document.toPlainText().mid(first->start, first->length), "teh");
    const auto second = checker.nextMisspelling(document, first->start + first->length);
    ASSERT_TRUE(second);
    EXPECT_GT(second->start, first->start);
    EXPECT_FALSE(checker.nextMisspelling(document, second->start + second->length));
}

TEST_F(SpellCheckerTest, AddedWordsStayAcrossRunsIgnoredOnlyForOne) {
    {
        SpellChecker checker(SpellChecker::defaultDictionary(), wordList());
        ASSERT_TRUE(checker.isAvailable());
        EXPECT_FALSE(checker.isCorrect("Norvale"));
        EXPECT_TRUE(checker.addToDictionary("Norvale"));
        EXPECT_TRUE(checker.isCorrect("Norvale"));
        checker.ignore("Brackwell");
        EXPECT_TRUE(checker.isCorrect("Brackwell"));
    }
    SpellChecker again(SpellChecker::defaultDictionary(), wordList());
    EXPECT_TRUE(again.isCorrect("Norvale"));
    EXPECT_FALSE(again.isCorrect("Brackwell"));
}

TEST_F(SpellCheckerTest, MissingDictionaryIsSaidAndAcceptsEverything) {
    SpellChecker checker(m_dir.filePath("nowhere/xx_XX"), wordList());
    EXPECT_FALSE(checker.isAvailable());
    EXPECT_TRUE(checker.loadError().contains("xx_XX.dic"));
    EXPECT_TRUE(checker.isCorrect("teh"));
    EXPECT_TRUE(checker.suggestions("teh").isEmpty());
    QTextDocument document;
    document.setPlainText("teh");
    EXPECT_FALSE(checker.nextMisspelling(document, 0));
}

}  // namespace
}  // namespace norvale::compose
