// StarDict markup made plain: which tags end lines, which references are
// decoded (once), what is kept as text, and that the text never grows.
#include "import/core/core.h"
#include "import/heads/heads.h"
#include "import/readers/readers.h"
#include "import/writer/writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

static std::string Reduced(char type, const std::string &in)
{
    // Exactly the input's room, so a write past it shows under the sanitizers.
    std::vector<unsigned char> out(in.size() ? in.size() : 1);
    size_t n = ReduceMarkup((unsigned char)type, (const unsigned char *)in.data(), in.size(), out.data());
    EXPECT_LE(n, in.size()) << in;
    std::string reduced((const char *)out.data(), n);
    // The reader also reduces a field where it lies: the same text.
    std::vector<unsigned char> same(in.begin(), in.end());
    size_t m = ReduceMarkup((unsigned char)type, same.data(), same.size(), same.data());
    EXPECT_EQ(std::string((const char *)same.data(), m), reduced) << in;
    return reduced;
}

TEST(ReduceMarkup, TagsLineEndsAndReferences)
{
    struct Case {
        char type;
        const char *in;
        const char *out;
    } cases[] = {
        {'h', "<b>bold</b> text", "bold text"},
        {'h', "one<br>two<br/>three<BR />four", "one\ntwo\nthree\nfour"},
        {'h', "a<br><br>b", "a\n\nb"},  // each break counts
        {'h', "<p>para</p>after<div>d1</div>end", "para\nafter\nd1\nend"},
        {'h', "<ul><li>one</li><li>two</li></ul>end", "one\ntwo\nend"},  // blocks never stack empty lines
        {'h', "<a href=\"x>y\" title='p>q'>link</a>", "link"},          // '>' inside quotes
        {'h', "<!-- a <b> comment -->text", "text"},
        {'h', "line one\nline two\r\n", "line one line two  "},  // HTML's line ends are spaces
        {'x', "<k>word</k>\n<tr>tr</tr> <abr>n.</abr> <c c=\"red\">x</c>", "word\ntr n. x"},
        {'x', "a<br/>b", "a\nb"},
        {'g', "<span foreground=\"blue\">blue</span>\nline2", "blue\nline2"},
        // references: the six names and numbers, decoded once
        {'h', "&lt;x&gt; &amp;amp; &quot;q&quot; &apos;a&apos;", "<x> &amp; \"q\" 'a'"},
        {'h', "&nbsp;|&#65;&#x42;&#X43;|&#233;|&#x1F34E;", "\xc2\xa0|ABC|\xc3\xa9|\xf0\x9f\x8d\x8e"},
        // kept as they stand: unknown names, no character, unfinished
        {'h', "&eacute; &AMP; &#0; &#xD800; &#1114112; &#x; &#; &#65 &lt", "&eacute; &AMP; &#0; &#xD800; &#1114112; &#x; &#; &#65 &lt"},
        {'h', "&#123456789;", "&#123456789;"},
        // a '<' that opens no tag is text
        {'h', "a < b, c <3, <", "a < b, c <3, <"},
        {'h', "never closed <b", "never closed <b"},
        {'h', "", ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Reduced(c.type, c.in), c.out) << c.type << ": " << c.in;
    }
}

TEST(StarDictFieldKind, TextMarkupAndData)
{
    struct Case {
        char type;
        FieldKind kind;
    } cases[] = {
        {'m', FIELD_PLAIN},  {'t', FIELD_PLAIN},  {'y', FIELD_PLAIN},  {'l', FIELD_PLAIN},
        {'h', FIELD_MARKUP}, {'x', FIELD_MARKUP}, {'g', FIELD_MARKUP}, {'r', FIELD_OTHER},
        {'W', FIELD_OTHER},  {'P', FIELD_OTHER},  {'X', FIELD_OTHER},  {'\0', FIELD_OTHER},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(StarDictFieldKind((unsigned char)c.type), c.kind) << c.type;
    }
}
