/* Faults for tests, preloaded into zeb: the calls by which the device saves
 * a file (open of the temporary, write, fsync, close, rename over the
 * target or exchange with it, fsync of the folder after it) fail with a
 * chosen errno, once or
 * always, for one target file name, as a full disk or a failing device
 * would make them fail.
 *
 * ZEB_FAULTS names a control file whose one line is
 *     <id> <call> <errno> <once|always> <target>
 * with call one of open write fsync close rename dirsync, errno ENOSPC or
 * EIO, and target a file name ("ZebData.ZEB", "registry"); a line with
 * another call ("<id> none") turns faults off. A fault "once" fires once
 * per id. Each fault that fires appends "<id> <call>" to <control>.log.
 *
 * "<id> exchange EINVAL always <target>" makes the exchange of two names
 * fail as on a file system that cannot do it.
 *
 * "<id> slow <ms> always <target>" fails nothing but makes the syncs of a
 * save (of the temporary, and of the folder after the rename) take ms
 * longer, so that a kill lands inside saves; target "*" is every file. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#define MAX_FDS 4096

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static char temporary[MAX_FDS]; /* the descriptor is a temporary of the target */
static int renamedOntoTarget;   /* the next folder sync is the one after the rename */
static long firedOnce = -1;

struct fault {
    long id;
    char call[16];
    int error;
    int always;
    char target[256];
};

static void* next(const char* name) { return dlsym(RTLD_NEXT, name); }

static int realOpenat(int dir, const char* path, int flags, mode_t mode)
{
    static int (*f)(int, const char*, int, ...);
    if (!f)
        f = (int (*)(int, const char*, int, ...))next("openat");
    return f(dir, path, flags, mode);
}

