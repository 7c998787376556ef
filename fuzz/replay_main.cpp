// Runs a fuzz target on kept inputs, for builds without libFuzzer: every
// regular file named on the command line, or found (recursively, in sorted
// order) under a directory named there, is read whole and given to
// LLVMFuzzerTestOneInput once. A target that finds a fault aborts, so the
// exit status is 0 unless an argument cannot be read.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "fuzz_target.h"

namespace {

namespace fs = std::filesystem;

bool readWhole(const fs::path &path, std::vector<uint8_t> &out) {
    out.clear();
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        return false;
    }
    uint8_t buf[4096];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) {
        out.insert(out.end(), buf, buf + got);
    }
    const bool ok = std::ferror(f) == 0;
    std::fclose(f);
    return ok;
}

bool collect(const fs::path &arg, std::vector<fs::path> &files) {
    std::error_code ec;
    if (fs::is_directory(arg, ec)) {
        std::vector<fs::path> found;
        for (fs::recursive_directory_iterator it(arg, ec), end; !ec && it != end; it.increment(ec)) {
            if (it->is_regular_file(ec)) {
                found.push_back(it->path());
            }
        }
        if (ec) {
            return false;
        }
        std::sort(found.begin(), found.end());
        files.insert(files.end(), found.begin(), found.end());
        return true;
    }
    if (fs::is_regular_file(arg, ec)) {
        files.push_back(arg);
        return true;
    }
    return false;
}

}  // namespace

int main(int argc, char **argv) {
    // A target may silence or redirect standard output; the summary goes to
    // the stream the caller gave us.
    std::FILE *report = fdopen(dup(STDOUT_FILENO), "w");
    if (report == nullptr) {
        report = stderr;
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE_OR_DIR...\n", argv[0]);
        return 2;
    }
    std::vector<fs::path> files;
    for (int i = 1; i < argc; ++i) {
        if (!collect(argv[i], files)) {
            std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[i]);
            return 2;
        }
    }
    size_t ran = 0;
    std::vector<uint8_t> data;
    for (const fs::path &file : files) {
        if (!readWhole(file, data)) {
            std::fprintf(stderr, "%s: cannot read %s\n", argv[0], file.c_str());
            return 2;
        }
        // Announced before the run: after a crash, the last name is the input.
        std::fprintf(stderr, "running %s\n", file.c_str());
        (void)LLVMFuzzerTestOneInput(data.data(), data.size());
        ++ran;
    }
    std::fprintf(report, "%s: %zu inputs ran\n", argv[0], ran);
    std::fflush(report);
    return 0;
}
