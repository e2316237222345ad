#include "compose/text_links.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norvale::compose {
namespace {

struct LinkCase {
    const char* text;
    std::vector<std::string> links;
    // Expected linkTarget result for the first found link; unused when no links are expected.
    const char* firstTarget;
};

TEST(TextLinks, FindsLinksAsTyped) {
    // The last case shows that "www" preceded by letters does not start a link.
    const std::vector<LinkCase> cases = {
        {"see www.example.com.", {"www.example.com"}, "http://www.example.com"},
        {"(http://example.org/a?b=1), then", {"http://example.org/a?b=1"}, "http://example.org/a?b=1"},
        {"mail press@example.com!", {"press@example.com"}, "mailto:press@example.com"},
        {"mailto:a@example.test and https://x.test/", {"mailto:a@example.test", "https://x.test/"},
         "mailto:a@example.test"},
        {"no links here, just text.", {}, ""},
        {"awww.example.com is not one", {}, ""},
    };
    for (const LinkCase& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        std::vector<std::string> got;
        for (const TextLink& link : findLinks(text))
            got.push_back(text.mid(link.start, link.length).toStdString());
        EXPECT_EQ(got, c.links) << c.text;
        if (!got.empty())
            EXPECT_EQ(linkTarget(QString::fromStdString(got.front())).toString().toStdString(),
                      c.firstTarget)
                << c.text;
    }
}

}  // namespace
}  // namespace norvale::compose
