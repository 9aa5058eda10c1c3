#include "app/command_line.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace velmar {
namespace {

// What a command line parses to, one word per field that differs from its default.
std::string parsed(std::vector<const char*> args) {
    args.insert(args.begin(), "velmar");
    const CommandLine c = parseCommandLine(static_cast<int>(args.size()), args.data());
    std::string out;
    auto add = [&out](const std::string& word) { out += (out.empty() ? "" : " ") + word; };
    if (c.headless)
        add("headless");
    if (!c.root.empty())
        add("root=" + c.root);
    for (const std::string& s : c.switches)
        add(s);
    if (c.help)
        add("help");
    if (c.version)
        add("version");
    if (!c.error.empty())
        add("error: " + c.error);
    return out;
}

TEST(CommandLineTest, ParsesLinuxOptionsAndKeepsSwitches) {
    const struct {
        std::vector<const char*> args;
        std::string expected;
    } cases[] = {
        {{}, ""},
        {{"/nd", "--headless", "/offline"}, "headless /nd /offline"},
        {{"--root", "dir", "/nd"}, "root=dir /nd"},
        // The word after --root is its directory, whatever it looks like.
        {{"--root", "--headless"}, "root=--headless"},
        {{"/nd", "--root="}, "/nd error: option '--root' needs a directory"},
        // A single dash is no Linux option: it goes to the switches as it is.
        {{"-x", "/?"}, "-x /?"},
        // --help and --version end the parsing; an earlier refusal wins.
        {{"--help", "--bogus"}, "help"},
        {{"/nd", "--version", "--root"}, "/nd version"},
        {{"--bogus", "--help"}, "error: unknown option '--bogus'"},
        // Bytes that are no text in any encoding come back unchanged.
        {{"--\xff\xfe"}, "error: unknown option '--\xff\xfe'"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parsed(c.args), c.expected) << c.expected;
}

class CommandLineRootTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(tmp_.isValid());
        base_ = tmp_.path().toStdString();
        std::filesystem::create_directories(base_ + "/dir/sub");
        std::FILE* f = std::fopen((base_ + "/file").c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
        std::filesystem::create_directory_symlink(base_ + "/dir", base_ + "/link");
        std::filesystem::create_symlink(base_ + "/gone", base_ + "/dangling");
    }

    QTemporaryDir tmp_;
    std::string base_;
};

TEST_F(CommandLineRootTest, AcceptsOnlyAnExistingFolder) {
    const struct {
        std::string given;
        std::string root;  // empty: refused
        std::string why;
    } cases[] = {
        {"/dir", "/dir/", ""},
        {"/dir/", "/dir/", ""},
        {"//dir/./sub/..", "/dir/", ""},
        // A link to a folder is named as given, not resolved.
        {"/link", "/link/", ""},
        {"/file", "", "' is not a folder"},
        {"/missing", "", "' does not exist"},
        {"/dangling", "", "' does not exist"},
        {"/file/below", "", "' does not exist"},
    };
    for (const auto& c : cases) {
        const std::string given = base_ + c.given;
        std::string why;
        const std::string root = checkedRoot(given, why);
        if (c.root.empty()) {
            EXPECT_EQ(root, "") << c.given;
            EXPECT_EQ(why, "the data root '" + given + c.why) << c.given;
        } else {
            EXPECT_EQ(root, base_ + c.root) << c.given;
        }
    }
}

TEST_F(CommandLineRootTest, MakesARelativeRootAbsolute) {
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(base_ + "/dir");
    std::string why;
    const std::string root = checkedRoot("sub/../sub", why);
    std::filesystem::current_path(before);
    EXPECT_EQ(root, base_ + "/dir/sub/");
}

// What checkCommandLine() prints on each stream, byte for byte, and returns.
struct Printed {
    int code;
    std::string out;
    std::string err;
    CommandLine line;
};

Printed check(std::vector<const char*> args) {
    args.insert(args.begin(), "velmar");
    Printed p;
    char* outBuf = nullptr;
    char* errBuf = nullptr;
    size_t outLen = 0;
    size_t errLen = 0;
    std::FILE* out = open_memstream(&outBuf, &outLen);
    std::FILE* err = open_memstream(&errBuf, &errLen);
    p.code =
        checkCommandLine(static_cast<int>(args.size()), args.data(), "9.8.7", p.line, out, err);
    std::fclose(out);
    std::fclose(err);
    p.out.assign(outBuf, outLen);
    p.err.assign(errBuf, errLen);
    std::free(outBuf);
    std::free(errBuf);
    return p;
}

TEST_F(CommandLineRootTest, PrintsExactlyWhatEachOutcomeAsks) {
    const std::string usage = kUsage;
    const std::string missing = base_ + "/missing";
    const std::string dir = base_ + "/dir";
    const struct {
        std::vector<const char*> args;
        int code;
        std::string out;
        std::string err;
    } cases[] = {
        {{"--versoin"}, 2, "", "velmar: unknown option '--versoin'\n" + usage},
        {{"--help", "/nd"}, 0, usage, ""},
        {{"--root", missing.c_str(), "--version"}, 0, "velmar 9.8.7\n", ""},
        {{"--root", missing.c_str(), "/nd"},
         2,
         "",
         "velmar: the data root '" + missing + "' does not exist\n"},
        {{"--headless", "--root", dir.c_str(), "/nd"}, -1, "", ""},
    };
    for (const auto& c : cases) {
        const Printed p = check(c.args);
        EXPECT_EQ(p.code, c.code) << c.err;
        EXPECT_EQ(p.out, c.out) << c.err;
        EXPECT_EQ(p.err, c.err) << c.err;
    }
    // Going on: the root made absolute for the manager, the switches as given.
    const Printed goOn = check({"--root", dir.c_str(), "/nd", "/offline"});
    EXPECT_EQ(goOn.line.root, dir + "/");
    EXPECT_EQ(goOn.line.switches, (std::vector<std::string>{"/nd", "/offline"}));
}

}  // namespace
}  // namespace velmar
