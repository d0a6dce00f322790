// A popup's history write, as a process of its own: records one use of each identity given, in
// order, in one scope of one history file. With --stop-before-replace it prints "replacing" and
// stops after the new file is written and synced, before it replaces the old one, so a test can
// kill it there.
//
//     quorle-history-writer FILE SCOPE [--stop-before-replace] IDENTITY...
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "history.hpp"

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fputs("usage: quorle-history-writer FILE SCOPE [--stop-before-replace] ID...\n",
                   stderr);
        return 2;
    }
    const std::string file = argv[1];
    const std::string scope = argv[2];
    int first = 3;
    std::function<void()> before_replace;
    if (std::string(argv[3]) == "--stop-before-replace") {
        ++first;
        before_replace = [] {
            std::puts("replacing");
            std::fflush(stdout);
            std::raise(SIGSTOP);
        };
    }
    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    for (int i = first; i < argc; ++i) {
        if (auto done = quorle::history::record_use(file, scope, argv[i], now, before_replace);
            !done) {
            std::fprintf(stderr, "%s\n", done.error().report().c_str());
            return 1;
        }
    }
    return 0;
}
