#include "app/console.h"

#include "util/utf.h"

#include <cerrno>
#include <termios.h>
#include <unistd.h>

namespace dova {

namespace {

void writeAll(int fd, const std::string& bytes)
{
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t wrote = ::write(fd, data, left);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            return; // a closed pipe or a full disk: output is best effort
        }
        data += wrote;
        left -= static_cast<std::size_t>(wrote);
    }
}

class StandardOutput : public ConsoleOutput {
public:
    bool usable() const override { return true; }
    bool isConsole() const override { return ::isatty(STDOUT_FILENO) == 1; }
    void writeWide(const std::wstring& text) override { writeAll(STDOUT_FILENO, toUtf8(text)); }
    void writeBytes(const std::string& bytes) override { writeAll(STDOUT_FILENO, bytes); }
};

} // namespace

std::unique_ptr<ConsoleOutput> standardOutput()
{
    return std::make_unique<StandardOutput>();
}

void prepareConsole(bool)
{
    // The terminal or the redirection the shell set up is used as it is.
}

bool consoleBelongsToThisProcessOnly()
{
    // A terminal started for this program alone (a desktop launcher's
    // "run in terminal") makes it the leader of the terminal's session; from
    // a shell the shell is the leader.
    return ::isatty(STDIN_FILENO) == 1 && ::isatty(STDOUT_FILENO) == 1 && ::getsid(0) == ::getpid();
}

void waitForKey()
{
    termios saved;
    bool raw = ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (raw) {
        termios keys = saved;
        keys.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
        keys.c_cc[VMIN] = 1;
        keys.c_cc[VTIME] = 0;
        raw = ::tcsetattr(STDIN_FILENO, TCSANOW, &keys) == 0;
    }
    char c = 0;
    while (::read(STDIN_FILENO, &c, 1) < 0 && errno == EINTR) {
    }
    if (raw) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    }
}

} // namespace dova
