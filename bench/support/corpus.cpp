/*
 * Builds mixed text of exactly the requested size from one seeded Mersenne Twister. A 6000-word
 * vocabulary is generated first, with Zipf weights over its ranks. Blocks of prose, HTML, RTF or
 * address lines are then appended, each kind picked uniformly, until the size is reached. Finally
 * the text is cut to that size. Every draw comes from the one generator, so a given build
 * reproduces the same text for the same seed and size, and changing the order of any draws changes
 * the whole output.
 */
#include "support/corpus.h"

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace norvale::bench {
namespace {

std::vector<std::string> makeVocabulary(std::mt19937& rng, int count) {
    // Syllables for made-up words; the draw uses std::size, so entries can be added without
    // touching it.
    static const char* syllables[] = {
        "al", "an", "ar", "be", "ca", "co", "de", "di", "en", "er", "es", "fo", "ga",  "in",
        "is", "ka", "la", "le", "ma", "me", "na", "ne", "no", "on", "or", "pa", "pre", "ra",
        "re", "ri", "sa", "se", "st", "ta", "te", "ti", "to", "tr", "un", "ve", "vi",  "wa"};
    // The 21 fixed words take the most frequent Zipf ranks, because a word's rank is its position
    // in this vector.
    std::vector<std::string> words = {"the", "of",      "and",      "to",      "a",     "in",
                                      "for", "is",      "on",       "that",    "with",  "as",
                                      "by",  "at",      "press",    "release", "media", "company",
                                      "new", "product", "announces"};
    // Fills up to count with words of one to four syllables, leaving duplicates in, so one word
    // may hold several ranks; if count is 21 or less, the fixed words are returned whole.
    while (static_cast<int>(words.size()) < count) {
        std::string w;
        const int n = 1 + static_cast<int>(rng() % 4);
        for (int i = 0; i < n; ++i)
            w += syllables[rng() % std::size(syllables)];
        words.push_back(w);
    }
    return words;
}

}  // namespace

std::string mixedTextCorpus(std::size_t size, std::uint32_t seed) {
    std::mt19937 rng(seed);
    const std::vector<std::string> words = makeVocabulary(rng, 6000);
    // Zipf: rank r drawn with weight 1 / (r + 1).
    std::vector<double> weights(words.size());
    for (std::size_t r = 0; r < words.size(); ++r)
        weights[r] = 1.0 / static_cast<double>(r + 1);
    std::discrete_distribution<std::size_t> pick(weights.begin(), weights.end());

    auto sentence = [&](std::string& out) {
        // Sentences have 6 to 23 words.
        const int n = 6 + static_cast<int>(rng() % 18);
        for (int i = 0; i < n; ++i) {
            std::string w = words[pick(rng)];
            // Capitalises the first word by an ASCII offset, which works because every fixed word
            // and every syllable starts with a lowercase letter.
            if (i == 0) w[0] = static_cast<char>(w[0] - 32);
            out += w;
            // The last word ends with a period; each earlier word is followed by a comma about one
            // time in nine.
            out += (i + 1 == n) ? ". " : (rng() % 9 == 0 ? ", " : " ");
        }
    };
    static const char* cities[] = {"Springfield", "Riverton", "Lakewood", "Fairview", "Oakland",
                                   "Toronto",     "Halifax",  "Portland", "Madison",  "Georgetown"};
    static const char* states[] = {"IL", "CA", "NY", "TX", "OR", "WA", "ON", "NS", "MA", "FL"};

    std::string out;
    // The slack covers the last block, which can run past size before the loop tests again.
    out.reserve(size + 4096);
    while (out.size() < size) {
        switch (rng() % 4) {
            case 0:  // prose
                for (int s = 0; s < 4; ++s)
                    sentence(out);
                out += "\r\n\r\n";
                break;
            case 1:  // HTML
                out += "<p><font face=\"Arial\" size=\"2\">";
                sentence(out);
                out += "<b>";
                sentence(out);
                out += "</b></font></p>\r\n";
                break;
            case 2:  // RTF
                out += "\\pard\\plain \\f0\\fs20 ";
                sentence(out);
                out += "\\b ";
                sentence(out);
                out += "\\b0\\par\r\n";
                break;
            default:  // address lines
                for (int i = 0; i < 5; ++i) {
                    // Each line holds a house number from 100 to 9999, a vocabulary word, a city,
                    // a state, a number from 10000 to 99998 and a (555) phone number.
                    out += std::to_string(100 + rng() % 9900) + " " + words[pick(rng)] +
                           " Street," + cities[rng() % 10] + "," + states[rng() % 10] + "," +
                           std::to_string(10000 + rng() % 89999) + ",(555) " +
                           std::to_string(100 + rng() % 900) + "-" +
                           std::to_string(1000 + rng() % 9000) + "\r\n";
                }
        }
    }
    // Cuts off the last block's overshoot, so the text may end mid-word or mid-tag.
    out.resize(size);
    return out;
}

}  // namespace norvale::bench
