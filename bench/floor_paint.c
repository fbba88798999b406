/* The floor of the start-up and memory figures: a bare ncursesw program in
 * C, linking nothing else (libcurl too with FLOOR_CURL), that paints a
 * given screen text and waits for Ctrl+Q. With --get URL it first makes
 * one request with libcurl. */
#ifndef _XOPEN_SOURCE
#define _XOPEN_SOURCE 700
#endif
#include <locale.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <ncurses.h>
#ifdef FLOOR_CURL
#include <curl/curl.h>

static size_t discard(char* data, size_t size, size_t n, void* user)
{
    (void)data;
    (void)user;
    return size * n;
}
#endif

int main(int argc, char** argv)
{
    const char* screenFile = NULL;
    const char* url = NULL;
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "--get") && i + 1 < argc)
            url = argv[++i];
        else
            screenFile = argv[i];
    }
    if (!screenFile) {
        fprintf(stderr, "usage: floor_paint [--get URL] SCREEN_TEXT_FILE\n");
        return 2;
    }
    FILE* in = fopen(screenFile, "r");
    if (!in)
        return 1;
#ifdef FLOOR_CURL
    if (url) {
        CURL* curl = curl_easy_init();
        curl_easy_setopt(curl, CURLOPT_URL, url);
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_PROXY, "");
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
        curl_easy_perform(curl);
        curl_easy_cleanup(curl);
    }
#else
    (void)url;
#endif
    setlocale(LC_CTYPE, "");
    initscr();
    raw();
    noecho();
    keypad(stdscr, TRUE);
    char* line = NULL;
    size_t cap = 0;
    ssize_t n;
    for (int y = 0; (n = getline(&line, &cap, in)) >= 0; y++) {
        if (n > 0 && line[n - 1] == '\n')
            line[n - 1] = 0;
        mvaddstr(y, 0, line);
    }
    free(line);
    fclose(in);
    refresh();
    for (int c; (c = getch()) != 17 && c != ERR;) {
    }
    endwin();
    return 0;
}
