// Every program of the station answers --help and --version before it makes anything, refuses an
// option it does not know, and still takes the station's own command-line words.
#include "HeadlessStation.h"
#include "platform/FileSystem.h"
#include "support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using e2e::kBin;
using e2e::Program;

// What a run left in its folder besides the two files that hold its output.
std::vector<std::string> LeftBehind(const testsupport::TempDir& folder) {
    std::vector<std::string> names = platform::ListDirectory(folder.Path());
    std::erase_if(names, [](const std::string& name) { return name == "stdout.txt" || name == "stderr.txt"; });
    return names;
}

TEST(ProgramOptionsTest, HelpAndVersionAnswerAndMakeNothingAndAnUnknownOptionIsRefused) {
    // The window needs a display only once it runs; offscreen is enough to reach its options.
    testsupport::ScopedEnv offscreen("QT_QPA_PLATFORM", "offscreen");
    const std::vector<std::string> programs{"halvor32-headless", "halvor32-mkwire", "halvor32-passwordhash",
                                            "halvor32-crashtrial", "halvor32"};
    for (const std::string& name : programs) {
        SCOPED_TRACE(name);
        const std::string path = kBin + "/" + name;
        if (name == "halvor32" && !platform::PathExists(path))
            continue;  // a build without Qt has no window
        const struct {
            std::vector<std::string> args;
            int exitCode;
            bool usageOnOut;
            bool usageOnErr;
        } cases[] = {
            {{"--help"}, 0, true, false},
            {{"NoSplash", "--help"}, 0, true, false},
            {{"--version"}, 0, false, false},
            {{"--helpme"}, 2, false, true},
            {{"-x"}, 2, false, true},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.args.front());
            testsupport::TempDir folder;
            Program program(folder.Path(), path, c.args);
            ASSERT_TRUE(program.Started());
            EXPECT_EQ(program.Wait(), c.exitCode) << program.Err();
            const std::string usage = "usage: " + name + " ";
            EXPECT_EQ(program.Out().starts_with(usage), c.usageOnOut) << program.Out();
            EXPECT_EQ(program.Err().find(usage) != std::string::npos, c.usageOnErr) << program.Err();
            if (c.args.front() == "--version") {
                EXPECT_EQ(program.Out(), name + " Version 12.568\n");
            }
            EXPECT_TRUE(LeftBehind(folder).empty()) << LeftBehind(folder).front();
        }
    }
}

TEST(ProgramOptionsTest, OptionsEndAtTheFirstOperandAndAtTwoDashes) {
    const std::string mkwire = kBin + "/halvor32-mkwire";
    const struct {
        std::vector<std::string> args;
        int exitCode;
        std::vector<std::string> made;
    } cases[] = {
        // A data file whose name starts with '-' follows "--"; so does one named like an option.
        {{"--", "-W.DAT", "2", "1"}, 0, {"-W.DAT", "-W.IDX"}},
        {{"--", "--help", "2", "1"}, 0, {"--help", "--help.IDX"}},
        {{"--", "W.DAT", "-5", "16"}, 1, {}},
        // An option before the first operand is still refused.
        {{"-x", "--", "W.DAT", "2", "1"}, 2, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        testsupport::TempDir folder;
        Program program(folder.Path(), mkwire, c.args);
        ASSERT_TRUE(program.Started());
        EXPECT_EQ(program.Wait(), c.exitCode) << program.Err();
        std::vector<std::string> made = LeftBehind(folder);
        std::sort(made.begin(), made.end());
        EXPECT_EQ(made, c.made);
    }
}

} // namespace
