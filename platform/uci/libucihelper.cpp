// The UCI helper stand-in: stages set/delete requests and writes them into
// the configuration files on commit. See ucihelper_stub.h.
#include "autowan/platform.h"
#include "uci_store.h"
#include "ucihelper_stub.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#define UCIHELPER_EXPORT __attribute__((visibility("default")))

namespace {

constexpr const char *kDefaultConfigDir = "/etc/config";

enum class Op { setSection, setOption, deleteSection, deleteOption };

struct Change {
  Op op;
  std::string config;
  std::string section;
  std::string option;  // setOption, deleteOption
  std::string value;   // the type for setSection, the value for setOption
};

struct State {
  std::mutex mutex;
  std::string configDir = kDefaultConfigDir;
  std::vector<Change> staged;
  ucihelper_observer_fn observer = nullptr;
  void *observerCtx = nullptr;
  int32_t failCommits = 0;
  int32_t interruptBeforeRename = 0;
};

// Never destroyed: nothing runs at exit, whatever other exit handlers do.
State &state() {
  static State *const instance = new State();
  return *instance;
}

void notifyObserver(ucihelper_observer_fn fn, void *ctx, int32_t kind, const char *text, int32_t result) {
  if (fn != nullptr) fn(ctx, kind, text != nullptr ? text : "", result);
}

// Splits "a.b" or "a.b.c" into names; false unless every part is a name.
bool splitPath(std::string_view path, std::vector<std::string> &parts) {
  parts.clear();
  size_t start = 0;
  while (true) {
    const size_t dot = path.find('.', start);
    const std::string_view part =
        path.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (!ucistore::isValidName(part)) return false;
    parts.emplace_back(part);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts.size() == 2 || parts.size() == 3;
}

bool parseSet(const char *text, Change &change) {
  if (text == nullptr) return false;
  const std::string_view all(text);
  const size_t eq = all.find('=');
  if (eq == std::string_view::npos) return false;
  std::vector<std::string> parts;
  if (!splitPath(all.substr(0, eq), parts)) return false;
  const std::string_view value = all.substr(eq + 1);
  change.config = parts[0];
  change.section = parts[1];
  if (parts.size() == 2) {
    if (!ucistore::isValidName(value)) return false;
    change.op = Op::setSection;
  } else {
    if (!ucistore::isValidValue(value)) return false;
    change.op = Op::setOption;
    change.option = parts[2];
  }
  change.value.assign(value);
  return true;
}

bool parseDelete(const char *text, Change &change) {
  if (text == nullptr) return false;
  std::vector<std::string> parts;
  if (!splitPath(text, parts)) return false;
  change.config = parts[0];
  change.section = parts[1];
  if (parts.size() == 2) {
    change.op = Op::deleteSection;
  } else {
    change.op = Op::deleteOption;
    change.option = parts[2];
  }
  return true;
}

bool isDirectory(const std::string &path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Reads a whole file; a missing file in an existing directory reads as empty
// and keeps mode as it is.
bool readFile(const std::string &dir, const std::string &path, std::string &text, mode_t &mode) {
  text.clear();
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT && isDirectory(dir);
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return false;
  }
  mode = st.st_mode & 07777;
  char buffer[8192];
  while (true) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      close(fd);
      return false;
    }
    if (got == 0) break;
    text.append(buffer, static_cast<size_t>(got));
  }
  return close(fd) == 0;
}

void apply(ucistore::Store &store, const Change &change) {
  switch (change.op) {
    case Op::setSection:
      store.setSection(change.section, change.value);
      break;
    case Op::setOption:
      store.setOption(change.section, change.option, change.value);  // dropped if no section
      break;
    case Op::deleteSection:
      store.deleteSection(change.section);
      break;
    case Op::deleteOption:
      store.deleteOption(change.section, change.option);
      break;
  }
}

enum class WriteResult { written, failed, interrupted };

// Replaces dir/config by text: temporary file in the same directory, write,
// flush, sync, close, rename over the file, sync the directory.
WriteResult writeAtomically(const std::string &dir, const std::string &config,
                            const std::string &text, mode_t mode, bool interrupt) {
  const std::string path = dir + "/" + config;
  std::string temp = dir + "/." + config + ".XXXXXX";
  const int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return WriteResult::failed;
  std::FILE *file = fdopen(fd, "w");
  if (file == nullptr) {
    close(fd);
    unlink(temp.c_str());
    return WriteResult::failed;
  }
  bool ok = fchmod(fd, mode) == 0;
  ok = ok && std::fwrite(text.data(), 1, text.size(), file) == text.size();
  ok = ok && std::fflush(file) == 0;
  ok = ok && fsync(fd) == 0;
  ok = (std::fclose(file) == 0) && ok;
  if (!ok) {
    unlink(temp.c_str());
    return WriteResult::failed;
  }
  if (interrupt) return WriteResult::interrupted;
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    unlink(temp.c_str());
    return WriteResult::failed;
  }
  // The rename is in place; without the directory sync it may not survive a
  // power cut, which is reported as a failure. The changes then stay staged;
  // applying them again to the written file gives the same file.
  const int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return WriteResult::failed;
  const bool synced = fsync(dirFd) == 0;
  close(dirFd);
  return synced ? WriteResult::written : WriteResult::failed;
}

