#ifndef FNV_TEMPORARYFILES_H
#define FNV_TEMPORARYFILES_H

#include <csignal>
#include <string>
#include <sys/types.h>

// The temporary files and folders of the process, removed by a signal
// handler when SIGINT, SIGTERM, SIGHUP or SIGABRT ends it (their owners
// remove them otherwise and untrack them). A signal that was ignored when the
// process started (nohup) stays ignored.
//
// The handler may run at any moment on any thread, so it reads only a
// lock-free table: blocks of slots, each an atomic pointer to a copy of a
// path, chained by atomic pointers. The table grows by appending a block and
// never frees one, so there is no limit on the number of paths. A removed
// path's copy is freed only while no handler runs.
class TemporaryFiles {
public:
  enum class Kind { File, Folder };

  static void Track(const std::string& path, Kind kind = Kind::File);
  static void Untrack(const std::string& path);
  // A child process at work in a tracked folder (gnuplot), killed and
  // waited for before the folder is removed; 0 when there is none.
  static void WatchChild(pid_t pid);

  // SIGINT, SIGTERM and SIGHUP held back on this thread while the object
  // lives (around the renames of a commit, so that none is cut half way, and
  // from the making of a temporary file or folder to its tracking, so that
  // none is left behind untracked); one that came meanwhile arrives when it
  // goes, errno unchanged.
  class HeldSignals {
  public:
    HeldSignals();
    ~HeldSignals();
    HeldSignals(const HeldSignals&) = delete;
    HeldSignals& operator=(const HeldSignals&) = delete;
    // The thread's mask before, for a child that must not inherit the hold.
    const sigset_t& Before() const { return before; }

  private:
    sigset_t before;
  };
};

#endif
