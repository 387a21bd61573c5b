// A stand-in for yt-dlp that follows a script, so tests can stage any output, timing and exit.
//
// The script is the file named by ZELP_FAKE_YTDLP_SCRIPT, one command per line (blank lines and
// lines starting with '#' are ignored). The text of a command is everything after its first blank.
//
//   out TEXT          write TEXT and "\n" to standard output (one write)
//   out- TEXT         write TEXT without a line break
//   outhex HEX        write raw bytes given in hexadecimal
//   err, err-, errhex the same for standard error
//   sleep MS          sleep for MS milliseconds
//   await PATH        wait until PATH exists (the test's signal to go on; gives up after 10 s)
//   hold PATH         the same, giving up only after 10 minutes (downloads a benchmark keeps
//                     running throughout)
//   drain             wait until the reader has taken everything written to standard output so
//                     far, so the next write reaches it in a read of its own (gives up after 10 s)
//   read-stdin        read standard input to its end, as a yt-dlp that asks for input does; when
//                     it is still open after 10 s, complain on standard error and exit with 125
//   file NAME         create the file NAME in the folder of the --output template, or in the
//                     working folder when there is none, holding "media of " and the last
//                     argument (the link); when it cannot be created, fail as yt-dlp does (its
//                     error on standard error, exit status 1)
//   outpath NAME      write the path of NAME in that folder and "\n" to standard output, as
//                     yt-dlp prints a file it has moved
//   outdir-           write the path of that folder without a line break
//   argv PATH         write the arguments (without the program name) to PATH as a JSON array
//   argvlog PATH      append the arguments to PATH as a JSON array on a line of its own
//   append PATH TEXT  append TEXT and "\n" to PATH (one write, so runs at once do not mix)
//   pid PATH          write this process's id to PATH
//   ignore-term       ignore SIGTERM from now on
//   grandchild PATH   start a grandchild that ignores SIGTERM and waits forever; write its id
//                     to PATH
//   repeat N COMMAND  run COMMAND N times; "{n}" in its text becomes the 1-based count.
//                     Output of a repeat is buffered and written in blocks of whole lines of
//                     at most PIPE_BUF bytes: fast, yet atomic on a pipe, so no line is cut
//                     between two reads (as with a program that writes each line at once).
//   if-arg ARG COMMAND  run COMMAND only when ARG is exactly one of the arguments (so one
//                     script can tell a download, "--newline", from a metadata lookup,
//                     "--no-download", a listing, "--flat-playlist", or one link from another)
//   exit N            exit with status N (the default at the end of the script is 0)

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <climits>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

std::vector<std::string> g_arguments;
std::string g_buffer[3]; // indexed by file descriptor 1 and 2
bool g_buffering = false;

void writeAll(int fd, const std::string &bytes)
{
    size_t offset = 0;
    while (offset < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + offset, bytes.size() - offset);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            std::exit(120);
        }
        offset += size_t(n);
    }
}

void emit(int fd, const std::string &bytes)
{
    if (!g_buffering) {
        writeAll(fd, bytes);
        return;
    }
    std::string &buffer = g_buffer[fd];
    if (!buffer.empty() && buffer.size() + bytes.size() > PIPE_BUF) {
        writeAll(fd, buffer);
        buffer.clear();
    }
    buffer += bytes;
}

void flushBuffers()
{
    for (int fd : { 1, 2 }) {
        if (!g_buffer[fd].empty())
            writeAll(fd, g_buffer[fd]);
        g_buffer[fd].clear();
    }
}

std::string fromHex(const std::string &hex)
{
    std::string digits;
    for (char c : hex) {
        if (c != ' ')
            digits.push_back(c);
    }
    std::string bytes;
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        bytes.push_back(char(std::stoi(digits.substr(i, 2), nullptr, 16)));
    return bytes;
}

std::string jsonString(const std::string &text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

bool writeFile(const std::string &path, const std::string &content)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << content;
    file.close();
    return !file.fail();
}

std::string argumentsJson()
{
    std::string json = "[";
    for (size_t i = 0; i < g_arguments.size(); ++i) {
        if (i > 0)
            json += ',';
        json += jsonString(g_arguments[i]);
    }
    return json + "]";
}

void appendLine(const std::string &path, const std::string &line)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd < 0)
        std::_Exit(125);
    writeAll(fd, line + "\n");
    ::close(fd);
}

std::string outputFolder()
{
    for (size_t i = 0; i + 1 < g_arguments.size(); ++i) {
        if (g_arguments[i] == "--output" || g_arguments[i] == "-o") {
            const std::string &templ = g_arguments[i + 1];
            const size_t slash = templ.rfind('/');
            if (slash != std::string::npos)
                return templ.substr(0, slash);
            break;
        }
    }
    // A template without a folder is the working folder's, which yt-dlp names in full.
    char cwd[PATH_MAX];
    return ::getcwd(cwd, sizeof cwd) ? std::string(cwd) : std::string(".");
}

