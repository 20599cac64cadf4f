// A fresh folder under the system's temporary folder, removed with all it holds when
// the object goes.
#pragma once

#include <string>
#include <string_view>

namespace pelorin::test_support {

class TempFolder {
public:
    // The folder's name starts with `prefix`.
    explicit TempFolder(std::string_view prefix = "pelorin-test");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return m_path; }
    // The path of `name` inside the folder.
    std::string operator/(std::string_view name) const;

private:
    std::string m_path;
};

}  // namespace pelorin::test_support
