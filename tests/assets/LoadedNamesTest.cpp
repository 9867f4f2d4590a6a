// The game loads its pictures and sounds by name from the scene, widget and
// facility code; every name written there must be a committed asset, spelt the
// same to the byte (full-width spaces and marks included).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "tests/assets/AssetFiles.h"

namespace {

namespace fs = std::filesystem;

std::set<std::string> NamesLoadedBySourcesIn(const fs::path& dir) {
    static const std::regex kAssetLiteral(R"re("([^"\\]+\.(?:png|wav|ogg))")re");
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        const std::string extension = entry.path().extension().string();
        if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h")) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        const std::string source = text.str();
        for (std::sregex_iterator it(source.begin(), source.end(), kAssetLiteral), end; it != end; ++it)
            names.insert((*it)[1].str());
    }
    return names;
}

TEST(LoadedNames, EveryAssetNamedInTheGameCodeIsCommitted) {
    std::set<std::string> names;
    for (const char* folder : {"scene", "ui", "game"}) {
        const fs::path dir = fs::path(ORVESSA_SOURCE_DIR) / folder;
        if (fs::is_directory(dir)) names.merge(NamesLoadedBySourcesIn(dir));
    }
    ASSERT_FALSE(names.empty()) << "no asset names found in the game code";
    for (const std::string& name : names)
        EXPECT_TRUE(fs::is_regular_file(assettest::AssetPath(name))) << "the game loads \"" << name
                                                                     << "\", which is not under assets/";
}

}  // namespace