static int readFault(struct fault* f)
{
    const char* control = getenv("ZEB_FAULTS");
    if (!control)
        return 0;
    int fd = realOpenat(AT_FDCWD, control, O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    char line[512];
    ssize_t n = read(fd, line, sizeof line - 1);
    close(fd);
    if (n <= 0)
        return 0;
    line[n] = 0;
    char err[16], mode[16];
    if (sscanf(line, "%ld %15s %15s %15s %255s", &f->id, f->call, err, mode, f->target) != 5)
        return 0;
    if (strcmp(f->call, "slow") == 0)
        f->error = atoi(err);
    else
        f->error = strcmp(err, "ENOSPC") == 0 ? ENOSPC : strcmp(err, "EINVAL") == 0 ? EINVAL : EIO;
    f->always = strcmp(mode, "always") == 0;
    return 1;
}

static const char* baseName(const char* path)
{
    const char* slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

/* ".<target>.tmp.<anything>" */
static int isTemporaryOf(const char* name, const char* target)
{
    if (strcmp(target, "*") == 0)
        return name[0] == '.' && strstr(name, ".tmp.") != NULL;
    size_t t = strlen(target);
    return name[0] == '.' && strncmp(name + 1, target, t) == 0 && strncmp(name + 1 + t, ".tmp.", 5) == 0;
}

static int isTarget(const char* name, const char* target)
{
    return strcmp(target, "*") == 0 || strcmp(name, target) == 0;
}

static void slowDown(void)
{
    struct fault f;
    if (readFault(&f) && strcmp(f.call, "slow") == 0 && f.error > 0)
        usleep((useconds_t)f.error * 1000);
}

static void logFired(const struct fault* f)
{
    char path[4096];
    snprintf(path, sizeof path, "%s.log", getenv("ZEB_FAULTS"));
    int fd = realOpenat(AT_FDCWD, path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    char line[64];
    int n = snprintf(line, sizeof line, "%ld %s\n", f->id, f->call);
    if (write(fd, line, (size_t)n) < 0) {
    }
    close(fd);
}

/* Whether the call fails now; *error is its errno. With a name, only calls
 * on a file of that name count (its temporaries, or the target itself). */
static int fails(const char* call, const char* name, int temporaryName, int* error)
{
    struct fault f;
    if (!readFault(&f) || strcmp(f.call, call) != 0)
        return 0;
    if (name && (temporaryName ? !isTemporaryOf(name, f.target) : !isTarget(name, f.target)))
        return 0;
    pthread_mutex_lock(&lock);
    int fire = f.always || firedOnce != f.id;
    if (fire && !f.always)
        firedOnce = f.id;
    pthread_mutex_unlock(&lock);
    if (!fire)
        return 0;
    logFired(&f);
    *error = f.error;
    return 1;
}

static int targetTemporary(const char* path)
{
    struct fault f;
    return readFault(&f) && isTemporaryOf(baseName(path), f.target);
}

static int openatFaulted(int dir, const char* path, int flags, mode_t mode)
{
    int error;
    int ours = (flags & O_CREAT) && targetTemporary(path);
    if (ours && fails("open", baseName(path), 1, &error)) {
        errno = error;
        return -1;
    }
    int fd = realOpenat(dir, path, flags, mode);
    if (fd >= 0 && fd < MAX_FDS)
        temporary[fd] = (char)ours;
    return fd;
}

int openat(int dir, const char* path, int flags, ...)
{
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list ap;
        va_start(ap, flags);
        mode = va_arg(ap, mode_t);
        va_end(ap);
    }
    return openatFaulted(dir, path, flags, mode);
}

int openat64(int dir, const char* path, int flags, ...)
{
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list ap;
        va_start(ap, flags);
        mode = va_arg(ap, mode_t);
        va_end(ap);
    }
    return openatFaulted(dir, path, flags, mode);
}

ssize_t write(int fd, const void* data, size_t size)
{
    static ssize_t (*real)(int, const void*, size_t);
    if (!real)
        real = (ssize_t(*)(int, const void*, size_t))next("write");
    int error;
    if (fd >= 0 && fd < MAX_FDS && temporary[fd] && fails("write", NULL, 0, &error)) {
        errno = error;
        return -1;
    }
    return real(fd, data, size);
}

int fsync(int fd)
{
    static int (*real)(int);
    if (!real)
        real = (int (*)(int))next("fsync");
    int error;
    if (fd >= 0 && fd < MAX_FDS && temporary[fd]) {
        if (fails("fsync", NULL, 0, &error)) {
            errno = error;
            return -1;
        }
        slowDown();
        return real(fd);
    }
    struct stat st;
    if (renamedOntoTarget && fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        renamedOntoTarget = 0;
        if (fails("dirsync", NULL, 0, &error)) {
            errno = error;
            return -1;
        }
        slowDown();
    }
    return real(fd);
}

int close(int fd)
{
    static int (*real)(int);
    if (!real)
        real = (int (*)(int))next("close");
    int wasTemporary = fd >= 0 && fd < MAX_FDS && temporary[fd];
    if (wasTemporary)
        temporary[fd] = 0;
    int r = real(fd);
    int error;
    if (wasTemporary && r == 0 && fails("close", NULL, 0, &error)) {
        errno = error;
        return -1;
    }
    return r;
}

int renameat(int oldDir, const char* oldPath, int newDir, const char* newPath)
{
    static int (*real)(int, const char*, int, const char*);
    if (!real)
        real = (int (*)(int, const char*, int, const char*))next("renameat");
    int error;
    if (fails("rename", baseName(newPath), 0, &error)) {
        errno = error;
        return -1;
    }
    int r = real(oldDir, oldPath, newDir, newPath);
    /* Only the rename of a save, not the one that puts an old file back. */
    struct fault f;
    size_t n = strlen(oldPath);
    if (r == 0 && readFault(&f) && isTarget(baseName(newPath), f.target) &&
        isTemporaryOf(baseName(oldPath), f.target) && !(n > 4 && strcmp(oldPath + n - 4, ".old") == 0))
        renamedOntoTarget = 1;
    return r;
}

/* A save trades names with the target, and trades them back when the folder
 * sync fails: the second trade of the same temporary is no save's. */
int renameat2(int oldDir, const char* oldPath, int newDir, const char* newPath, unsigned int flags)
{
    static int (*real)(int, const char*, int, const char*, unsigned int);
    static char traded[256];
    if (!real)
        real = (int (*)(int, const char*, int, const char*, unsigned int))next("renameat2");
    int error;
    if (((flags & RENAME_EXCHANGE) && fails("exchange", baseName(newPath), 0, &error)) ||
        fails("rename", baseName(newPath), 0, &error)) {
        errno = error;
        return -1;
    }
    int r = real(oldDir, oldPath, newDir, newPath, flags);
    struct fault f;
    if (r == 0 && readFault(&f) && isTarget(baseName(newPath), f.target) &&
        isTemporaryOf(baseName(oldPath), f.target)) {
        pthread_mutex_lock(&lock);
        if (strcmp(traded, oldPath) == 0) {
            traded[0] = 0;
        } else {
            snprintf(traded, sizeof traded, "%s", oldPath);
            renamedOntoTarget = 1;
        }
        pthread_mutex_unlock(&lock);
    }
    return r;
}
