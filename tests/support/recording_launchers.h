// Stand-in launcher programs for tests: shell scripts in a temporary folder that record
// each call (argument vector, process id, session id) and then exit with a chosen
// status or keep running. They use absolute paths only, so a PATH holding nothing but
// their folder works, and a launcher left out of the folder is simply missing.
#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "temp_folder.h"

namespace pelorin::test_support {

struct LauncherCall {
    std::string program;
    std::vector<std::string> args;
    pid_t pid = 0;
    pid_t session = 0;
};

class RecordingLaunchers {
public:
    RecordingLaunchers() {
        std::filesystem::create_directories(bin_dir());
        std::filesystem::create_directories(calls_dir());
    }
    ~RecordingLaunchers() {
        for (const auto& call : calls()) {
            if (std::ranges::find(m_delayed, call.program) != m_delayed.end()) {
                kill(-call.pid, SIGKILL);  // its own process group: the shell and its sleep
            }
        }
    }
    RecordingLaunchers(const RecordingLaunchers&) = delete;
    RecordingLaunchers& operator=(const RecordingLaunchers&) = delete;

    std::filesystem::path bin_dir() const { return m_root / "bin"; }
    std::filesystem::path calls_dir() const { return m_root / "calls"; }
    const std::filesystem::path& root() const { return m_root; }

    // A launcher named `program` that exits with `status` after `delay`. Launchers
    // are started as leaders of their own process group; whatever is still running
    // at the end is killed with its group.
    void add(const std::string& program, int status,
             std::chrono::milliseconds delay = std::chrono::milliseconds(0)) {
        const auto path = bin_dir() / program;
        std::ofstream script(path);
        script << "#!/bin/sh\n"
               << "f=" << calls_dir().string() << "/$(/bin/date +%s%N)-$$\n"
               << "{ printf '%s\\0' '" << program << "'; printf '%s\\0' \"$@\"; } > \"$f.args\"\n"
               << "/usr/bin/cut -d' ' -f6 /proc/$$/stat > \"$f.sid\"\n"
               << "echo $$ > \"$f.tmp\" && /bin/mv \"$f.tmp\" \"$f.pid\"\n"
               << (delay.count() > 0
                       ? "/bin/sleep " +
                             std::to_string(static_cast<double>(delay.count()) / 1000.0) + "\n"
                       : "")
               << "exit " << status << "\n";
        script.close();
        if (delay.count() > 0) {
            m_delayed.push_back(program);
        }
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    }

    // Calls in the order they were made.
    std::vector<LauncherCall> calls() const {
        std::vector<std::filesystem::path> records;
        for (const auto& entry : std::filesystem::directory_iterator(calls_dir())) {
            if (entry.path().extension() == ".pid") {
                records.push_back(entry.path());
            }
        }
        std::ranges::sort(records);
        std::vector<LauncherCall> result;
        for (auto record : records) {
            LauncherCall call;
            call.pid = std::stoi(read(record));
            record.replace_extension(".sid");
            call.session = std::stoi(read(record));
            record.replace_extension(".args");
            std::istringstream args(read(record));
            std::string arg;
            std::getline(args, call.program, '\0');
            while (std::getline(args, arg, '\0')) {
                call.args.push_back(arg);
            }
            result.push_back(std::move(call));
        }
        return result;
    }

    // Calls, waiting up to `timeout` for at least `count` of them (a launcher that
    // keeps running may not have written its record yet when the caller returns).
    std::vector<LauncherCall> wait_for_calls(
        std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        auto found = calls();
        while (found.size() < count && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            found = calls();
        }
        return found;
    }

private:
    static std::string read(const std::filesystem::path& path) {
        std::ifstream file(path, std::ios::binary);
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }

    TempFolder m_temp{"pelorin-launchers"};
    std::filesystem::path m_root{m_temp.path()};
    std::vector<std::string> m_delayed;
};

}  // namespace pelorin::test_support
