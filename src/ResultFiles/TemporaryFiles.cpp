#include "TemporaryFiles.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A record is the path behind one letter, 'F' (file) or 'D' (folder).
constexpr int kSlots = 64;
struct Block {
  std::atomic<char*> slots[kSlots] = {};
  std::atomic<Block*> next{nullptr};
};
static_assert(std::atomic<char*>::is_always_lock_free && std::atomic<Block*>::is_always_lock_free &&
                  std::atomic<bool>::is_always_lock_free && std::atomic<pid_t>::is_always_lock_free,
              "the signal handler reads only lock-free atomics");

Block first;
// Set by the handler before it reads a slot. Untrack empties its slot and
// only then looks here: a handler that could still read the record has
// already set it, and the record is left alone.
std::atomic<bool> dying{false};
std::atomic<pid_t> child{0};

const int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGABRT};

extern "C" void RemoveTemporariesAndDie(int signal) {
  dying.store(true);
  const pid_t pid = child.exchange(0);
  if (pid > 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  // Files first, then the folders that held them.
  for (const char kind : {'F', 'D'}) {
    for (Block* block = &first; block != nullptr; block = block->next.load()) {
      for (std::atomic<char*>& slot : block->slots) {
        const char* record = slot.load();
        if (record == nullptr || record[0] != kind) continue;
        if (kind == 'F') ::unlink(record + 1);
        else ::rmdir(record + 1);
      }
    }
  }
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  ::sigaction(signal, &fallback, nullptr);
  sigset_t set;
  ::sigemptyset(&set);
  ::sigaddset(&set, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(signal);
}

void Install() {
  struct sigaction action {};
  action.sa_handler = RemoveTemporariesAndDie;
  ::sigemptyset(&action.sa_mask);
  for (int signal : kSignals) ::sigaddset(&action.sa_mask, signal);
  for (int signal : kSignals) {
    struct sigaction before {};
    ::sigaction(signal, nullptr, &before);
    if (before.sa_handler != SIG_IGN) ::sigaction(signal, &action, nullptr);
  }
}

}  // namespace

void TemporaryFiles::Track(const std::string& path, Kind kind) {
  static std::once_flag installed;
  std::call_once(installed, Install);
  const std::size_t size = path.size() + 2;
  char* record = static_cast<char*>(std::malloc(size));
  if (record == nullptr) throw std::bad_alloc();
  record[0] = kind == Kind::File ? 'F' : 'D';
  std::memcpy(record + 1, path.c_str(), size - 1);
  for (Block* block = &first;;) {
    for (std::atomic<char*>& slot : block->slots) {
      char* empty = nullptr;
      if (slot.compare_exchange_strong(empty, record)) return;
    }
    Block* next = block->next.load();
    if (next == nullptr) {
      Block* fresh = new Block();
      if (block->next.compare_exchange_strong(next, fresh)) next = fresh;
      else delete fresh;
    }
    block = next;
  }
}

void TemporaryFiles::Untrack(const std::string& path) {
  for (Block* block = &first; block != nullptr; block = block->next.load()) {
    for (std::atomic<char*>& slot : block->slots) {
      char* record = slot.load();
      if (record == nullptr || path != record + 1 || !slot.compare_exchange_strong(record, nullptr)) continue;
      if (!dying.load()) std::free(record);
      return;
    }
  }
}

void TemporaryFiles::WatchChild(pid_t pid) { child.store(pid); }

TemporaryFiles::HeldSignals::HeldSignals() {
  sigset_t set;
  ::sigemptyset(&set);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaddset(&set, signal);
  ::pthread_sigmask(SIG_BLOCK, &set, &before);
}

// errno kept: a failed mkostemp's reason is read after the hold ends.
TemporaryFiles::HeldSignals::~HeldSignals() {
  const int reason = errno;
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  errno = reason;
}
