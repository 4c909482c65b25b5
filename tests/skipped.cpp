// Keeps the reason of each case that is skipped, for ctest to say after
// its run (tests/skipped.cmake): on its own it says only that they were.
// The reasons of one run of ctest go to a folder of its own under
// ZEL_REPORTS, named by the number of the ctest process, which started
// the case, so that runs side by side on one build keep theirs apart.  A
// case started otherwise than by ctest leaves none.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The folder for the reasons of this run, or empty where ctest did not
// start it.
fs::path folder()
{
    std::string parent = std::to_string(getppid());
    std::ifstream comm("/proc/" + parent + "/comm");
    std::string name;
    if (!std::getline(comm, name) || name != "ctest")
        return {};
    return fs::path(ZEL_REPORTS) / parent;
}

class Reasons : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo &info) override
    {
        const ::testing::TestResult &r = *info.result();
        if (!r.Skipped())
            return;
        std::string why;
        for (int i = 0; i < r.total_part_count(); i++)
            if (r.GetTestPartResult(i).skipped())
                why = r.GetTestPartResult(i).message();
        std::replace(why.begin(), why.end(), '\n', ' ');
        fs::path d = folder();
        if (d.empty())
            return;
        std::string name = std::string(info.test_suite_name()) + "." + info.name();
        std::string file = name;
        std::replace(file.begin(), file.end(), '/', '_');
        std::error_code e;
        fs::create_directories(d, e);
        std::ofstream(d / (file + ".skipped")) << name << ": " << why << "\n";
    }
};

const bool listening = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new Reasons);
    return true;
}();

} // namespace
