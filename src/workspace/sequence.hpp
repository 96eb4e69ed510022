#pragma once

#include "pairs/stringsequence.hpp"
