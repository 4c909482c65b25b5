// A pseudo-terminal, for the cases of what reaches a terminal.

#include "run.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

// Gives the master end first, then the terminal's; neither is closed here.
std::pair<int, int> rawterminal()
{
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        ADD_FAILURE() << "no pseudo-terminal: " << std::strerror(errno);
        return {-1, -1};
    }
    int t = open(ptsname(master), O_RDWR | O_NOCTTY);
    termios raw = {};
    tcgetattr(t, &raw);
    // Without output processing, a newline written to the terminal reaches the master as LF, not
    // CR LF.
    cfmakeraw(&raw);
    tcsetattr(t, TCSANOW, &raw);
    return {master, t};
}
