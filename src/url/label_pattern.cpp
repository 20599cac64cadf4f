#include "url/label_pattern.h"

namespace pelorin {
bool LabelPattern::matches(std::string_view label) const { return m_plain && label == m_source; }
Result<LabelPattern> compile_label_pattern(std::string_view text) {
    LabelPattern p;
    p.m_source = std::string(text);
    p.m_plain = true;
    return p;
}
}  // namespace pelorin
