/* Preloaded into the saver by the settings-file cases: notes the syncs and renames the
 * saver makes under one directory, and on request makes that directory's disk full or
 * stops a save midway, so that a case can see a save's order and its failures. Calls on
 * other paths (Mesa's, X's) pass through untouched.
 *
 * PELLARUNE_FILE_CALLS_UNDER  the directory watched (required; nothing happens without it)
 * PELLARUNE_FILE_CALLS_LOG    "fsync PATH" and "rename FROM TO" lines, in call order
 * PELLARUNE_DISK_FULL_WHILE   while this file exists, writes there fail with ENOSPC
 * PELLARUNE_STOP_IN_FSYNC     a sync of a file there never returns (the case kills the saver)
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static int watched(const char* path)
{
    const char* under = getenv("PELLARUNE_FILE_CALLS_UNDER");
    return under != NULL && *under != '\0' && strncmp(path, under, strlen(under)) == 0;
}

static int path_of_fd(int fd, char* path, size_t size)
{
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = readlink(link, path, size - 1);
    if (length < 0)
        return 0;
    path[length] = '\0';
    return 1;
}

static void note(const char* what, const char* first, const char* second)
{
    const char* log = getenv("PELLARUNE_FILE_CALLS_LOG");
    if (log == NULL)
        return;
    FILE* out = fopen(log, "a");
    if (out == NULL)
        return;
    fprintf(out, second != NULL ? "%s %s %s\n" : "%s %s\n", what, first, second);
    fclose(out);
}

ssize_t write(int fd, const void* data, size_t size)
{
    static ssize_t (*real_write)(int, const void*, size_t);
    if (real_write == NULL)
        real_write = (ssize_t(*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
    const char* full = getenv("PELLARUNE_DISK_FULL_WHILE");
    char path[4096];
    if (full != NULL && access(full, F_OK) == 0 && path_of_fd(fd, path, sizeof path) && watched(path)) {
        errno = ENOSPC;
        return -1;
    }
    return real_write(fd, data, size);
}

int fsync(int fd)
{
    static int (*real_fsync)(int);
    if (real_fsync == NULL)
        real_fsync = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
    char path[4096];
    if (path_of_fd(fd, path, sizeof path) && watched(path)) {
        note("fsync", path, NULL);
        struct stat status;
        if (getenv("PELLARUNE_STOP_IN_FSYNC") != NULL && fstat(fd, &status) == 0 && S_ISREG(status.st_mode))
            for (;;)
                pause();
    }
    return real_fsync(fd);
}

int rename(const char* from, const char* to)
{
    static int (*real_rename)(const char*, const char*);
    if (real_rename == NULL)
        real_rename = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
    const int result = real_rename(from, to);
    if (result == 0 && watched(to))
        note("rename", from, to);
    return result;
}
