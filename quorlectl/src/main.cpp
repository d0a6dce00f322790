// quorlectl: the command-line client of the launcher's control socket.
#include <cstdio>

int main() {
    // The control protocol has not been built yet; say so rather than pretend to talk to a daemon.
    std::fputs("Error: quorlectl is not available in this build yet\n", stderr);
    return 1;
}
