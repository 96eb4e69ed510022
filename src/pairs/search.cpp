#include "workspace/workspace.hpp"

namespace logutil {

void Workspace::searchiplist() {}

}  // namespace logutil
