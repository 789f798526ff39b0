#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string_view>

#include "crypto/SecureBuffer.h"

// The terminal front end's input and output: one line at a time from the input descriptor
// (never more than that line, so whatever reads after us finds the rest), with no echo for
// hidden fields when the input is a terminal; UTF-8 text to the output descriptor.
namespace quvo {

// One line of input in locked memory, wiped before it is reused or released.
class LineBuffer {
  public:
    static constexpr size_t kMaxLine = 4096;  // longer lines keep their first kMaxLine bytes

    LineBuffer() : m_buffer(kMaxLine) {}
    std::string_view View() const {
        return {reinterpret_cast<const char*>(m_buffer.data()), m_length};
    }
    void Clear();
    // False when the line is full; the byte is dropped.
    bool Append(char byte);
    void DropLast();

  private:
    SecureBuffer m_buffer;
    size_t m_length = 0;
};

enum class ReadStatus {
    Line,         // a line (possibly empty) was read
    EndOfInput,   // the input ended (or failed) before a line began
    Interrupted,  // a termination signal came while a hidden field was read
};

class TtyTerminal {
  public:
    // Neither descriptor is closed here.
    TtyTerminal(int inputFd, int outputFd);
    TtyTerminal(const TtyTerminal&) = delete;
    TtyTerminal& operator=(const TtyTerminal&) = delete;

    bool InputIsTerminal() const { return m_inputIsTerminal; }
    bool OutputIsTerminal() const { return m_outputIsTerminal; }
    int InputFd() const { return m_inputFd; }

    // Any thread: writes are whole.
    void Write(std::string_view text);
    // Writes a line that is redrawn in place (a progress bar): it stays open, and the next
    // Write ends it first, so whatever comes next starts on a line of its own.
    void WriteOpenLine(std::string_view text);
    // Ends an open line, if there is one.
    void EndOpenLine();
    // Writes `prompt` (for a hidden field after the echo is off), then reads up to the end
    // of the line (which is not kept; a carriage return before it neither). A last line
    // without its end counts as a line. Each byte read is reported to the random pool with
    // the time it came.
    ReadStatus ReadLine(std::string_view prompt, LineBuffer& line, bool hidden);

  private:
    void WriteLocked(std::string_view text);  // m_outputLock held
    void ReportKey(char byte, size_t position, bool hidden);

    const int m_inputFd;
    const int m_outputFd;
    const bool m_inputIsTerminal;
    const bool m_outputIsTerminal;
    std::mutex m_outputLock;  // protects writes to m_outputFd and m_lineOpen
    bool m_lineOpen = false;
    uint32_t m_lineCount = 0;
};

}  // namespace quvo
