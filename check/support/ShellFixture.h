// A shell of the test's own: made before each test with the process's GL window current, thrown
// away after it, so that no test starts from what another left and none reaches a shell of the
// process.
#pragma once

#include "app/Shell.h"
#include "check/support/GlWindow.h"

#include <gtest/gtest.h>
#include <memory>

namespace check
{
class ShellFixture : public testing::Test
{
  protected:
    void SetUp() override { MakeShell(); }
    void TearDown() override { m_shell.reset(); }

    // A fresh shell in place of the one before; a fixture whose window has another size makes
    // its shell with that size (only the process's first window takes it).
    void MakeShell(int width = 1280, int height = 720)
    {
        m_shell.reset();
        GlWindow(width, height);
        m_shell = std::make_unique<Shell>();
    }

    ShellState& State() { return m_shell->State(); }

    std::unique_ptr<Shell> m_shell;
};
} // namespace check
