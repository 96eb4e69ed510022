#include "workspace/workspace.hpp"

namespace logutil {

void Workspace::combine() {}

}  // namespace logutil
