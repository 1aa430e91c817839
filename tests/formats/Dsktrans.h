// libdsk's dsktrans, the independent judge of the image formats' tests.
#pragma once

#include <map>
#include <string>
#include <tuple>

#include "core/Geometry.h"

namespace pelidor::formats::test {

// libdsk's name for the PC format of a geometry; empty for one it has none for.
inline std::string DsktransFormat(const Geometry& g) {
    static const std::map<std::tuple<int, int, int>, std::string> names{
        {{80, 2, 18}, "pcw1440"}, {{80, 2, 15}, "pcw1200"}, {{80, 2, 9}, "pcw720"},
        {{40, 2, 9}, "ibm360"},   {{40, 2, 8}, "ibm320"},   {{40, 1, 8}, "ibm160"},
    };
    const auto it = names.find({g.cylinders, g.heads, g.sectorsPerTrack});
    return it == names.end() ? std::string() : it->second;
}

// The shell command that runs dsktrans with `arguments`, its chatter discarded.
inline std::string DsktransCommand(const std::string& arguments) {
    return "dsktrans " + arguments + " >/dev/null 2>&1";
}

}  // namespace pelidor::formats::test
