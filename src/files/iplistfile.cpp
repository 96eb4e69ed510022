#include "workspace/workspace.hpp"

namespace logutil {

void Workspace::loadiplist() {}

void Workspace::overwriteiplist() {}

}  // namespace logutil
