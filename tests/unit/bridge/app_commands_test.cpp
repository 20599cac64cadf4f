/*
 * Tests how the bundle type is read from a 27-character marker kept in the program file. Only the
 * last three letters choose the type, and only upper-case codes from a fixed set count. The build
 * carries "UNK", which means no type. One test copies a helper program, rewrites the three letters
 * in the copy and runs it. Its output then shows that the type is read from the file's bytes at
 * run time rather than fixed when it was compiled.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "commands/app_commands.h"

namespace pelorin::commands {
namespace {

TEST(BundleType, IsNamedByTheMarkersLastThreeLetters) {
    struct Row {
        std::string_view marker;
        std::optional<std::string> type;
    };
    // Lower-case letters, a longer marker, a bare code and an empty marker are all rejected. The
    // prefix and length must match exactly.
    const std::array rows{
        Row{"__SHELL_BUNDLE_TYPE_VAR_UNK", std::nullopt},
        Row{"__SHELL_BUNDLE_TYPE_VAR_DEB", "deb"},
        Row{"__SHELL_BUNDLE_TYPE_VAR_RPM", "rpm"},
        Row{"__SHELL_BUNDLE_TYPE_VAR_APP", "appimage"},
        Row{"__SHELL_BUNDLE_TYPE_VAR_PAC", "pacman"},
        Row{"__SHELL_BUNDLE_TYPE_VAR_MSI", "msi"},
        Row{"__SHELL_BUNDLE_TYPE_VAR_NSS", "nsis"},
        Row{"__SHELL_BUNDLE_TYPE_VAR_deb", std::nullopt},
        Row{"__SHELL_BUNDLE_TYPE_VAR_DEBX", std::nullopt},
        Row{"DEB", std::nullopt},
        Row{"", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.marker);
        EXPECT_EQ(bundle_type_from_marker(row.marker), row.type);
    }
}

TEST(BundleType, TheProgramAsBuiltCarriesTheUnknownMarker) {
    // 27 is the length of "__SHELL_BUNDLE_TYPE_VAR_UNK".
    EXPECT_EQ(read_bundle_type_marker().size(), 27u);
    EXPECT_FALSE(bundle_type_from_marker(read_bundle_type_marker()).has_value());
}

// Runs the program and returns all it printed. Output longer than the buffer arrives in several
// reads and is joined.
std::string run_probe(const std::string& path) {
    std::string output;
    FILE* pipe = ::popen(path.c_str(), "r");
    if (pipe == nullptr) {
        return "(popen failed)";
    }
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        output += buffer;
    }
    ::pclose(pipe);
    return output;
}

// A packager rewrites the marker in the program file; the running program must read
// the rewritten letters, not a constant the compiler kept from the build.
TEST(BundleType, APatchedProgramFileAnswersThePatchedType) {
    const std::string probe =
        std::string(PELORIN_BINARY_DIR) + "/tests/unit/bridge/bundle_type_probe";
    std::ifstream in(probe, std::ios::binary);
    ASSERT_TRUE(in) << probe;
    std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The marker's text, built so that this test's own binary does not contain it.
    const std::string marker = std::string("__SHELL_BUNDLE_TYPE") + "_VAR_UNK";
    std::size_t at = image.find(marker);
    ASSERT_NE(at, std::string::npos) << "the marker is not in the program file";
    // A second occurrence would make the patch below ambiguous.
    EXPECT_EQ(image.find(marker, at + 1), std::string::npos) << "the marker occurs twice";

    EXPECT_EQ(run_probe(probe), "null\n");

    // Overwrites only the three code letters, "UNK" to "DEB", keeping the file's size and layout.
    image.replace(at + marker.size() - 3, 3, "DEB");
    const std::string patched = ::testing::TempDir() + "bundle_type_probe_deb";
    {
        std::ofstream out(patched, std::ios::binary | std::ios::trunc);
        out << image;
    }
    // The copy is written as a plain file, so it needs execute permission before popen can run it.
    ASSERT_EQ(::chmod(patched.c_str(), 0755), 0);
    EXPECT_EQ(run_probe(patched), "deb\n");
    std::remove(patched.c_str());
}

}  // namespace
}  // namespace pelorin::commands
