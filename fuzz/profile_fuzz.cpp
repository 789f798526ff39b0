// The profile file: read as it lies, then one value stored into it and the file read again.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "FuzzFiles.h"
#include "FuzzInput.h"
#include "platform/Profile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quvo;
    static const std::string folder = [] {
        const std::string home = fuzz::ScratchFolder() + "/config";
        ::setenv("XDG_CONFIG_HOME", home.c_str(), 1);
        std::filesystem::create_directories(home + "/VKT");
        return home;
    }();
    fuzz::FuzzInput input(data, size);
    const std::string section = input.ShortText();
    const std::string name = input.ShortText();
    const std::string value = input.ShortText();
    fuzz::WriteWholeFile(folder + "/VKT/quvo.ini", input.Rest());

    Profile profile("VKT");
    const std::string language = profile.GetString("Settings", "Current Language", "none");
    profile.GetInt(section, name, -1);
    profile.GetString(section, name, "");
    if (!profile.SetString(section, name, value)) {
        return 0;
    }
    if (profile.GetString(section, name, value + "?") != value) {
        fuzz::Fail("a stored value does not read back");
    }
    if (!(section == "Settings" && name == "Current Language") &&
        profile.GetString("Settings", "Current Language", "none") != language) {
        fuzz::Fail("storing one value changed another");
    }
    return 0;
}
