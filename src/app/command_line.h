// The command line's Linux options, checked before anything else runs: first by the front
// program velmar, which links no Qt and stops here on a refusal, --help or --version, then
// again by the manager it starts, with the same rules. Standard C++ only: no Qt, and no
// project header that brings it in.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace velmar {

// The text of --help, also printed after every refused command line.
extern const char kUsage[];

struct CommandLine {
    bool headless = false;
    // The data root of --root as given; empty when there was none.
    std::string root;
    // The documented switches ("/nd", "/offline", ...), in their order, as given.
    std::vector<std::string> switches;
    bool help = false;
    bool version = false;
    // A refused command line: the line printed before the usage text.
    std::string error;
};

// Options beginning "--" are the Linux additions; everything else is a documented switch and
// goes to the manager as it is. --help and --version end the parsing where they stand; an
// unknown "--" option or a --root without a directory refuses the whole command line.
CommandLine parseCommandLine(int argc, const char* const* argv);

// The data root of --root must be an existing folder: a mistyped path never creates a tree
// somewhere else. Returns its absolute, clean path with a final '/', or an empty string with
// the reason in `why` ("the data root '...' does not exist").
std::string checkedRoot(const std::string& given, std::string& why);

// The whole check, before anything is created, read or opened: prints the refusal and the
// usage (exit code 2), the usage (--help, 0), "velmar <version>" (--version, 0) or why the
// data root is refused (2), and returns that exit code. Returns -1 when the program goes on
// with `line`, its root then absolute as checkedRoot() gives it.
int checkCommandLine(int argc, const char* const* argv, const char* version, CommandLine& line,
                     std::FILE* out = stdout, std::FILE* err = stderr);

}  // namespace velmar
