// SPDX-License-Identifier: GPL-3.0-or-later
// A fresh temporary folder per test, for the loaders and writers.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include <unistd.h>

class TempDirTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "_" + info->name();
        for (char &c : name)
            if (c == '/')
                c = '_';
        // The process id keeps test programs that run at the same time out of each other's
        // folders.
        FDir = std::filesystem::temp_directory_path()
            / ("kurvalo-test-" + std::to_string(getpid()) + "-" + name);
        std::filesystem::remove_all(FDir);
        std::filesystem::create_directories(FDir);
    }
    void TearDown() override { std::filesystem::remove_all(FDir); }

    std::string Dir() const { return FDir.string(); }

    std::string WriteFile(const std::string &name, const std::string &content) const
    {
        const std::string path = (FDir / name).string();
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    static std::string ReadFile(const std::string &path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    std::filesystem::path FDir;
};
