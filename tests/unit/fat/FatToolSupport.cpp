#include "FatToolSupport.h"
#include "ToolRunner.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace quvo::test {
namespace {

std::string Target(const std::string& image, uint64_t offset) {
    return offset == 0 ? image : image + "@@" + std::to_string(offset);
}

// Names go to and from the tools as UTF-8, and the tools do not second-guess the geometry
// of an image.
void ToolEnvironment() {
    setenv("LC_ALL", "C.UTF-8", 1);
    setenv("MTOOLS_SKIP_CHECK", "1", 1);
}

}  // namespace

bool HaveFileTools() {
    return !FindTool("mdir").empty() && !FindTool("mcopy").empty();
}

::testing::AssertionResult ListWithTools(const std::string& image, std::set<std::string>& paths,
                                         uint64_t offset) {
    ToolEnvironment();
    const ToolResult listing =
        RunTool({FindTool("mdir"), "-/", "-b", "-i", Target(image, offset), "::"});
    if (listing.exitCode != 0) {
        return ::testing::AssertionFailure() << "mdir failed: " << listing.output;
    }
    paths.clear();
    std::istringstream in(listing.output);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("::", 0) == 0) {
            paths.insert(line.substr(2));
        }
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult CopyOutWithTools(const std::string& image, const std::string& folder,
                                            Tree& tree, uint64_t offset) {
    ToolEnvironment();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    std::filesystem::create_directories(folder);
    const ToolResult copy =
        RunTool({FindTool("mcopy"), "-s", "-n", "-i", Target(image, offset), "::*", folder + "/"});
    tree = SnapshotFolder(folder);
    if (copy.exitCode != 0) {
        return ::testing::AssertionFailure() << "mcopy failed: " << copy.output;
    }
    return ::testing::AssertionSuccess();
}

}  // namespace quvo::test
