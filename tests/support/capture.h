#ifndef TESTS_SUPPORT_CAPTURE_H
#define TESTS_SUPPORT_CAPTURE_H

// Collects what the code under test writes to standard output or standard
// error (the file descriptor given), through a temporary file.

#include <QByteArray>

#include <unistd.h>

#include <cstdio>
#include <functional>

namespace testsupport {

class OutputCapture
{
public:
    explicit OutputCapture(int fd)
        : m_fd(fd)
        , m_file(std::tmpfile())
    {
        std::fflush(nullptr);
        m_saved = ::dup(m_fd);
        if (m_file)
            ::dup2(fileno(m_file), m_fd);
    }
    ~OutputCapture()
    {
        finish();
        if (m_file)
            std::fclose(m_file);
    }
    OutputCapture(const OutputCapture &) = delete;
    OutputCapture &operator=(const OutputCapture &) = delete;

    // Stops capturing and returns everything written so far.
    QByteArray text()
    {
        finish();
        QByteArray out;
        if (!m_file)
            return out;
        std::rewind(m_file);
        char block[4096];
        size_t n;
        while ((n = std::fread(block, 1, sizeof block, m_file)) > 0)
            out.append(block, static_cast<qsizetype>(n));
        return out;
    }

private:
    void finish()
    {
        if (m_saved < 0)
            return;
        std::fflush(nullptr);
        ::dup2(m_saved, m_fd);
        ::close(m_saved);
        m_saved = -1;
    }

    int m_fd;
    std::FILE *m_file;
    int m_saved = -1;
};

// What `call` writes to `fd` (STDOUT_FILENO or STDERR_FILENO).
inline QByteArray CapturedOutput(int fd, const std::function<void()> &call)
{
    OutputCapture capture(fd);
    call();
    return capture.text();
}

}  // namespace testsupport

#endif
