/*
 * Answers for an entry with the workspace's own message texts, so that the command line and the
 * window say the same.
 */
#include "cli/pairfiles.hpp"

#include "workspace/messages.hpp"

namespace logutil::cli {

std::string refusal(SearchMode mode, const std::string& entry) {
    if (acceptsentry(mode, entry)) {
        return std::string();
    }
    return mode == SearchMode::byaddress ? messages::addressrefusal : messages::aliasrefusal;
}

std::string notfound(const std::string& entry) { return messages::notfound(entry); }

}  // namespace logutil::cli
