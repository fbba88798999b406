// A large hive is mapped, not read: its pages are the file cache's own,
// where a read fills as many new pages of ours, which costs more than its
// scan (4 ms for 10 MB here). A read lease keeps everyone else from opening
// the file to write or truncating it while it is mapped: the kernel holds
// them and tells us (SIGIO, to the device's thread), and the text is then
// copied into pages of our own at the same address before the lease goes.
// The message loop makes that copy anyway once the first frame is out, so
// from then on the hive's text is ours, as when it is read.
#include "registry_internal.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

namespace dev::hive {

volatile sig_atomic_t gMappedFileChanged = 0;

namespace {

// Plain data: the signal handler reads and changes it.
struct HiveMapping {
    char* base = nullptr;
    size_t size = 0, length = 0;  // the text, and the whole pages mapped
    int fd = -1;                  // holds the lease while the pages are the file's
    struct stat mapped {};        // the file as it was mapped
};
HiveMapping gMapping;
struct sigaction gPreviousIoAction;
bool gIoHandlerInstalled = false;
bool gLeaseMappedHives = true;  // tests map without one, to change the file under it

// Copies the mapped text into pages of our own at its address and lets
// the lease go; only calls a signal handler may make. False when the copy
// could not be made (no memory): the pages stay the file's, and the lease.
bool copyMappedHive()
{
    if (gMapping.fd < 0)
        return true;
    void* copy = ::mmap(nullptr, gMapping.length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (copy == MAP_FAILED)
        return false;
    size_t done = 0;
    while (done < gMapping.size) {
        ssize_t n = ::pread(gMapping.fd, static_cast<char*>(copy) + done, gMapping.size - done, off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += size_t(n);
    }
    struct stat now {};
    const struct stat& was = gMapping.mapped;
    bool same = done == gMapping.size && ::fstat(gMapping.fd, &now) == 0 && now.st_size == was.st_size &&
                now.st_mtim.tv_sec == was.st_mtim.tv_sec && now.st_mtim.tv_nsec == was.st_mtim.tv_nsec &&
                now.st_ctim.tv_sec == was.st_ctim.tv_sec && now.st_ctim.tv_nsec == was.st_ctim.tv_nsec;
    if (!same)
        gMappedFileChanged = 1;
    if (::mremap(copy, gMapping.length, gMapping.length, MREMAP_MAYMOVE | MREMAP_FIXED, gMapping.base) == MAP_FAILED) {
        ::munmap(copy, gMapping.length);
        return false;
    }
    ::close(gMapping.fd);
    gMapping.fd = -1;
    return true;
}

void onHiveLeaseBroken(int sig, siginfo_t* info, void* context)
{
    int saved = errno;
    copyMappedHive();
    errno = saved;
    const struct sigaction& before = gPreviousIoAction;
    if (before.sa_flags & SA_SIGINFO) {
        if (before.sa_sigaction)
            before.sa_sigaction(sig, info, context);
    } else if (before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN) {
        before.sa_handler(sig);
    }
}

// Keeps the lease-break signal off while the mapping changes hands.
class IoSignalHeld {
public:
    IoSignalHeld()
    {
        sigset_t io;
        sigemptyset(&io);
        sigaddset(&io, SIGIO);
        pthread_sigmask(SIG_BLOCK, &io, &before_);
    }
    ~IoSignalHeld() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }

private:
    sigset_t before_;
};

}  // namespace

bool FileBytes::read(int fd, size_t expected, size_t most)
{
    // One read into a buffer of the file's size and one byte more,
    // which finds the end; a file that grew meanwhile is read on.
    size_t capacity = expected + 1;
    heap_.reset(new char[capacity]);
    for (;;) {
        if (size_ == capacity) {
            if (capacity > most)
                return true;
            size_t more = std::min(capacity * 2, most + 1);
            std::unique_ptr<char[]> grown(new char[more]);
            std::memcpy(grown.get(), heap_.get(), size_);
            heap_ = std::move(grown);
            capacity = more;
        }
        ssize_t n = ::read(fd, heap_.get() + size_, capacity - size_);
        if (n == 0)
            return true;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        size_ += size_t(n);
    }
}

bool FileBytes::map(int fd, const struct stat& st)
{
    // A break of the lease waits until the mapping is known.
    IoSignalHeld held;
    if (gMapping.fd >= 0 || (gLeaseMappedHives && ::fcntl(fd, F_SETLEASE, F_RDLCK) != 0))
        return false;
    if (!gIoHandlerInstalled) {
        struct sigaction sa {};
        sa.sa_sigaction = onHiveLeaseBroken;
        sa.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&sa.sa_mask);
        gIoHandlerInstalled = ::sigaction(SIGIO, &sa, &gPreviousIoAction) == 0;
    }
    // Told to this thread, the registry's, not to one of curl's.
    struct f_owner_ex owner {
        F_OWNER_TID, int(::gettid())
    };
    size_t size = size_t(st.st_size);
    size_t page = size_t(::sysconf(_SC_PAGESIZE));
    size_t length = (size + page - 1) / page * page;
    void* base = MAP_FAILED;
    if (gIoHandlerInstalled && ::fcntl(fd, F_SETOWN_EX, &owner) == 0 && ::fcntl(fd, F_SETSIG, SIGIO) == 0)
        base = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    if (base == MAP_FAILED) {
        ::fcntl(fd, F_SETLEASE, F_UNLCK);
        return false;
    }
    mapped_ = static_cast<char*>(base);
    length_ = length;
    size_ = size;
    gMapping.base = mapped_;
    gMapping.size = size;
    gMapping.length = length;
    gMapping.mapped = st;
    gMapping.fd = fd;
    gMappedFileChanged = 0;
    return true;
}

void FileBytes::release()
{
    if (mapped_) {
        IoSignalHeld held;
        if (gMapping.base == mapped_) {
            if (gMapping.fd >= 0)
                ::close(gMapping.fd);
            gMapping = HiveMapping{};
        }
        ::munmap(mapped_, length_);
    }
    heap_.reset();
    mapped_ = nullptr;
    length_ = size_ = 0;
}

}  // namespace dev::hive

namespace dev {

using namespace hive;

bool registryTextMapped() { return gMapping.fd >= 0; }

void copyRegistryText()
{
    IoSignalHeld held;
    copyMappedHive();
}

void leaseMappedHives(bool on) { gLeaseMappedHives = on; }

}  // namespace dev
