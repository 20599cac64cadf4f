/*
 * Tests for the tray's on-disk files: where the base folder is chosen from the environment, how
 * tray ids and numbers are drawn, how a private per-tray folder is created under that base, and
 * how PNG icons are written into it. Each test builds an `Env` map and hands `create_tray_folder`
 * or `tray_base_folder` a reader over it, so no real environment variable is touched. Folder tests
 * run inside a fresh temporary folder from the `TempFolder` fixture. Tray numbers come from one
 * counter in the process, so tests that predict a folder name read it just before creating the
 * folder.
 */
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/menu/tray_files.h"
#include "base/glib_ptr.h"
#include "temp_folder.h"

namespace pelorin {
namespace {

namespace fs = std::filesystem;
using Env = std::map<std::string, std::string>;

// Missing names give nullopt, while a name set to "" gives an empty string, which the "empty
// runtime dir" row relies on. The lambda captures `env` by reference, so the map must outlive
// every call of the returned reader.
EnvReader reader(const Env& env) {
    return [&env](const char* name) -> std::optional<std::string> {
        auto found = env.find(name);
        if (found == env.end()) {
            return std::nullopt;
        }
        return found->second;
    };
}

class TempFolder : public ::testing::Test {
protected:
    test_support::TempFolder m_temp{"tray-test"};
    // Initialised from `m_temp`, which works only because `m_temp` is declared first.
    fs::path m_root{m_temp.path()};
};

TEST(TrayBaseFolder, RuntimeDirOnlyWhenAbsolute) {
    struct Row {
        const char* what;
        Env env;
        fs::path base;
    };
    // For example, "/run/user/7" gives "/run/user/7/trayicon". An empty or relative runtime dir
    // falls back to TMPDIR, and with nothing set the base is "/tmp/trayicon".
    const std::array rows = {
        Row{"runtime dir",
            {{"XDG_RUNTIME_DIR", "/run/user/7"}, {"TMPDIR", "/var/tmp"}},
            "/run/user/7/trayicon"},
        Row{"empty runtime dir",
            {{"XDG_RUNTIME_DIR", ""}, {"TMPDIR", "/var/tmp"}},
            "/var/tmp/trayicon"},
        Row{"relative runtime dir",
            {{"XDG_RUNTIME_DIR", "run"}, {"TMPDIR", "/var/tmp"}},
            "/var/tmp/trayicon"},
        Row{"no runtime dir", {{"TMPDIR", "/var/tmp"}}, "/var/tmp/trayicon"},
        Row{"nothing set", {}, "/tmp/trayicon"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(tray_base_folder(reader(row.env)), row.base);
    }
}

TEST(TrayId, ProcessIdAndAGrowingNumber) {
    // Both calls advance one counter. If this returns 5, the id takes 6 and the next number is 7.
    std::uint64_t before = next_tray_number();
    EXPECT_EQ(next_tray_id(), fmt::format("{}-{}", getpid(), before + 1));
    EXPECT_EQ(next_tray_number(), before + 2);
}

TEST_F(TempFolder, TrayFolderIsPrivateInsideAResolvedBase) {
    // The base is reached through a symbolic link and does not exist yet.
    fs::create_directory(m_root / "real");
    fs::create_directory_symlink(m_root / "real", m_root / "link");
    // The runtime dir lies beneath the link and does not exist yet, so the created folder must sit
    // under the resolved "real" path and its missing levels must be made.
    Env env{{"XDG_RUNTIME_DIR", (m_root / "link" / "deeper").string()}};

    auto folder = create_tray_folder(reader(env));
    ASSERT_TRUE(folder.has_value()) << folder.error().message;
    EXPECT_EQ(folder->path.parent_path(), fs::canonical(m_root / "real" / "deeper" / "trayicon"));
    EXPECT_TRUE(
        folder->path.filename().string().starts_with(fmt::format("trayicon-{}-", getpid())));
    struct stat info {};
    ASSERT_EQ(stat(folder->path.c_str(), &info), 0);
    // Only the owner may read, write or enter the tray folder.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(TempFolder, LeftoverFoldersAreSkipped) {
    Env env{{"XDG_RUNTIME_DIR", m_root.string()}};
    fs::path base = m_root / "trayicon";
    fs::create_directories(base);
    // Folders left by an earlier process with the same id take the next numbers.
    std::uint64_t next = next_tray_number() + 1;
    for (std::uint64_t taken = next; taken < next + 3; ++taken) {
        fs::create_directory(base / fmt::format("trayicon-{}-{}", getpid(), taken));
    }
    auto folder = create_tray_folder(reader(env));
    ASSERT_TRUE(folder.has_value()) << folder.error().message;
    EXPECT_EQ(folder->path.filename(), fmt::format("trayicon-{}-{}", getpid(), next + 3));
    // A new, empty folder shows that none of the leftovers was reused.
    EXPECT_TRUE(fs::is_empty(folder->path));
}

TEST_F(TempFolder, BaseThatIsAFileFails) {
    // A regular file stands where the base folder should be, and the error must name its path.
    std::FILE* file = std::fopen((m_root / "trayicon").c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    Env env{{"XDG_RUNTIME_DIR", m_root.string()}};
    auto folder = create_tray_folder(reader(env));
    ASSERT_FALSE(folder.has_value());
    EXPECT_NE(folder.error().message.find((m_root / "trayicon").string()), std::string::npos);
}

// A base folder under a shared temporary folder may have been made by someone else:
// another user, or a link placed by one. Neither is used; a private folder of ours
// beside it is, and nothing is written through the stranger's folder or link.
TEST_F(TempFolder, ABaseThatIsNotOursOrALinkIsReplacedByAPrivateFolder) {
    // The target survives the cleanup between rows. The link row points at it, and it must stay
    // empty afterwards.
    fs::path target = m_root / "elsewhere";
    fs::create_directory(target);
    struct Row {
        const char* what;
        std::function<bool()> plant;  // false: this case cannot be set up here
    };
    const std::array rows = {
        Row{"a link to a folder",
            [&] {
                fs::create_directory_symlink(target, m_root / "trayicon");
                return true;
            }},
        Row{"a folder of another user",
            [&] {
                fs::create_directory(m_root / "trayicon");
                // Only the superuser can give a folder away.
                return chown((m_root / "trayicon").c_str(), 12345, 12345) == 0;
            }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::error_code ignored;
        // Every entry but the target is removed, so each row starts without a "trayicon" entry.
        for (const auto& entry : fs::directory_iterator(m_root)) {
            if (entry.path() != target) {
                fs::remove_all(entry.path(), ignored);
            }
        }
        // GTEST_SKIP leaves the whole test, so no later row would run either.
        if (!row.plant()) {
            GTEST_SKIP() << "cannot hand a folder to another user";
        }
        // Only TMPDIR is set, so the base is looked for at m_root/trayicon, where the planted
        // entry is.
        Env env{{"TMPDIR", m_root.string()}};
        auto folder = create_tray_folder(reader(env));
        ASSERT_TRUE(folder.has_value()) << folder.error().message;
        fs::path own = folder->path.parent_path();
        // The replacement folder must sit directly in the resolved root under a name other than
        // "trayicon".
        EXPECT_EQ(own.parent_path(), fs::canonical(m_root));
        EXPECT_NE(own.filename(), "trayicon");
        struct stat info {};
        // lstat does not follow links, so `own` must itself be a directory owned by the effective
        // user, with no group or other permission bits.
        ASSERT_EQ(lstat(own.c_str(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_uid, geteuid());
        EXPECT_EQ(info.st_mode & 077, 0u);

        // Four bytes of 255 make one opaque white pixel, 1 by 1.
        auto image = RgbaImage::owned(std::vector<std::uint8_t>(4, 255), 1, 1);
        ASSERT_TRUE(image.has_value());
        ASSERT_TRUE(write_png_at(folder->handle, "icon.png", *image, folder->path / "icon.png"));
        EXPECT_TRUE(fs::exists(folder->path / "icon.png"));
        EXPECT_TRUE(fs::is_empty(target));
        // For the link row this path resolves to the target, so both checks show that nothing was
        // written through the stranger's entry.
        EXPECT_TRUE(fs::is_empty(m_root / "trayicon"));
    }
}

TEST_F(TempFolder, AnIconFileIsNeverWrittenThroughALink) {
    Env env{{"XDG_RUNTIME_DIR", m_root.string()}};
    auto folder = create_tray_folder(reader(env));
    ASSERT_TRUE(folder.has_value()) << folder.error().message;
    fs::path victim = m_root / "victim.txt";
    {
        std::FILE* file = std::fopen(victim.c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fputs("keep me", file);
        std::fclose(file);
    }
    // The icon name is already taken by a link to a 7-byte file ("keep me"). The write must refuse
    // it, and the file's size shows it was not truncated or overwritten.
    fs::create_symlink(victim, folder->path / "icon.png");
    auto image = RgbaImage::owned(std::vector<std::uint8_t>(4, 255), 1, 1);
    ASSERT_TRUE(image.has_value());
    EXPECT_FALSE(write_png_at(folder->handle, "icon.png", *image, folder->path / "icon.png"));
    EXPECT_EQ(fs::file_size(victim), 7u);
}

TEST_F(TempFolder, TheSearchForAFreeTrayFolderEnds) {
    Env env{{"XDG_RUNTIME_DIR", m_root.string()}};
    fs::path base = m_root / "trayicon";
    fs::create_directories(base);
    std::uint64_t next = next_tray_number() + 1;
    // Five more names are taken than there are attempts, so every attempt collides and the search
    // must stop with an error.
    for (std::uint64_t taken = next; taken < next + kTrayFolderAttempts + 5; ++taken) {
        fs::create_directory(base / fmt::format("trayicon-{}-{}", getpid(), taken));
    }
    auto folder = create_tray_folder(reader(env));
    ASSERT_FALSE(folder.has_value());
    EXPECT_NE(folder.error().message.find("names are taken"), std::string::npos);
}

TEST(TrayIconFile, NamedAfterTrayAndVersion) {
    // The file is the folder joined with "trayicon-<id>-<version>.png", here id "4242-1" and
    // version 0.
    EXPECT_EQ(tray_icon_file("/run/user/7/trayicon/trayicon-4242-2", "4242-1", 0),
              fs::path("/run/user/7/trayicon/trayicon-4242-2/trayicon-4242-1-0.png"));
}

TEST_F(TempFolder, PngHoldsTheExactPixels) {
    // Two by three pixels with distinct colours and alpha, so a swapped channel or a
    // lost row shows.
    std::vector<std::uint8_t> pixels;
    // Pixel i is (i*40, 255-i, i*7, 100+i*20). Pixel 5, for example, is (200, 250, 35, 200), and
    // every channel stays within a byte.
    for (std::uint8_t i = 0; i < 6; ++i) {
        pixels.insert(pixels.end(),
                      {static_cast<std::uint8_t>(i * 40), static_cast<std::uint8_t>(255 - i),
                       static_cast<std::uint8_t>(i * 7), static_cast<std::uint8_t>(100 + i * 20)});
    }
    auto image = RgbaImage::owned(pixels, 2, 3);
    ASSERT_TRUE(image.has_value());
    fs::path file = m_root / "icon.png";
    // An older, longer file is truncated.
    {
        // This old file is far longer than the new PNG, so it checks that the write replaces the
        // whole file.
        std::FILE* old = std::fopen(file.c_str(), "w");
        ASSERT_NE(old, nullptr);
        std::vector<char> junk(100000, 'x');
        std::fwrite(junk.data(), 1, junk.size(), old);
        std::fclose(old);
    }
    ASSERT_TRUE(write_png_file(file, *image).has_value());

    GError* raw = nullptr;
    GObjectPtr<GdkPixbuf> decoded(gdk_pixbuf_new_from_file(file.c_str(), &raw));
    GErrorPtr error(raw);
    ASSERT_TRUE(decoded) << (error ? error->message : "");
    ASSERT_EQ(gdk_pixbuf_get_width(decoded.get()), 2);
    ASSERT_EQ(gdk_pixbuf_get_height(decoded.get()), 3);
    ASSERT_TRUE(gdk_pixbuf_get_has_alpha(decoded.get()));
    const guchar* data = gdk_pixbuf_get_pixels(decoded.get());
    // Decoded rows may be padded, so they are indexed by the row stride. The source vector is
    // packed at 2*4 = 8 bytes per row.
    int stride = gdk_pixbuf_get_rowstride(decoded.get());
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 2; ++x) {
            for (int c = 0; c < 4; ++c) {
                SCOPED_TRACE(fmt::format("x {} y {} channel {}", x, y, c));
                // For x 1, y 2, channel 3 the source index is (2*2+1)*4+3 = 23.
                EXPECT_EQ(data[y * stride + x * 4 + c], pixels[(y * 2 + x) * 4 + c]);
            }
        }
    }
}

TEST_F(TempFolder, PngIntoAMissingFolderFailsAndLeavesNothing) {
    auto image = RgbaImage::owned(std::vector<std::uint8_t>(4, 255), 1, 1);
    ASSERT_TRUE(image.has_value());
    fs::path file = m_root / "missing" / "icon.png";
    auto written = write_png_file(file, *image);
    ASSERT_FALSE(written.has_value());
    EXPECT_NE(written.error().message.find(file.string()), std::string::npos);
    // The failed write must not have created the missing parent folder.
    EXPECT_FALSE(fs::exists(m_root / "missing"));
}

}  // namespace
}  // namespace pelorin
