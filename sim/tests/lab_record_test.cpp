// The lab's rule of a live run: a run is alive while its gwsim holds the
// lock on its record, and only that process holds it (not a child it
// forked, not whoever has its pid later).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "lab/namespaces.h"

namespace {

// Locks path for writing and, with forkChild, forks a child that outlives
// it; then waits on the pipe release until the test closes its end.
pid_t holder(const std::string &path, const int release[2], int ready, bool forkChild) {
    const pid_t pid = fork();
    if (pid != 0) {
        return pid;
    }
    close(release[1]);
    const int fd = open(path.c_str(), O_RDWR);
    struct flock l {};
    l.l_type = F_WRLCK;
    l.l_whence = SEEK_SET;
    if (fd < 0 || fcntl(fd, F_SETLK, &l) != 0) {
        _exit(2);
    }
    if (forkChild && fork() == 0) {
        // The child keeps the record open while the holder is gone.
        char byte;
        while (read(release[0], &byte, 1) > 0) {
        }
        _exit(0);
    }
    const char go = 'L';
    if (write(ready, &go, 1) != 1) {
        _exit(3);
    }
    if (forkChild) {
        _exit(0);  // the holder ends; its child lives on with the file open
    }
    char byte;
    while (read(release[0], &byte, 1) > 0) {
    }
    _exit(0);
}

TEST(LabRecord, ARunIsAliveWhileItsProcessHoldsTheLock) {
    char dir[] = "/tmp/lab-record-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string record = std::string(dir) + "/awlab-2";
    EXPECT_FALSE(gwsim::lab::recordIsHeld(record));  // no record
    ASSERT_EQ(close(open(record.c_str(), O_WRONLY | O_CREAT, 0600)), 0);
    EXPECT_FALSE(gwsim::lab::recordIsHeld(record));  // nobody holds it

    for (const bool forkChild : {false, true}) {
        SCOPED_TRACE(forkChild ? "the holder ended, its child lives" : "the holder lives");
        int release[2], ready[2];
        ASSERT_EQ(pipe(release), 0);
        ASSERT_EQ(pipe(ready), 0);
        const pid_t pid = holder(record, release, ready[1], forkChild);
        ASSERT_GT(pid, 0);
        close(ready[1]);
        char go = 0;
        ASSERT_EQ(read(ready[0], &go, 1), 1);
        close(ready[0]);
        if (forkChild) {
            int status = 0;
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
        }
        EXPECT_EQ(gwsim::lab::recordIsHeld(record), !forkChild);
        close(release[0]);
        close(release[1]);
        if (!forkChild) {
            int status = 0;
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
            EXPECT_EQ(WEXITSTATUS(status), 0);
            EXPECT_FALSE(gwsim::lab::recordIsHeld(record));  // it ended: the lock went with it
        }
    }
    unlink(record.c_str());
    rmdir(dir);
}

}  // namespace
