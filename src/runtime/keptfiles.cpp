/*
 * Matches a path against the stored identities in the order they were added, the first match
 * giving the name; an unknown identity is stored too but matches nothing.
 */
#include "runtime/keptfiles.hpp"

#include <cstdio>

namespace logutil {

void KeptFiles::add(const FileIdentity& identity, std::string name) {
    files_.emplace_back(identity, std::move(name));
}

void KeptFiles::add(const std::string& path) {
    add(FileIdentity::ofpath(path), path);
}

void KeptFiles::addstandardinput() {
    add(FileIdentity::of(stdin, {}), standardinput);
}

const std::string* KeptFiles::namedby(const std::string& path) const {
    for (const auto& [identity, name] : files_) {
        if (identity.isnamedby(path)) {
            // Points into files_, so a later add can leave it dangling.
            return &name;
        }
    }
    return nullptr;
}

}  // namespace logutil
