// quorle-grab-probe: a program for the launcher to start in the end-to-end tests. As soon as it
// runs it tries once to grab the keyboard on a connection of its own, and writes "granted" or
// "refused" to the file named by QUORLE_TEST_MARKER (whole, through a rename).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "quorle_testing/x11.hpp"

int main() {
    const char* display = std::getenv("DISPLAY");
    const char* marker = std::getenv("QUORLE_TEST_MARKER");
    if (display == nullptr || marker == nullptr) return 2;
    auto client = quorle_testing::XClient::open(display);
    if (!client) {
        std::fprintf(stderr, "quorle-grab-probe: %s\n", client.error().c_str());
        return 1;
    }
    const bool granted = client->grab_keyboard();
    if (granted) client->ungrab_keyboard();
    const std::string partial = std::string(marker) + ".tmp";
    std::ofstream(partial) << (granted ? "granted\n" : "refused\n");
    return std::rename(partial.c_str(), marker) == 0 ? 0 : 1;
}
