// A batch's file names from any TEMPLATE and any volume label:
// - a template BatchTemplateProblem accepts always expands, for every counter;
// - two disks of one batch never get the same name, whatever their labels;
// - the folder part is the template's own: no label or field adds, removes or climbs a folder;
// - a label made safe holds only letters, digits, '-', '_' and '.', never starts with '.',
//   and is never empty.
// The input is the template, a zero byte, then the label (no zero byte: the label alone).
#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>

#include "cli/BatchSave.h"

using namespace pelidor::cli;

namespace {

void Check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

std::string Folder(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool SafeCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto zero = input.find('\0');
    const std::string templ(zero == std::string_view::npos ? std::string_view()
                                                           : input.substr(0, zero));
    const std::string label(zero == std::string_view::npos ? input : input.substr(zero + 1));

    const std::string safe = SafeFileLabel(label);
    Check(!safe.empty() && safe.front() != '.');
    Check(std::all_of(safe.begin(), safe.end(), SafeCharacter));

    if (!BatchTemplateProblem(templ).empty()) {
        return 0;
    }
    const BatchFields first{1, safe, "2026-12-17"};
    const BatchFields second{2, SafeFileLabel(label + "x"), "2026-12-18"};
    const BatchFields far{1000000000u, safe, "2026-12-17"};
    std::string error;
    const auto a = ExpandBatchTemplate(templ, first, &error);
    const auto b = ExpandBatchTemplate(templ, second, &error);
    const auto c = ExpandBatchTemplate(templ, far, &error);
    Check(a && b && c);
    Check(*a != *b && *a != *c);
    const std::string folder = Folder(templ);
    for (const std::string* name : {&*a, &*b, &*c}) {
        Check(Folder(*name) == folder);
        Check(name->size() > folder.size());
    }
    return 0;
}
