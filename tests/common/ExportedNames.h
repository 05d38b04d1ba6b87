#pragma once

#include <cstdio>
#include <cstring>
#include <optional>
#include <set>
#include <string>

// The names a shared library exports (nm -D --defined-only), or nullopt when nm cannot read it.
inline std::optional<std::set<std::string>> ExportedNames(const std::string& library) {
    const std::string command = "nm -D --defined-only '" + library + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return std::nullopt;
    }
    std::set<std::string> names;
    char line[512];
    while (fgets(line, sizeof line, pipe) != nullptr) {
        char address[64], type[8], name[256];
        if (sscanf(line, "%63s %7s %255s", address, type, name) == 3 && strcmp(type, "A") != 0) {
            names.insert(name);
        }
    }
    if (pclose(pipe) != 0) {
        return std::nullopt;
    }
    return names;
}
