#include "tty/TtyTerminal.h"

#include <unistd.h>

#include <cerrno>

#include "pool/RandomPool.h"
#include "tty/HiddenInput.h"

namespace quvo {

void LineBuffer::Clear() {
    SecureWipe(m_buffer.data(), m_length);
    m_length = 0;
}

void LineBuffer::DropLast() {
    if (m_length > 0) {
        SecureWipe(m_buffer.data() + --m_length, 1);
    }
}

bool LineBuffer::Append(char byte) {
    if (!m_buffer.valid() || m_length >= m_buffer.size()) {
        return false;
    }
    m_buffer.data()[m_length++] = static_cast<uint8_t>(byte);
    return true;
}

TtyTerminal::TtyTerminal(int inputFd, int outputFd)
    : m_inputFd(inputFd),
      m_outputFd(outputFd),
      m_inputIsTerminal(isatty(inputFd) == 1),
      m_outputIsTerminal(isatty(outputFd) == 1) {}

void TtyTerminal::Write(std::string_view text) {
    std::lock_guard<std::mutex> guard(m_outputLock);
    if (m_lineOpen) {
        m_lineOpen = false;
        WriteLocked("\n");
    }
    WriteLocked(text);
}

void TtyTerminal::WriteOpenLine(std::string_view text) {
    std::lock_guard<std::mutex> guard(m_outputLock);
    WriteLocked(text);
    m_lineOpen = true;
}

void TtyTerminal::EndOpenLine() {
    std::lock_guard<std::mutex> guard(m_outputLock);
    if (m_lineOpen) {
        m_lineOpen = false;
        WriteLocked("\n");
    }
}

void TtyTerminal::WriteLocked(std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = write(m_outputFd, text.data(), text.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;  // nobody reads the dialogs any more; the answers still count
        }
        text.remove_prefix(static_cast<size_t>(written));
    }
}

ReadStatus TtyTerminal::ReadLine(std::string_view prompt, LineBuffer& line, bool hidden) {
    line.Clear();
    HiddenInput noEcho(m_inputFd, hidden && m_inputIsTerminal);
    Write(prompt);
    ++m_lineCount;
    size_t position = 0;
    for (;;) {
        char byte = 0;
        if (!noEcho.WaitForInput(m_inputFd)) {
            line.Clear();
            return ReadStatus::Interrupted;
        }
        // One byte at a time: the input is shared with whatever reads after the dialogs.
        const ssize_t got = read(m_inputFd, &byte, 1);
        if (got < 0 && errno == EINTR) {
            if (noEcho.Interrupted()) {
                line.Clear();
                return ReadStatus::Interrupted;
            }
            continue;
        }
        if (got <= 0) {
            if (noEcho.Active()) {
                Write("\n");  // the terminal echoed no line end for the hidden field
            }
            return position > 0 ? ReadStatus::Line : ReadStatus::EndOfInput;
        }
        ReportKey(byte, position, hidden);
        if (byte == '\n') {
            break;
        }
        ++position;
        line.Append(byte);
    }
    if (!line.View().empty() && line.View().back() == '\r') {
        line.DropLast();
    }
    return ReadStatus::Line;
}

void TtyTerminal::ReportKey(char byte, size_t position, bool hidden) {
    // A key code for the pool's repeat check: the byte itself for visible input; for hidden
    // input its position instead, so that no character of a password stays in the pool's
    // state.
    const uint32_t position16 = static_cast<uint32_t>(position & 0xFFFF);
    const uint32_t keyCode = hidden ? 0x100 + position16 : static_cast<uint8_t>(byte);
    PoolAddKeyEvent(keyCode, (m_lineCount << 16) | position16);
}

}  // namespace quvo
