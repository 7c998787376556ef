/*
 * Tells the story what a path under /sys/ held when the plug-in opened it. The path is opened a
 * second time and fstat picks the branch: a directory is listed for its upper_ entries, anything
 * else is read once into a small buffer. For eth1's state file a look at the link is added to the
 * text and, where there is a lab, noted there too.
 */
#include "gateway/kernel_reads.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <string>

#include "gateway/params.h"
#include "lab/limits.h"
#include "lab/link.h"
#include "sl/paths.h"

namespace gwsim::gw {

void tellKernelRead(Story &story, Lab *lab, const char *path, const char *opened, int ok) {
    const std::string p = path != nullptr ? path : "";
    // A null path has become "" by now and fails the prefix test. A path that was opened under
    // another name than the one asked for is not told either.
    if (p.rfind("/sys/", 0) != 0 || opened == nullptr || p != opened) {
        return;
    }
    // Read past the seam (its open would call this hook again).
    char buf[64] = {};
    const long fd = syscall(SYS_openat, AT_FDCWD, p.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd >= 0 && fstat(static_cast<int>(fd), &st) == 0 && S_ISDIR(st.st_mode)) {
        // A bridge's directory, listed for the devices on it before its
        // removal.
        std::string uppers;
        // fdopendir takes over the descriptor, so closedir closes it too; only when it fails must
        // fd be closed by itself.
        if (DIR *dir = fdopendir(static_cast<int>(fd))) {
            while (const dirent *e = readdir(dir)) {
                if (std::string(e->d_name).rfind("upper_", 0) == 0) {
                    uppers += " " + std::string(e->d_name);
                }
            }
            closedir(dir);
        } else {
            ::close(static_cast<int>(fd));
        }
        story.say(1, "kernel_file",
                  "plug-in listed " + p +
                      " in the kernel: " + (uppers.empty() ? "no device on it" : "devices on it:" + uppers),
                  {str("path", p), str("text", uppers)});
        return;
    }
    // At most 63 bytes are taken, and a failed open ends as -1, like a failed read.
    const ssize_t n = fd >= 0 ? ::read(static_cast<int>(fd), buf, sizeof buf - 1) : -1;
    if (fd >= 0) {
        ::close(static_cast<int>(fd));
    }
    // ok is the plug-in's own result: if its open failed, the text says so even when this second
    // open worked. The test of n also keeps -1 out of the size_t cast below.
    const bool read = ok != 0 && n >= 0;
    const std::string text = read ? trimEnd(std::string(buf, static_cast<size_t>(n))) : "";
    // eth1's state: the kernel's whole look beside what the plug-in read.
    std::string look;
    if (p == AW_PATH_ETH_OPERSTATE) {
        look = " (eth1 " + lab::lookAt(lab::kUplink).text() + ")";
        if (lab) {
            lab->noteLink("the plug-in read eth1's operstate: '" + text + "'" + look);
        }
    }
    story.say(1, "kernel_file",
              "plug-in read " + p + " from the kernel: " + (read ? "'" + text + "'" : "cannot open it") + look,
              {str("path", p), str("text", text)});
}

}  // namespace gwsim::gw
