#pragma once

#include <gtest/gtest.h>

#include "format/WriterThread.h"

namespace quvo::test {

// Runs the writer thread for a scope when asked to; the formats in it go through the thread.
class WriterThreadGuard {
  public:
    explicit WriterThreadGuard(bool threaded) : m_started(threaded && StartWriterThread()) {
        EXPECT_EQ(m_started, threaded);
    }
    ~WriterThreadGuard() { StopWriterThread(); }
    WriterThreadGuard(const WriterThreadGuard&) = delete;
    WriterThreadGuard& operator=(const WriterThreadGuard&) = delete;

  private:
    bool m_started;
};

}  // namespace quvo::test
