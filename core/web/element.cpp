/*
 * Looks up class words and the id in the attributes kept for an element.
 */
#include "core/web/element.h"

#include "core/base/asciitext.h"

namespace quelmo {

bool ElementData::HasClass(std::string_view cls) const {
    const std::string* value = Attribute("class");
    // An absent attribute and an empty name both match nothing.
    if (value == nullptr || cls.empty())
        return false;
    std::string_view rest = *value;
    while (!rest.empty()) {
        std::size_t start = 0;
        while (start < rest.size() && IsWebSpace(rest[start]))
            ++start;
        std::size_t end = start;
        while (end < rest.size() && !IsWebSpace(rest[end]))
            ++end;
        // Trailing white space leaves an empty last word, which is passed over.
        if (end > start && rest.substr(start, end - start) == cls)
            return true;
        rest.remove_prefix(end);
    }
    return false;
}

// The view points into the element's own attribute, so it lasts only while that stays unchanged.
std::string_view ElementData::Id() const {
    const std::string* value = Attribute("id");
    return value ? std::string_view(*value) : std::string_view();
}

} // namespace quelmo
