#pragma once

#include <string>

#include "unit/platform/platform_test_support.h"

// A private user for the language tests: HOME, XDG_CONFIG_HOME and TMPDIR inside a fresh
// folder, and a locale, so nothing touches the real user's profile or temporary files.
namespace quvo::test {

class LanguageEnvironment {
  public:
    explicit LanguageEnvironment(const std::string& locale = "de_DE.UTF-8");
    LanguageEnvironment(const LanguageEnvironment&) = delete;
    LanguageEnvironment& operator=(const LanguageEnvironment&) = delete;

    const TempDir& temp() const { return m_temp; }
    // <TMPDIR>/quvo-<uid>/langxmls
    std::string LanguageDirectory() const;
    // The profile file: <XDG_CONFIG_HOME>/VKT/quvo.ini
    std::string ProfilePath() const;

  private:
    TempDir m_temp;
    ScopedEnv m_home;
    ScopedEnv m_config;
    ScopedEnv m_tmp;
    ScopedEnv m_lcAll;
    ScopedEnv m_lcMessages;
    ScopedEnv m_lang;
};

// A language file with the given identifier, name and STRINGS content.
std::string LanguageXml(const std::string& langId, const std::string& name,
                        const std::string& strings);

// Runs `body` with standard output and error captured and returns what it printed on
// standard error; it must print nothing on standard output (the terminal's dialog channel).
template <typename Body>
std::string CaptureOutput(Body&& body);

}  // namespace quvo::test

#include <gtest/gtest.h>

template <typename Body>
std::string quvo::test::CaptureOutput(Body&& body) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    body();
    const std::string error = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    return error;
}
