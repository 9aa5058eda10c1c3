// The program velmar as it is run: a front that links no Qt, so that a refused command line,
// --help and --version answer before a single library of the manager is loaded. A command
// line that passes goes unchanged (argv[0] too) to the manager, velmar-manager, which replaces
// this program in the same process: the process id, the open files and the signal
// dispositions stay, so services, presence files and signals see one program throughout.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "app/command_line.h"

namespace {

constexpr const char kManager[] = "velmar-manager";

// The folder of this program's file, with a final '/'; empty (errno set) when /proc cannot
// tell.
std::string ownFolder() {
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof buf) {
        if (n > 0)
            errno = ENAMETOOLONG;
        return {};
    }
    std::string path(buf, static_cast<size_t>(n));
    path.erase(path.rfind('/') + 1);
    return path;
}

}  // namespace

int main(int argc, char** argv) {
    velmar::CommandLine line;
    if (const int code = velmar::checkCommandLine(argc, argv, VELMAR_VERSION, line); code >= 0)
        return code;

    // The manager beside this program (the build tree), else where an installation keeps it.
    const std::string folder = ownFolder();
    if (folder.empty()) {
        const int error = errno;
        std::fprintf(stderr, "velmar: cannot start %s: %s\n", kManager, std::strerror(error));
        return 127;
    }
    const std::string candidates[] = {
        folder + kManager,
        std::filesystem::path(folder + VELMAR_MANAGER_FROM_BIN + "/" + kManager)
            .lexically_normal()
            .string(),
    };
    const std::string* tried = nullptr;
    int error = 0;
    for (const std::string& path : candidates) {
        ::execv(path.c_str(), argv);
        // Only a missing file moves on: a manager that is there but cannot run is named.
        tried = &path;
        error = errno;
        if (error != ENOENT)
            break;
    }
    std::fprintf(stderr, "velmar: cannot start %s: %s\n", tried->c_str(), std::strerror(error));
    return 127;
}
