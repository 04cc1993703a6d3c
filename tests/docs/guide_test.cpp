// How the guide runner reads examples out of Markdown: a fault here would
// leave the guide's examples unchecked without any test failing.
#include <gtest/gtest.h>

#include "guide.h"

namespace {

TEST(GuideExamples, BlocksAroundAProgramBelongToIt) {
    const GuideParse guide = parseGuide(
        "# Guide\n"
        "## One\n"
        "```file lib/a.mrk\nbase = 1\n```\n"
        "Some prose.\n"
        "```mrk\nattach \"lib/a.mrk\"\nwrite base\n```\n"
        "```text\nonly shown\n```\n"
        "```output\n1\n```\n"
        "```errors\n[MEROK-RUN-ERR] :: x\n```\n"
        "## Two\n"
        "  ```mrk\n  x = user:\n  write x\n  ```\n"
        "  ```input\n  hi\n  ```\n"
        "  ```output\n  hi\n  ```\n"
        "```session\nwrite 2\n```\n");
    EXPECT_TRUE(guide.problems.empty());
    // The checks below index all three examples, so a wrong count must end the test here.
    ASSERT_EQ(guide.examples.size(), 3u);

    const GuideExample& first = guide.examples[0];
    EXPECT_EQ(first.section, 1);
    EXPECT_EQ(first.heading, "One");
    EXPECT_EQ(first.line, 7);
    EXPECT_FALSE(first.session);
    EXPECT_EQ(first.program, "attach \"lib/a.mrk\"\nwrite base\n");
    ASSERT_EQ(first.files.size(), 1u);
    EXPECT_EQ(first.files[0].first, "lib/a.mrk");
    EXPECT_EQ(first.files[0].second, "base = 1\n");
    // The `text` block between the program and this output does not part them.
    EXPECT_EQ(first.output, "1\n");
    EXPECT_EQ(first.errors, "[MEROK-RUN-ERR] :: x\n");

    // An indented fence (inside a list) loses its indentation.
    const GuideExample& second = guide.examples[1];
    EXPECT_EQ(second.section, 2);
    EXPECT_EQ(second.program, "x = user:\nwrite x\n");
    EXPECT_EQ(second.input, "hi\n");
    EXPECT_EQ(second.output, "hi\n");
    EXPECT_TRUE(second.files.empty());

    EXPECT_TRUE(guide.examples[2].session);
    // The session has no output block, so it keeps the empty default; the "hi" before it stays
    // with the second program.
    EXPECT_EQ(guide.examples[2].output, "");
}

TEST(GuideExamples, BlocksThatCannotBeUsedAreProblems) {
    const struct {
        const char* markdown;
        const char* problem;
    } cases[] = {
        {"```output\n1\n```\n", "line 1: a `output` block with no program before it"},
        // A heading ends what belongs to the program before it.
        {"```mrk\nwrite 1\n```\n## Next\n```output\n1\n```\n", "line 5: a `output` block with no program before it"},
        {"```mrk\nwrite 1\n", "line 1: a block that is never closed"},
        {"```file a.txt\nx\n```\n", "a `file` block with no program after it"},
    };
    for (const auto& c : cases) {
        const GuideParse guide = parseGuide(c.markdown);
        // Exactly one report per case: the unclosed program, for instance, must not raise a second
        // problem when it is attached.
        ASSERT_EQ(guide.problems.size(), 1u) << c.markdown;
        EXPECT_EQ(guide.problems[0], c.problem) << c.markdown;
    }
}

// The sequences differ in their final byte (m, J, H) and in their parameters: none before H,
// several with semicolons in 38;5;208.
TEST(GuideExamples, ColourSequencesAreLeftOut) {
    EXPECT_EQ(withoutEscapes("\x1b[32mgreen\x1b[0m \x1b[2J\x1b[Hplain\x1b[38;5;208m!"), "green plain!");
    // The text ends right after the bracket, so the search for a final byte must stop at the end,
    // and the unfinished sequence is dropped.
    EXPECT_EQ(withoutEscapes("cut \x1b["), "cut ");
}

} // namespace
