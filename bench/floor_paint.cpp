// The floor of the start-up and memory figures: a bare ncursesw program
// that paints a given screen text and waits for Ctrl+Q. With --get URL it
// first makes one request with libcurl (built only into floor_paint_curl).
#include <clocale>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <ncurses.h>
#ifdef FLOOR_CURL
#include <curl/curl.h>
#endif

#ifdef FLOOR_CURL
static size_t Discard(char*, size_t size, size_t n, void*) { return size * n; }
#endif

int main(int argc, char** argv)
{
    const char* screenFile = nullptr;
    const char* url = nullptr;
    for (int i = 1; i < argc; i++) {
        if (!std::strcmp(argv[i], "--get") && i + 1 < argc)
            url = argv[++i];
        else
            screenFile = argv[i];
    }
    if (!screenFile) {
        std::fprintf(stderr, "usage: floor_paint [--get URL] SCREEN_TEXT_FILE\n");
        return 2;
    }
    std::vector<std::string> lines;
    std::ifstream in(screenFile);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
#ifdef FLOOR_CURL
    if (url) {
        CURL* curl = curl_easy_init();
        curl_easy_setopt(curl, CURLOPT_URL, url);
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_PROXY, "");
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Discard);
        curl_easy_perform(curl);
        curl_easy_cleanup(curl);
    }
#else
    (void)url;
#endif
    std::setlocale(LC_CTYPE, "");
    initscr();
    raw();
    noecho();
    keypad(stdscr, TRUE);
    for (size_t y = 0; y < lines.size(); y++)
        mvaddstr(int(y), 0, lines[y].c_str());
    refresh();
    for (int c; (c = getch()) != 17 && c != ERR;) {
    }
    endwin();
    return 0;
}
