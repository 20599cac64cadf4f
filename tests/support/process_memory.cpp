/*
 * Reads the VmRSS line of /proc/self/status and returns its number, which Linux gives in kB, or -1
 * without that line.
 */
#include "process_memory.h"

#include <fstream>
#include <string>

namespace pelorin::testing {

long resident_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

}  // namespace pelorin::testing
