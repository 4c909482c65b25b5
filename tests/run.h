// Runs the built zel.generator as a user would: in a scratch folder of its
// own, with a control file, reading back what it prints, its exit status
// and the files it leaves.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// What the program's standard output is connected to.
enum class Out {
    pipe,   // read back into Result::out
    merged, // the same pipe as standard error, so the order of the two shows
    full,   // /dev/full: every write fails
    closed, // no standard output at all
};

struct Options {
    std::vector<std::string> args;
    long fsize = -1; // RLIMIT_FSIZE in bytes, with SIGXFSZ ignored; -1 for none
    Out out = Out::pipe;
};

struct Result {
    std::string out, err;
    int status; // exit status, or 128 + signal
};

// The test file that srand(x) and rand() give for n rows, m columns and
// percentage p.
std::string expected(int n, int m, int x, int p);

// A scratch folder for one test; removed afterwards.
class Scratch : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Writes text as the control file.
    void control(const std::string &text) const { put("zel.data.txt", text); }
    void put(const std::string &name, const std::string &text) const;
    std::string get(const std::string &name) const;

    Result run(const Options &o = {}) const;

    // Every regular file below the folder but the control file, by its
    // path relative to the folder, with its contents.
    std::map<std::string, std::string> files() const;

    fs::path root_, dir_;
};
