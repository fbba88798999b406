/* The floor of the refresh in a terminal: a bare C program on ncursesw and
 * libcurl that, at each Enter, fetches the given targets from the service
 * on one connection kept from refresh to refresh, makes the answers durable
 * in a file (written beside, synced, renamed over, folder synced), and
 * paints the answers' first lines. Ctrl+Q ends it.
 *   floor_refresh BASE_URL TARGETS_FILE FOLDER */
#ifndef _XOPEN_SOURCE
#define _XOPEN_SOURCE 700
#endif
#include <fcntl.h>
#include <locale.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <curl/curl.h>
#include <ncurses.h>

struct buffer {
    char* data;
    size_t size, cap;
};

static size_t keep(char* data, size_t size, size_t n, void* user)
{
    struct buffer* b = user;
    size_t len = size * n;
    if (b->size + len + 1 > b->cap) {
        b->cap = (b->size + len + 1) * 2;
        b->data = realloc(b->data, b->cap);
    }
    memcpy(b->data + b->size, data, len);
    b->size += len;
    b->data[b->size] = 0;
    return len;
}

static int durable(const char* folder, const char* data, size_t size)
{
    char tmp[4096], name[4096];
    snprintf(tmp, sizeof tmp, "%s/.floor.ZEB.tmp", folder);
    snprintf(name, sizeof name, "%s/floor.ZEB", folder);
    int fd = open(tmp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return 0;
    int ok = write(fd, data, size) == (ssize_t)size && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    ok = ok && rename(tmp, name) == 0;
    int dir = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ok = ok && dir >= 0 && fsync(dir) == 0;
    if (dir >= 0)
        close(dir);
    return ok;
}

int main(int argc, char** argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: floor_refresh BASE_URL TARGETS_FILE FOLDER\n");
        return 2;
    }
    char* targets[16];
    int count = 0;
    FILE* in = fopen(argv[2], "r");
    if (!in)
        return 1;
    char* line = NULL;
    size_t cap = 0;
    ssize_t n;
    while (count < 16 && (n = getline(&line, &cap, in)) > 0) {
        if (line[n - 1] == '\n')
            line[n - 1] = 0;
        targets[count++] = strdup(line);
    }
    free(line);
    fclose(in);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    CURL* curl = curl_easy_init();
    struct buffer body = {0};
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_URL, argv[1]);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, keep);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);

    setlocale(LC_CTYPE, "");
    initscr();
    raw();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    mvaddstr(0, 0, "floor ready");
    refresh();
    int refreshes = 0;
    for (int c; (c = getch()) != 17 && c != ERR;) {
        if (c != '\r' && c != '\n' && c != KEY_ENTER)
            continue;
        body.size = 0;
        int ok = 1;
        for (int i = 0; i < count; i++) {
            curl_easy_setopt(curl, CURLOPT_REQUEST_TARGET, targets[i]);
            ok = ok && curl_easy_perform(curl) == CURLE_OK;
        }
        ok = ok && durable(argv[3], body.data, body.size);
        erase();
        int y = 0, rows = getmaxy(stdscr);
        for (char* s = body.data; ok && s && y < rows - 1; y++) {
            char* e = strstr(s, "\r\n");
            if (e)
                *e = 0;
            mvaddnstr(y, 0, s, getmaxx(stdscr));
            s = e ? e + 2 : NULL;
        }
        char done[64];
        snprintf(done, sizeof done, ok ? "refreshed %d " : "failed %d ", ++refreshes);
        mvaddstr(rows - 1, 0, done);
        /* Drawn whole, so that the line arrives as one text. */
        clearok(curscr, TRUE);
        refresh();
    }
    endwin();
    curl_easy_cleanup(curl);
    free(body.data);
    for (int i = 0; i < count; i++)
        free(targets[i]);
    return 0;
}