std::string replaceCount(std::string text, long count)
{
    const std::string number = std::to_string(count);
    for (size_t at = text.find("{n}"); at != std::string::npos;
         at = text.find("{n}", at + number.size()))
        text.replace(at, 3, number);
    return text;
}

void run(const std::string &line);

void runCommand(const std::string &command, const std::string &text)
{
    if (command == "out")
        emit(1, text + "\n");
    else if (command == "out-")
        emit(1, text);
    else if (command == "outhex")
        emit(1, fromHex(text));
    else if (command == "err")
        emit(2, text + "\n");
    else if (command == "err-")
        emit(2, text);
    else if (command == "errhex")
        emit(2, fromHex(text));
    else if (command == "sleep")
        std::this_thread::sleep_for(std::chrono::milliseconds(std::stol(text)));
    else if (command == "await" || command == "hold") {
        const int giveUpMs = command == "hold" ? 600000 : 10000;
        for (int waited = 0; ::access(text.c_str(), F_OK) != 0; waited += 5) {
            if (waited > giveUpMs)
                std::_Exit(124);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    } else if (command == "drain") {
        flushBuffers();
        // FIONREAD on a pipe's write end counts the bytes its reader has not taken yet.
        int unread = 0;
        for (int waited = 0; ::ioctl(1, FIONREAD, &unread) == 0 && unread > 0; waited += 1) {
            if (waited > 10000)
                std::_Exit(124);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    } else if (command == "read-stdin") {
        char buffer[4096];
        for (;;) {
            pollfd input { 0, POLLIN, 0 };
            const int ready = ::poll(&input, 1, 10000);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready == 0) {
                flushBuffers();
                writeAll(2, "fake_ytdlp: standard input is still open\n");
                std::_Exit(125);
            }
            const ssize_t n = ::read(0, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
        }
    } else if (command == "file") {
        const std::string path = outputFolder() + "/" + text;
        const std::string link = g_arguments.empty() ? std::string() : g_arguments.back();
        if (!writeFile(path, "media of " + link + "\n")) {
            flushBuffers();
            writeAll(2,
                "ERROR: unable to open for writing: [Errno 2] No such file or directory: '" + path
                    + "'\n");
            std::_Exit(1);
        }
    } else if (command == "outpath") {
        emit(1, outputFolder() + "/" + text + "\n");
    } else if (command == "outdir-") {
        emit(1, outputFolder());
    } else if (command == "if-arg") {
        const size_t blank = text.find(' ');
        const std::string argument = text.substr(0, blank);
        for (const std::string &given : g_arguments) {
            if (given == argument) {
                if (blank != std::string::npos)
                    run(text.substr(blank + 1));
                break;
            }
        }
    } else if (command == "argv") {
        writeFile(text, argumentsJson());
    } else if (command == "argvlog") {
        appendLine(text, argumentsJson());
    } else if (command == "append") {
        const size_t blank = text.find(' ');
        appendLine(text.substr(0, blank),
            blank == std::string::npos ? std::string() : text.substr(blank + 1));
    } else if (command == "pid")
        writeFile(text, std::to_string(::getpid()));
    else if (command == "ignore-term")
        std::signal(SIGTERM, SIG_IGN);
    else if (command == "grandchild") {
        const pid_t child = ::fork();
        if (child == 0) {
            std::signal(SIGTERM, SIG_IGN);
            for (;;)
                ::pause();
        }
        writeFile(text, std::to_string(child));
    } else if (command == "repeat") {
        const size_t blank = text.find(' ');
        const long count = std::stol(text.substr(0, blank));
        const std::string body
            = blank == std::string::npos ? std::string() : text.substr(blank + 1);
        g_buffering = true;
        for (long n = 1; n <= count; ++n)
            run(replaceCount(body, n));
        flushBuffers();
        g_buffering = false;
    } else if (command == "exit") {
        flushBuffers();
        std::_Exit(std::stoi(text));
    } else {
        writeAll(2, "fake_ytdlp: unknown command " + command + "\n");
        std::_Exit(121);
    }
}

void run(const std::string &line)
{
    if (line.empty() || line[0] == '#')
        return;
    const size_t blank = line.find(' ');
    if (blank == std::string::npos)
        runCommand(line, std::string());
    else
        runCommand(line.substr(0, blank), line.substr(blank + 1));
}

} // namespace

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i)
        g_arguments.emplace_back(argv[i]);

    const char *scriptPath = std::getenv("ZELP_FAKE_YTDLP_SCRIPT");
    if (!scriptPath) {
        writeAll(2, "fake_ytdlp: ZELP_FAKE_YTDLP_SCRIPT is not set\n");
        return 122;
    }
    std::ifstream script(scriptPath, std::ios::binary);
    if (!script) {
        writeAll(2, std::string("fake_ytdlp: cannot read ") + scriptPath + "\n");
        return 123;
    }
    std::string line;
    while (std::getline(script, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        run(line);
    }
    flushBuffers();
    return 0;
}