// Commits one configuration; the caller holds the lock.
WriteResult commitOne(State &s, const std::string &config) {
  bool any = false;
  for (const Change &change : s.staged) any = any || change.config == config;
  if (!any) return WriteResult::written;  // nothing to do, the file is not read

  const std::string path = s.configDir + "/" + config;
  std::string text;
  mode_t mode = 0644;
  if (!readFile(s.configDir, path, text, mode)) return WriteResult::failed;
  ucistore::Store store;
  if (!store.read(text)) return WriteResult::failed;
  for (const Change &change : s.staged) {
    if (change.config == config) apply(store, change);
  }
  WriteResult result = WriteResult::written;
  const std::string next = store.render();
  if (next != text) {
    const bool interrupt = s.interruptBeforeRename > 0;
    if (interrupt) --s.interruptBeforeRename;
    result = writeAtomically(s.configDir, config, next, mode, interrupt);
  }
  if (result == WriteResult::written) {
    std::erase_if(s.staged, [&](const Change &change) { return change.config == config; });
  }
  return result;
}

// Stages a parsed change (none when the text was refused) and reports it.
int32_t stageAndNotify(int32_t kind, const char *text, const Change *change) {
  State &s = state();
  ucihelper_observer_fn fn;
  void *ctx;
  int32_t result = -1;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    if (change != nullptr) {
      s.staged.push_back(*change);
      result = 0;
    }
    fn = s.observer;
    ctx = s.observerCtx;
  }
  notifyObserver(fn, ctx, kind, text, result);
  return result;
}

}  // namespace

extern "C" {

UCIHELPER_EXPORT int32_t libucihelper_UCISet(const char *text) {
  Change change;
  return stageAndNotify(UCIHELPER_KIND_SET, text, parseSet(text, change) ? &change : nullptr);
}

UCIHELPER_EXPORT int32_t libucihelper_UCIDelete(const char *text) {
  Change change;
  return stageAndNotify(UCIHELPER_KIND_DELETE, text, parseDelete(text, change) ? &change : nullptr);
}

UCIHELPER_EXPORT int32_t libucihelper_UCICommit(const char *config) {
  State &s = state();
  int32_t result = 0;
  ucihelper_observer_fn fn;
  void *ctx;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    fn = s.observer;
    ctx = s.observerCtx;
    if (s.failCommits > 0) {
      --s.failCommits;
      result = -1;
    } else if (config != nullptr && !ucistore::isValidName(config)) {
      result = -1;
    } else {
      std::vector<std::string> configs;
      if (config != nullptr) {
        configs.emplace_back(config);
      } else {
        for (const Change &change : s.staged) {
          bool seen = false;
          for (const std::string &name : configs) seen = seen || name == change.config;
          if (!seen) configs.push_back(change.config);
        }
      }
      for (const std::string &name : configs) {
        const WriteResult one = commitOne(s, name);
        if (one != WriteResult::written) result = -1;
        if (one == WriteResult::interrupted) break;  // a crash stops everything
      }
    }
  }
  notifyObserver(fn, ctx, UCIHELPER_KIND_COMMIT, config, result);
  return result;
}

UCIHELPER_EXPORT void ucihelper_setConfigDir(const char *dir) {
  State &s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.configDir = (dir == nullptr || *dir == '\0') ? kDefaultConfigDir : dir;
}

UCIHELPER_EXPORT const char *ucihelper_configDir(void) {
  State &s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.configDir.c_str();
}

UCIHELPER_EXPORT void ucihelper_setObserver(ucihelper_observer_fn fn, void *ctx) {
  State &s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.observer = fn;
  s.observerCtx = ctx;
}

UCIHELPER_EXPORT void ucihelper_failCommits(int32_t count) {
  State &s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.failCommits = count > 0 ? count : 0;
}

UCIHELPER_EXPORT void ucihelper_interruptBeforeRename(int32_t count) {
  State &s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.interruptBeforeRename = count > 0 ? count : 0;
}

UCIHELPER_EXPORT int32_t ucihelper_stagedCount(void) {
  State &s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  return static_cast<int32_t>(s.staged.size());
}

UCIHELPER_EXPORT void ucihelper_reset(void) {
  State &s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.staged.clear();
  s.observer = nullptr;
  s.observerCtx = nullptr;
  s.failCommits = 0;
  s.interruptBeforeRename = 0;
}

}  // extern "C"
