// Opens one address with OpenWebPage in a process of its own, so that each
// end-to-end case meets GIO with the environment it was started with (GIO
// reads the XDG folders once per process).
//
// Exit status: 0 the browser was started and left no child of ours behind,
// 1 nothing was started, 2 wrong usage, 3 started but a child is left to reap.
#include <sys/wait.h>

#include <cerrno>

#include "support/extensioninfo.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    if (!tavlora::OpenWebPage(argv[1])) return 1;
    int status = 0;
    const bool no_child = waitpid(-1, &status, WNOHANG) == -1 && errno == ECHILD;
    return no_child ? 0 : 3;
}
